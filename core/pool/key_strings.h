// The five key strings of a connection (server, database, connection string, user, password)
// as the pool and the process-wide list store and compare them.
#pragma once

#include <string_view>

#include "platform/bstr/bstr.h"

namespace key_strings {

// A stored copy up to the first NUL; an absent string stays absent.
inline qx::Bstr CopyOf(BSTR text) {
    return text ? qx::Bstr(static_cast<const OLECHAR*>(text)) : qx::Bstr();
}

// Absent only equals absent; present strings compare case-sensitively up to their first NUL.
inline bool Same(const qx::Bstr& stored, BSTR asked) {
    if (stored.is_null() || asked == nullptr) return stored.is_null() && asked == nullptr;
    return std::u16string_view(stored.get()) == std::u16string_view(asked);
}

}  // namespace key_strings
