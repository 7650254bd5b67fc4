/*
 * Cuts a select item into the pieces that alias resolving works with. SplitAtAs lets SqlTokenize
 * find an "as" outside brackets, quotes and literals; NamePart takes the last word of an
 * expression.
 */
#include "core/sql/select_items.h"

#include <vector>

#include "core/sql/sql_tokenizer.h"

std::string NamePart(const std::string& expression, UINT page) {
    size_t start = 0;
    for (size_t i = 0; i < expression.size();) {
        const size_t bytes = sqltext::CharBytes(expression, i, page);
        if (bytes == 1) {
            if (expression[i] == '[') break;
            // Trailing whitespace moves start to the end, so "a " gives an empty name.
            if (sqltext::IsSpace(expression[i])) start = i + 1;
        }
        i += bytes;
    }
    return expression.substr(start);
}

namespace {

// Whitespace off both ends; no whitespace byte can be a trail byte.
void TrimSpace(std::string* text) {
    size_t end = text->size();
    while (end > 0 && sqltext::IsSpace((*text)[end - 1]))
        --end;
    size_t begin = 0;
    while (begin < end && sqltext::IsSpace((*text)[begin]))
        ++begin;
    // The tail goes first, since erasing the head would shift end.
    text->erase(end);
    text->erase(0, begin);
}

}  // namespace

SelectItem SplitAtAs(std::string_view item, UINT page) {
    static constexpr std::string_view kAs[] = {"as"};
    const std::vector<SqlToken> tokens = SqlTokenize(item, kAs, page);
    SelectItem parts;
    if (tokens.size() > 1) {  // more than the end record: an "as"
        // "price as p" has its "as" at 6, giving "price " and " p" before trimming.
        parts.expression.assign(item.substr(0, tokens[0].position));
        parts.alias.assign(item.substr(tokens[0].position + 2));
    } else {
        parts.expression.assign(item);
        parts.alias.assign(item);
    }
    TrimSpace(&parts.expression);
    TrimSpace(&parts.alias);
    return parts;
}
