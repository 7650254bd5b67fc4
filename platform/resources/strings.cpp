/*
 * Looks up a module's strings by id and copies them into the caller's buffer. QxSetModuleStrings
 * puts a borrowed table in the module's record. LoadStringA and LoadStringW both go through
 * FindText, which searches that table under the module table's lock and returns a copy, so
 * conversion and truncation run with the lock released.
 */
#include "platform/resources/strings.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/dynlib/module_table.h"

namespace {

// A copy, taken under the table's lock: another thread may free a satellite meanwhile.
std::optional<std::u16string> FindText(HINSTANCE instance, UINT id) {
    std::lock_guard<std::recursive_mutex> lock(qx::modules::TableMutex());
    const qx::modules::Module* module = qx::modules::Find(instance);
    if (module == nullptr || module->strings == nullptr) return std::nullopt;
    const QxStringEntry* begin = module->strings;
    const QxStringEntry* end = begin + module->stringCount;
    // Finds the first entry whose id is not below the key, which is why the table must be sorted
    // by id.
    const QxStringEntry* hit = std::lower_bound(
        begin, end, id, [](const QxStringEntry& e, UINT key) { return e.id < key; });
    if (hit == end || hit->id != id) return std::nullopt;
    return std::u16string(hit->text);
}

}  // namespace

void QxSetModuleStrings(HMODULE module, const QxStringEntry* table, size_t count) {
    std::lock_guard<std::recursive_mutex> lock(qx::modules::TableMutex());
    qx::modules::Module* record = qx::modules::Find(module);
    if (record == nullptr) return;
    // Only the pointer is kept, so the entries and their texts must stay in place while
    // registered.
    record->strings = table;
    record->stringCount = table ? count : 0;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax <= 0) return 0;
    const std::optional<std::u16string> text = FindText(instance, id);
    if (!text) {
        buffer[0] = 0;
        return 0;
    }
    const std::string ansi = qx::WideToAnsi(*text);
    // The limit applies after conversion, to bytes: a 10-byte result with bufferMax 4 copies 3
    // bytes, ends with a terminator and returns 3.
    const size_t n = std::min(ansi.size(), static_cast<size_t>(bufferMax - 1));
    std::memcpy(buffer, ansi.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax <= 0) return 0;
    const std::optional<std::u16string> text = FindText(instance, id);
    if (!text) {
        buffer[0] = 0;
        return 0;
    }
    const std::u16string_view view(*text);
    // Here bufferMax counts UTF-16 units, not bytes.
    const size_t n = std::min(view.size(), static_cast<size_t>(bufferMax - 1));
    std::copy_n(view.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}
