/*
 * Looks for a named value under a registry key and, when the key lacks it, goes depth-first
 * through the subkeys until one supplies text. The return value says only whether the starting key
 * could be opened, so callers must also test out. That string should come in empty, because text
 * already in it stops the descent.
 */
#include "oraclient/registry_search.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/msgbox/message_box.h"
#include "platform/registry/registry.h"
#include "platform/win32/format_message.h"
#include "platform/win32/local_memory.h"

namespace {

// The most bytes of a value the search reads; a longer one is not found.
constexpr DWORD kValueBytes = 260;

// Closes the key on every return path; copying is barred so that no key is closed twice.
class OpenedKey {
  public:
    OpenedKey() = default;
    ~OpenedKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;

    PHKEY out() { return &key_; }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

void ShowSystemError(LONG code) {
    char* text = nullptr;
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    MessageBoxA(nullptr, text != nullptr ? text : "", "REVevuzi", MB_OK | MB_ICONINFORMATION);
    // FormatMessageA allocated the text itself, so it is released with LocalFree.
    LocalFree(text);
}

}  // namespace

int FindRegistryValue(HKEY root, const std::string& subkey, const char* name, std::string& out) {
    OpenedKey key;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) return 0;

    std::array<char, kValueBytes> value{};
    DWORD size = kValueBytes;
    // A value longer than 260 bytes fails here too, and the search moves on to the subkeys.
    if (RegQueryValueExA(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()),
                         &size) == ERROR_SUCCESS) {
        // The text up to its terminator, or the whole value when it has none.
        const size_t bytes = std::min<size_t>(size, value.size());
        size_t length = 0;
        while (length < bytes && value[length] != '\0')
            ++length;
        out.assign(value.data(), length);
        // A value that is present but empty also ends the search at this key.
        return 1;
    }

    DWORD subkeyCount = 0, longestName = 0;
    if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeyCount, &longestName, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
        subkeyCount == 0)
        return 1;
    // The reported longest name leaves out the terminator, hence the extra byte.
    std::vector<char> childName(static_cast<size_t>(longestName) + 1);
    for (DWORD index = 0; index < subkeyCount; ++index) {
        if (!out.empty()) break;
        // Holds the buffer size going in and the name's length coming out, so it is reset each
        // round.
        DWORD length = static_cast<DWORD>(childName.size());
        const LONG rc = RegEnumKeyExA(key.get(), index, childName.data(), &length, nullptr, nullptr,
                                      nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            ShowSystemError(rc);
            return 1;
        }
        // The result is ignored: a subkey that cannot be opened is passed over.
        FindRegistryValue(HKEY_LOCAL_MACHINE, subkey + "\\" + std::string(childName.data(), length),
                          name, out);
    }
    return 1;
}
