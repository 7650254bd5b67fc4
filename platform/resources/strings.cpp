#include "platform/resources/strings.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/dynlib/module_table.h"

namespace {

const char16_t* FindText(HINSTANCE instance, UINT id) {
    const qx::modules::Module* module = qx::modules::Find(instance);
    if (module == nullptr || module->strings == nullptr) return nullptr;
    const QxStringEntry* begin = module->strings;
    const QxStringEntry* end = begin + module->stringCount;
    const QxStringEntry* hit = std::lower_bound(
        begin, end, id, [](const QxStringEntry& e, UINT key) { return e.id < key; });
    return hit != end && hit->id == id ? hit->text : nullptr;
}

}  // namespace

void QxSetModuleStrings(HMODULE module, const QxStringEntry* table, size_t count) {
    qx::modules::Module* record = qx::modules::Find(module);
    if (record == nullptr) return;
    record->strings = table;
    record->stringCount = table ? count : 0;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax <= 0) return 0;
    const char16_t* text = FindText(instance, id);
    if (text == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    const std::string ansi = qx::WideToAnsi(text);
    const size_t n = std::min(ansi.size(), static_cast<size_t>(bufferMax - 1));
    std::memcpy(buffer, ansi.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax <= 0) return 0;
    const char16_t* text = FindText(instance, id);
    if (text == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    const std::u16string_view view(text);
    const size_t n = std::min(view.size(), static_cast<size_t>(bufferMax - 1));
    std::copy_n(view.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}
