// What the stand-in reads of a statement's text before the store sees it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin {

// Up to count leading words, upper-cased, after blanks, comments and opening parentheses.
std::vector<std::string> LeadingWords(std::string_view sql, size_t count);
bool IsBlank(std::string_view text);
// Oracle refuses a statement that ends in ";" (only a PL/SQL block may).
bool EndsWithSemicolon(std::string_view sql);

// The names of the placeholders (":name") of a text, upper case and without their colons,
// outside its literals, quoted names and remarks.
std::vector<std::string> Placeholders(std::string_view sql);

// A PL/SQL block of one statement that the stand-in runs: "BEGIN OPEN :c FOR query; END;"
// or "BEGIN :x := expression; END;". The target is a placeholder name as Placeholders gives
// it; the text is the query or the expression.
struct Block {
    enum class Kind { kOther, kOpenFor, kAssign };
    Kind kind = Kind::kOther;
    std::string target;
    std::string text;
};
Block ParseBlock(std::string_view sql);

}  // namespace standin
