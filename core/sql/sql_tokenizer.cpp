#include "core/sql/sql_tokenizer.h"

#include <cstdint>

namespace sqltext {

UINT ResolvePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_OEMCP ? GetACP() : codePage;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

size_t CharBytes(std::string_view text, size_t i, UINT resolvedPage) {
    // CharBytesAt reads the next byte, which a view need not hold past its end.
    if (i + 1 >= text.size()) return 1;
    return qx::CharBytesAt(text.data() + i, resolvedPage);
}

namespace {
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b, UINT resolvedPage) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size();) {
        const size_t n = CharBytes(a, i, resolvedPage);
        if (n == 1) {
            if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
        } else if (a.compare(i, n, b, i, n) != 0) {
            // A trail byte can be a letter: 癆 (B0 41) and 癮 (B0 61) are different characters.
            return false;
        }
        i += n;
    }
    return true;
}

}  // namespace sqltext

namespace {

bool IsWordSeparator(char c) {
    return c == ',' || sqltext::IsSpace(c);
}

}  // namespace

std::vector<SqlToken> SqlTokenize(std::string_view text, std::span<const std::string_view> keywords,
                                  UINT codePage) {
    // A word this long is dropped and a new one begins, as the fixed word record of the
    // original layout did; no keyword comes near it.
    constexpr size_t kWordLimit = 99;
    const UINT page = sqltext::ResolvePage(codePage);
    std::vector<SqlToken> tokens;
    int64_t depth = 0;     // open ( and [ together
    int64_t brackets = 0;  // open [ alone: a ' inside them is text
    bool quoted = false;   // inside "..."
    bool literal = false;  // inside '...'
    std::string word;
    size_t wordStart = 0;

    auto addToWord = [&](size_t at, size_t bytes) {
        if (word.empty()) wordStart = at;
        word.append(text.substr(at, bytes));
    };
    auto isKeyword = [&](std::string_view w) {
        for (std::string_view keyword : keywords)
            if (sqltext::EqualsIgnoreCase(w, keyword, page)) return true;
        return false;
    };

    for (size_t i = 0; i < text.size();) {
        const size_t bytes = sqltext::CharBytes(text, i, page);
        const bool single = bytes == 1;
        const char c = text[i];
        if (literal) {
            // Everything is text up to the closing quote; '' is a quote inside the literal.
            // A ' is never a trail byte, so the byte after it starts a character.
            if (!single || c != '\'') {
                i += bytes;
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                i += 2;
                continue;
            }
            // The closing quote stands at the level outside, glued to what follows it.
            literal = false;
        } else if (single) {
            if (c == '(' || c == '[') ++depth;
            if (c == ')' || c == ']') --depth;
            if (c == '[') ++brackets;
            if (c == ']') --brackets;
            if (c == '"') quoted = !quoted;
            if (c == '\'' && !quoted && brackets <= 0) literal = true;
        }
        if (depth != 0 || quoted || literal) {
            word.clear();
            i += bytes;
            continue;
        }
        const bool separator = single && IsWordSeparator(c);
        const bool last = i + bytes >= text.size();
        if (separator || last) {
            if (last && !separator) addToWord(i, bytes);
            size_t position = wordStart;
            if (separator && c == ',') {
                word.assign(1, ',');
                position = i;
            }
            if (!word.empty() && isKeyword(word)) tokens.push_back({word, position});
            word.clear();
        }
        if (!separator && !last) {
            addToWord(i, bytes);
            if (word.size() >= kWordLimit) word.clear();
        }
        i += bytes;
    }
    tokens.push_back({std::string(), text.size()});
    return tokens;
}
