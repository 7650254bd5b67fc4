// The text work of the select-list alias resolver: one item of a select list split at its
// "as", and the name part of an expression. Texts are ANSI of the given code page.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/types.h"

// One select item split at its first "as": the expression before it and the alias after it,
// or the whole item as both; each trimmed of whitespace (tabs too).
struct SelectItem {
    std::string expression;
    std::string alias;
};
SelectItem SplitAtAs(std::string_view item, UINT page);

// The text after the last whitespace byte (blank, tab, CR, LF, ...), where the search stops
// at the first "[": a bracketed name at the end is one word. A "[" that is the trail byte of
// a double-byte character (擺 is 94 5B under 936) is no bracket.
std::string NamePart(const std::string& expression, UINT page);
