// Stands in for the component when the MySQL client's loader is tested: it carries the client
// (the component's static build, attached as the shared module would be) but does not link
// the client library, so where it lies and what the system holds decide what is found. It
// connects to a port where nothing listens and prints what happened, one "key=value" line
// each; the message is hex, being ANSI bytes.
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "backends/mysql_client.h"
#include "tests/support/attached_component.h"

namespace {

std::string Hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

// Every mapped file whose name holds "libmariadb".
std::set<std::string> MappedClientLibraries() {
    std::set<std::string> paths;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.find("libmariadb", slash) != std::string::npos)
            paths.insert(line.substr(slash));
    }
    return paths;
}

}  // namespace

int main() {
    qxtest::AttachedComponent component;
    MySqlClient client;
    const bool connected = client.Connect(u"127.0.0.1:1", u"user", u"pw", u"db", u"");
    int32_t number = 0;
    std::string text;
    client.GetLastError(&number, &text);
    std::printf("connected=%d\nnumber=%d\nmessage=%s\n", connected ? 1 : 0, number,
                Hex(text).c_str());
    for (const std::string& path : MappedClientLibraries())
        std::printf("mapped=%s\n", path.c_str());
    return 0;
}
