// Reads keys and default values of the registry for assertions.
#pragma once

#include <optional>
#include <string>

#include "platform/registry/registry.h"

namespace qxtest {

inline bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The text of a value (the default value when name is empty); nullopt when absent.
inline std::optional<std::string> TextValue(HKEY root, const std::string& path,
                                            const char* name = "") {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0, size = 0;
    std::optional<std::string> text;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::string buffer(size, '\0');
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                             &size) == ERROR_SUCCESS) {
            buffer.resize(size);
            while (!buffer.empty() && buffer.back() == '\0')
                buffer.pop_back();
            text = buffer;
        }
    }
    RegCloseKey(key);
    return text;
}

}  // namespace qxtest
