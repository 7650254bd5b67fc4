// The layer's records of loaded modules (internal to libqxplatform).
#pragma once

#include <cstddef>
#include <string>

#include "platform/resources/strings.h"
#include "platform/win32/types.h"

namespace qx::modules {

struct Module {
    void* dl = nullptr;  // dlopen handle; never closed for address-made records
    std::string path;    // native UTF-8 path
    int loads = 0;       // LoadLibraryA calls not yet freed
    bool threadCallsOff = false;
    const QxStringEntry* strings = nullptr;
    size_t stringCount = 0;
};

// The record behind a handle, or null when the handle names none. The record stays valid
// until the last FreeLibrary of its module.
Module* Find(HMODULE module);

}  // namespace qx::modules
