// The registry key of a Sybase install, which the loader needs even when the libraries are
// found by plain name.
#pragma once

#include <string>

#include "platform/registry/registry.h"

namespace qxtest {

// HKEY_LOCAL_MACHINE\SOFTWARE\SYBASE\Setup, with its "SYBASE" value when a folder is given.
inline void CreateSybaseSetupKey(const std::string* installFolder = nullptr) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\SYBASE\\Setup", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    if (installFolder != nullptr)
        RegSetValueExA(key, "SYBASE", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(installFolder->c_str()),
                       static_cast<DWORD>(installFolder->size() + 1));
    RegCloseKey(key);
}

}  // namespace qxtest
