// Log lines and string-table texts of the connection pool. Its lines carry no object name:
// a connection may serve several requests, and the pool belongs to no single one of them.
#pragma once

#include <string>
#include <string_view>

#include "core/db_log.h"
#include "core/module.h"
#include "platform/codepage/codepage.h"
#include "platform/resources/strings.h"

namespace pool_log {

inline constexpr int kStringBufferBytes = 1024;

// A text of the string table as the resource instance has it now.
inline std::u16string Text(UINT id) {
    char buffer[kStringBufferBytes];
    LoadStringA(Module().ResourceInstance(), id, buffer, sizeof buffer);
    return qx::AnsiToWide(buffer);
}

inline void Trace(int lineLevel, const char* text) {
    TheLog().Write(nullptr, 1, text, lineLevel, kLogTrace);
}
inline void Trace(int lineLevel, const std::u16string& text) {
    TheLog().WriteW(nullptr, text.c_str(), lineLevel, kLogTrace);
}
inline void Warning(const std::u16string& text) {
    TheLog().WriteW(nullptr, text.c_str(), 0, kLogWarning);
}

// Replaces a caller's [out] text, freeing what it held; nothing when the caller gave none.
inline void SetOut(BSTR* out, std::u16string_view text) {
    if (out == nullptr) return;
    SysFreeString(*out);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace pool_log
