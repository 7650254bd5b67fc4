// How the host tool shows a value on one line: control characters escaped so a table stays a
// table, a NULL apart from any text, bytes as hexadecimal.
//
//   backslash  \\     tab  \t     CR  \r     LF  \n     other control bytes  \xHH
//   NULL       \N     (no text shows as \N: its backslash would be doubled)
//   bytes      0x424D00FF
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/variant/variant.h"

inline constexpr std::string_view kNullText = "\\N";

std::string EscapeText(std::string_view utf8);

struct CellRules {
    // Type 5 gives SQL NULL as a null string; other types give an empty string that way.
    bool nullStringIsNull = false;
};

// The value as shown in a table or after "NAME=": escaped, NULL as \N, bytes in hexadecimal.
std::string CellText(const VARIANT& value, CellRules rules);

// Terminal columns of UTF-8 text: East Asian wide characters take two.
size_t DisplayWidth(std::string_view utf8);
