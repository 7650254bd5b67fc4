#include "tests/oci_standin/sql_text.h"

#include <cctype>

namespace standin {

namespace {

bool Space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool WordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
}

size_t SkipFiller(std::string_view sql, size_t at, bool parentheses) {
    while (at < sql.size()) {
        if (Space(sql[at]) || (parentheses && sql[at] == '(')) {
            ++at;
        } else if (sql.compare(at, 2, "--") == 0) {
            const size_t end = sql.find('\n', at);
            at = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.compare(at, 2, "/*") == 0) {
            const size_t end = sql.find("*/", at + 2);
            at = end == std::string_view::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    return at;
}

}  // namespace

std::vector<std::string> LeadingWords(std::string_view sql, size_t count) {
    std::vector<std::string> words;
    size_t at = SkipFiller(sql, 0, true);
    while (words.size() < count && at < sql.size() && WordCharacter(sql[at])) {
        std::string word;
        while (at < sql.size() && WordCharacter(sql[at]))
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[at++])));
        words.push_back(word);
        at = SkipFiller(sql, at, false);
    }
    return words;
}

bool IsBlank(std::string_view text) {
    return SkipFiller(text, 0, false) == text.size();
}

bool EndsWithSemicolon(std::string_view sql) {
    size_t end = sql.size();
    while (end > 0 && Space(sql[end - 1]))
        --end;
    return end > 0 && sql[end - 1] == ';';
}

}  // namespace standin
