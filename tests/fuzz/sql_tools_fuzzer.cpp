// libFuzzer target for the SQL tokenizer and text tools. Input: one byte that picks the code
// page (odd: 936, even: 65001), then the SQL text, then after the first NUL byte the text to
// insert. Every tool and the effective-SQL builder run on it; the checks trap on a token list
// that does not describe the text, one that changes when each whitespace byte becomes a blank,
// or an exec split beyond its limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/qxdb.h"
#include "core/sql/sql_tokenizer.h"
#include "core/sql/sql_tools.h"
#include "platform/bstr/bstr.h"
#include "platform/codepage/codepage.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckTokens(std::string_view sql, const std::vector<SqlToken>& tokens, UINT page) {
    Check(!tokens.empty());
    Check(tokens.back().word.empty() && tokens.back().position == sql.size());
    // Offsets where a character begins: a keyword never starts at a trail byte.
    std::vector<bool> starts(sql.size() + 1, false);
    for (size_t i = 0; i < sql.size(); i += sqltext::CharBytes(sql, i, page))
        starts[i] = true;
    size_t previous = 0;
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        const SqlToken& t = tokens[k];
        Check(!t.word.empty());
        Check(k == 0 || t.position > previous);
        Check(t.position + t.word.size() <= sql.size());
        Check(sql.substr(t.position, t.word.size()) == t.word);
        Check(starts[t.position]);
        bool keyword = false;
        for (std::string_view w : kSqlClauseKeywords)
            keyword = keyword || sqltext::EqualsIgnoreCase(t.word, w, page);
        Check(keyword);
        previous = t.position;
    }
}

// Every whitespace byte separates words as a blank does: with each one made a blank the text
// gives the same records. (No whitespace byte is a trail byte, so no character changes.)
void CheckWhitespaceIsBlank(std::string_view sql, const std::vector<SqlToken>& tokens, UINT page) {
    std::string blanks(sql);
    for (char& c : blanks)
        if (sqltext::IsSpace(c)) c = ' ';
    const std::vector<SqlToken> again = SqlTokenize(blanks, kSqlClauseKeywords, page);
    Check(again.size() == tokens.size());
    for (size_t k = 0; k < tokens.size() && k < again.size(); ++k)
        Check(again[k].position == tokens[k].position && again[k].word == tokens[k].word);
}

template <class Tool>
void Run(std::string_view sql, UINT page, Tool tool) {
    std::string work(sql);
    const std::vector<SqlToken> tokens = SqlTokenize(work, kSqlClauseKeywords, page);
    tool(work, tokens);
    // The rewritten text must tokenize cleanly as well.
    CheckTokens(work, SqlTokenize(work, kSqlClauseKeywords, page), page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const UINT page = (data[0] & 1) ? CP_936 : CP_UTF8;
    QxSetAnsiCodePage(page);
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t split = input.find('\0');
    const std::string_view sql = input.substr(0, split);
    const std::string_view text =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    const std::vector<SqlToken> tokens = SqlTokenize(sql, kSqlClauseKeywords, page);
    CheckTokens(sql, tokens, page);
    CheckWhitespaceIsBlank(sql, tokens, page);
    using T = const std::vector<SqlToken>&;
    Run(sql, page, [&](std::string& s, T t) { InsertSelectItem(s, text, t); });
    Run(sql, page, [&](std::string& s, T t) { InsertFromItem(s, text, t); });
    Run(sql, page, [&](std::string& s, T t) { InsertWhereCondition(s, text, t); });
    Run(sql, page, [&](std::string& s, T t) { ReplaceSelectList(s, text, t); });
    Run(sql, page, [&](std::string& s, T t) { AppendOrderByOld(s, text, t); });
    Run(sql, page, [&](std::string& s, T t) { AppendGroupByOld(s, text, t); });
    for (bool before : {false, true}) {
        Run(sql, page,
            [&](std::string& s, T t) { InsertOrderBy(s, text, t, before, false, page); });
        Run(sql, page, [&](std::string& s, T t) { InsertGroupBy(s, text, t, before, false); });
    }
    Run(sql, page, [&](std::string& s, T t) {
        const size_t before = s.size();
        InsertOrderBy(s, {}, t, false, true, page);
        Check(s.size() <= before);
    });
    Run(sql, page, [&](std::string& s, T t) {
        const size_t before = s.size();
        InsertGroupBy(s, {}, t, false, true);
        Check(s.size() <= before);
    });
    std::string existing(sql);
    RemoveRepeatedOrderItems(existing, text, page);
    Check(existing.size() <= sql.size());

    size_t name = 0;
    size_t params = 0;
    if (IsExecStatement(sql, &name, &params)) {
        Check(name >= 5 && name < sql.size());
        Check(params == 0 || (params > name + 1 && params < sql.size()));
    }

    const qx::Bstr sqlText = qx::Bstr::FromAnsi(sql, page);
    const qx::Bstr insert = qx::Bstr::FromAnsi(text, page);
    const qx::Bstr none;
    std::string procName;
    std::string paramList;
    for (const qx::Bstr* filter : {&insert, &none})
        for (const qx::Bstr* sort : {&insert, &none}) {
            QXDb::BuildEffectiveSql(sqlText, *filter, *sort, insert, &procName, &paramList);
            Check(procName.size() <= 99 && paramList.size() <= 10239);
        }
    return 0;
}
