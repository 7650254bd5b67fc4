/*
 * Reads just enough of a SQL text to classify it, find its placeholders and take apart a
 * one-statement PL/SQL block, without a full parser. SkipFiller is the common base: it steps over
 * blanks and comments, and the scanners carry on from the index it returns. ParseBlock builds on
 * LeadingWords and Placeholders, so words and names come out in upper case and can be compared
 * directly. The functions keep no state and report a text they cannot read through an empty or
 * kOther result.
 */
#include "tests/oci_standin/sql_text.h"

#include <cctype>

namespace standin {

namespace {

// The cast matters: std::isspace is undefined for a negative char, which a UTF-8 byte can be.
bool Space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool WordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
}

// Returns the index of the first character that is neither blank nor comment, or the text's size.
// An unclosed comment runs to the end.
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

// Stops at the first character that is neither word nor filler: "(select * from t" with count 3
// gives SELECT alone, because of the star. Parentheses are skipped only before the first word.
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

// Names come in order of appearance, and a repeated one is listed again.
std::vector<std::string> Placeholders(std::string_view sql) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < sql.size()) {
        const char c = sql[at];
        if (c == '\'' || c == '"') {
            // A doubled quote needs no special case: 'it''s' is read as two literals side by side,
            // with the same end.
            const size_t end = sql.find(c, at + 1);
            at = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.compare(at, 2, "--") == 0 || sql.compare(at, 2, "/*") == 0) {
            at = SkipFiller(sql, at, false);
        } else if (c == ':' && at + 1 < sql.size() && WordCharacter(sql[at + 1])) {
            std::string name;
            for (++at; at < sql.size() && WordCharacter(sql[at]); ++at)
                name += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[at])));
            names.push_back(name);
        } else {
            ++at;
        }
    }
    return names;
}

// Peels the text from the outside: BEGIN, the last ";", END, then the ";" of the inner statement.
// "BEGIN :x := 1; END;" leaves ":x := 1", giving target X and text " 1". A mismatch on the way
// returns kOther, and the target may be filled even then, so callers must look at the kind first.
Block ParseBlock(std::string_view sql) {
    Block block;
    const std::vector<std::string> outer = LeadingWords(sql, 1);
    if (outer.empty() || outer[0] != "BEGIN") return block;
    std::string_view body = sql.substr(SkipFiller(sql, 0, false) + 5);
    // The body ends with "; END;" and holds no other ";".
    size_t end = body.size();
    while (end > 0 && Space(body[end - 1]))
        --end;
    if (end == 0 || body[end - 1] != ';') return block;
    body = body.substr(0, end - 1);
    end = body.size();
    while (end > 0 && Space(body[end - 1]))
        --end;
    if (end < 3) return block;
    std::string last(body.substr(end - 3, 3));
    for (char& c : last)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The character before END must not belong to a word, or a name such as SEND would pass for
    // it.
    if (last != "END" || (end > 3 && WordCharacter(body[end - 4]))) return block;
    body = body.substr(0, end - 3);
    end = body.size();
    while (end > 0 && Space(body[end - 1]))
        --end;
    if (end == 0 || body[end - 1] != ';') return block;
    body = body.substr(SkipFiller(body, 0, false), end - 1 - SkipFiller(body, 0, false));
    // Literals are not exempt: a ";" inside a quoted text also makes the block kOther.
    if (body.find(';') != std::string_view::npos) return block;

    // On success moves the index past ":name" and the filler behind it, so that the next token can
    // be tested at once.
    const auto placeholder = [&](size_t* at, std::string* name) {
        if (*at >= body.size() || body[*at] != ':') return false;
        const std::vector<std::string> names = Placeholders(body.substr(*at));
        if (names.empty()) return false;
        *name = names.front();
        *at += 1 + name->size();
        *at = SkipFiller(body, *at, false);
        return true;
    };
    const std::vector<std::string> words = LeadingWords(body, 1);
    size_t at = SkipFiller(body, 0, false);
    if (!words.empty() && words[0] == "OPEN") {
        at = SkipFiller(body, at + 4, false);
        if (!placeholder(&at, &block.target)) return block;
        const std::vector<std::string> next = LeadingWords(body.substr(at), 1);
        if (next.empty() || next[0] != "FOR") return block;
        block.text = std::string(body.substr(at + 3));
        block.kind = Block::Kind::kOpenFor;
    } else if (placeholder(&at, &block.target) && body.compare(at, 2, ":=") == 0) {
        block.text = std::string(body.substr(at + 2));
        block.kind = Block::Kind::kAssign;
    }
    return block;
}

bool EndsWithSemicolon(std::string_view sql) {
    size_t end = sql.size();
    while (end > 0 && Space(sql[end - 1]))
        --end;
    return end > 0 && sql[end - 1] == ';';
}

}  // namespace standin
