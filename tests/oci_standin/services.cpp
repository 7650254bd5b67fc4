#include "tests/oci_standin/services.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace standin {

std::string ServiceFile(const std::string& service) {
    const char* folder = std::getenv("QX_OCI_SERVICES");
    if (folder == nullptr || *folder == '\0' || service.empty()) return {};
    std::string name;
    for (char c : service) {
        const auto byte = static_cast<unsigned char>(c);
        // A service name is an identifier: nothing in it can lead out of the folder.
        if (!std::isalnum(byte) && c != '_' && c != '-' && c != '$' && c != '#') return {};
        name += static_cast<char>(std::tolower(byte));
    }
    const std::string path = std::string(folder) + "/" + name + ".db";
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

}  // namespace standin
