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

}  // namespace standin
