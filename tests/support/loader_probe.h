// Shared by the loader tests and the probe programs they run: a probe carries a client loader
// as the component does and prints what happened, one "key=value" line each (texts as hex,
// being ANSI bytes); the test runs it under a chosen environment and reads the lines back.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace qxtest {

inline std::string Hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

inline std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Every file mapped into this process whose name holds the given text.
inline std::set<std::string> MappedFiles(const std::string& nameHolds) {
    std::set<std::string> paths;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(nameHolds, slash) != std::string::npos)
            paths.insert(line.substr(slash));
    }
    return paths;
}

struct ProbeRun {
    int exitCode = -1;
    std::map<std::string, std::string> lines;  // key -> value; "mapped" holds the last one
    int mappedCount = 0;
};

inline std::string Quoted(const std::string& text) {
    return "'" + text + "'";  // our paths hold no quote
}

// Runs a shell command line and collects the probe's lines.
inline ProbeRun RunProbe(const std::string& command) {
    ProbeRun run;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return run;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;)
        text.append(buffer, n);
    const int status = pclose(out);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        run.lines[line.substr(0, eq)] = line.substr(eq + 1);
        if (line.compare(0, eq, "mapped") == 0) ++run.mappedCount;
    }
    return run;
}

}  // namespace qxtest
