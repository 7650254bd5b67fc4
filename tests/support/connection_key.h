// The key of a pooled or listed connection as tests write it: a type and five strings, each of
// which may be absent (NUL characters inside are kept).
#pragma once

#include <optional>
#include <string_view>

#include "platform/bstr/bstr.h"
#include "platform/win32/types.h"

namespace qxtest {

inline std::optional<qx::Bstr> KeyText(const char16_t* text) {
    if (text == nullptr) return std::nullopt;
    return qx::Bstr(std::u16string_view(text));
}
inline BSTR Raw(const std::optional<qx::Bstr>& text) {
    return text ? text->get() : nullptr;
}

struct Key {
    SHORT type = 0;
    std::optional<qx::Bstr> server = KeyText(u"srv");
    std::optional<qx::Bstr> database = KeyText(u"db");
    std::optional<qx::Bstr> connectionString = KeyText(u"Provider=X;Data Source=rel.mdb");
    std::optional<qx::Bstr> user = KeyText(u"sa");
    std::optional<qx::Bstr> password = KeyText(u"pw");
};

}  // namespace qxtest
