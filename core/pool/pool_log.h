// Log lines and string-table texts of the connection pool. Its lines carry no object name:
// a connection may serve several requests, and the pool belongs to no single one of them.
#pragma once

#include <string>
#include <string_view>

#include "core/log/db_log.h"
#include "core/module/component_text.h"

namespace pool_log {

inline std::u16string Text(UINT id) {
    return ResourceText(id);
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

using ::SetOut;

}  // namespace pool_log
