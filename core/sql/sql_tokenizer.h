// Finds where the clause keywords of a SQL statement stand at its outermost level, without
// parsing it: the text tools cut and splice the statement at those byte offsets.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/codepage.h"

// One keyword found: its spelling as written and the byte offset of its first character. The
// list ends with an end record: an empty word at the length of the text.
struct SqlToken {
    std::string word;
    size_t position = 0;
};

// The keywords every caller of the text tools looks for, in this order.
inline constexpr std::string_view kSqlClauseKeywords[] = {"select", "from",  "where",
                                                          "order",  "group", "by"};

// Words are separated by commas and by every whitespace byte (blank, tab, CR, LF, vertical
// tab, form feed); a word matches a keyword ignoring ASCII case. Nothing inside (), [] or ""
// counts, nor anything inside a single-quoted literal: there keywords, brackets and double
// quotes are text, '' is a quote that does not end the literal, and a literal left open takes
// the rest of the text. A ' inside "" or [] is text and opens no literal. A word touching a
// bracket or a literal is dropped or glued to it, so «where'x'» and «'x'from» are no keywords.
// Under a double-byte code page a lead byte and its trail byte are one character, so a trail
// byte never opens or closes anything.
std::vector<SqlToken> SqlTokenize(std::string_view text, std::span<const std::string_view> keywords,
                                  UINT codePage = CP_ACP);

// Helpers shared with the text tools.
namespace sqltext {
// CP_ACP and CP_OEMCP resolved to the process's code page.
UINT ResolvePage(UINT codePage);
// Whether c is a whitespace byte: blank, tab, CR, LF, vertical tab or form feed. None of them
// can be a trail byte, so a byte test is exact under 936 too.
bool IsSpace(char c);
// Bytes of the character at offset i (1 or 2); i must be inside the text.
size_t CharBytes(std::string_view text, size_t i, UINT resolvedPage);
// Equality over whole characters, folding ASCII letters only where they stand alone.
bool EqualsIgnoreCase(std::string_view a, std::string_view b, UINT resolvedPage);
}  // namespace sqltext
