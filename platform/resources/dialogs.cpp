// The dialog templates of modules: registered by a module that carries them as code does, or
// read from a satellite's container when it loads as data.
#include <algorithm>
#include <mutex>

#include "platform/dynlib/module_table.h"
#include "platform/resources/container.h"
#include "platform/resources/dialog_template.h"
#include "platform/win32/errors.h"

namespace qx {

// An unknown module and an id the module lacks both give nullopt.
std::optional<DialogTemplate> FindDialogTemplate(HINSTANCE instance, UINT id) {
    std::lock_guard<std::recursive_mutex> lock(modules::TableMutex());
    const modules::Module* module = modules::Find(instance);
    if (module == nullptr) return std::nullopt;
    // Binary search, which relies on the parser leaving dialogs sorted by id. With ids 100 and
    // 105, a search for 103 stops at 105, so the hit's id still has to be compared.
    const auto hit =
        std::lower_bound(module->dialogs.begin(), module->dialogs.end(), id,
                         [](const DialogTemplate& dialog, UINT key) { return dialog.id < key; });
    if (hit == module->dialogs.end() || hit->id != id) return std::nullopt;
    return *hit;
}

}  // namespace qx

BOOL QxSetModuleDialogs(HMODULE module, const char* containerBytes, size_t size) {
    qx::ContainerContents contents;
    std::string why;
    // Parsing fills a local before the lock is taken, so a failure leaves the module's record
    // untouched and other threads don't wait on the parse.
    if (containerBytes == nullptr ||
        !qx::resources::ParseContents({containerBytes, size}, &contents, &why)) {
        qx::modules::SetLastLoadError(containerBytes ? why : "no container");
        SetLastError(ERROR_BAD_FORMAT);
        return FALSE;
    }
    // Held from lookup to assignment, so the record can't go away or be read half replaced.
    std::lock_guard<std::recursive_mutex> lock(qx::modules::TableMutex());
    qx::modules::Module* record = qx::modules::Find(module);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    record->dialogs = std::move(contents.dialogs);
    return TRUE;
}
