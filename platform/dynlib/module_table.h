// The layer's records of loaded modules (internal to libqxplatform).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/resources/dialog_template.h"
#include "platform/resources/strings.h"
#include "platform/win32/types.h"

namespace qx::modules {

enum class ModuleKind {
    SharedObject,  // loaded with dlopen, or found by address
    Data,          // a resource container: no code, only the strings it owns
};

struct Module {
    ModuleKind kind = ModuleKind::SharedObject;
    void* dl = nullptr;  // dlopen handle; never closed for address-made records; null for data
    std::string path;    // native UTF-8 path
    int loads = 0;       // LoadLibraryA calls not yet freed
    bool threadCallsOff = false;
    const QxStringEntry* strings = nullptr;
    size_t stringCount = 0;
    // A data module's table: strings/stringCount point into these, which never change after
    // the load.
    std::vector<std::u16string> ownedTexts;
    std::vector<QxStringEntry> ownedStrings;
    // Dialog templates sorted by id: a data module's from its container, the component's as
    // it registered them.
    std::vector<DialogTemplate> dialogs;
};

// Guards the records; a record's texts may be read only while it is held.
std::recursive_mutex& TableMutex();

// The record behind a handle, or null when the handle names none. The record stays valid
// until the last FreeLibrary of its module.
Module* Find(HMODULE module);

// What qx::LastLoadError reports next on this thread.
void SetLastLoadError(std::string text);

}  // namespace qx::modules
