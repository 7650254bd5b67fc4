// The SQL tokenizer and text tools: the functions on ANSI text, the Tools_ methods called by
// name as a script calls them, and the effective SQL an object builds for Open.
#include "core/sql/sql_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/module/exports.h"
#include "core/object/qxdb.h"
#include "core/sql/sql_tokenizer.h"
#include "platform/com/com_ptr.h"
#include "platform/variant/variant.h"
#include "tests/support/attached_component.h"

namespace {

// Checks how SQL text is cut into keyword records and how those records steer edits to its
// clauses. The table of tool cases runs twice: Apply tokenizes ANSI text and calls the editing
// function directly, while CallTool sends the same statement through IDispatch and reads back the
// caller's string. Later tests set statement, filter, sort and select list on one object and
// compare the SQL it builds from them. The ANSI code page is state shared by the whole run, so
// tests set it before a call that converts text, and the fixture resets it. Both pages matter
// because a double-byte character can end in a byte that looks like a bracket.
constexpr UINT kPages[] = {CP_936, CP_UTF8};

std::string Utf8(std::u16string_view s) {
    return qx::WideToUtf8(s);
}

// Looks for the clause keywords, with UTF-8 as the default page. Tests that need another keyword
// list, such as a lone comma, call SqlTokenize themselves.
std::vector<SqlToken> Tokens(std::string_view sql, UINT page = CP_UTF8) {
    return SqlTokenize(sql, kSqlClauseKeywords, page);
}

// "word@position" for each record, the end record included.
std::string Describe(const std::vector<SqlToken>& tokens) {
    std::string out;
    // The end record has an empty word and stands at the length of the text, so the 15-byte
    // "select a from t" ends in a bare "@15".
    for (const SqlToken& t : tokens)
        out += (out.empty() ? "" : " ") + t.word + "@" + std::to_string(t.position);
    return out;
}

TEST(SqlTools, TokenizerFindsKeywordsAtTheOuterLevelOnly) {
    struct Case {
        std::string sql;
        std::string expected;
    };
    // Positions are byte offsets from 0, and a word is reported in the case it has in the source.
    // The last two rows bracket the word limit: 99 x's are dropped as a full word, so "from"
    // starts afresh at 99. With 98 x's the "f" becomes the 99th byte and is dropped with them, and
    // the "rom" left over is no keyword.
    const Case cases[] = {
        {"select a from t", "select@0 from@9 @15"},
        {"SELECT a FroM t", "SELECT@0 FroM@9 @15"},
        {"select a from t where", "select@0 from@9 where@16 @21"},
        {"select\ta from t", "select@0 from@9 @15"},  // a tab separates like a blank
        {"select a\r\nfrom t\r\nwhere x", "select@0 from@10 where@18 @25"},
        {"select a,from t", "select@0 from@9 @15"},
        {"select count(*) from(t)", "select@0 @23"},  // "from(" goes with the rising depth
        {"select (a)from t", "select@0 @16"},         // ")from" is one word
        {"select (select b from u) from t", "select@0 from@25 @31"},
        {"select [from] from [where] where x", "select@0 from@14 where@27 @34"},
        {"select \"from\" from t", "select@0 from@14 @20"},
        // Nothing inside a single-quoted literal counts.
        {"select a from t where s='x order by y'", "select@0 from@9 where@16 @38"},
        {"select a) from t", "select@0 @16"},  // below depth 0 nothing counts either
        {"", "@0"},
        // A word is dropped when it reaches 99 bytes, so the rest starts a new word.
        {std::string(99, 'x') + "from t", "from@99 @105"},
        {std::string(98, 'x') + "from t", "@104"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(Tokens(c.sql)), c.expected) << c.sql;

    // A comma counts as a word of its own even when it touches its neighbours: in "a, b,c" the
    // commas at 1 and 4 are both found. The same rule lets "a,from" above yield its keyword.
    // Commas inside quotes stay hidden.
    constexpr std::string_view kComma[] = {","};
    EXPECT_EQ(Describe(SqlTokenize("a, b,c", kComma)), ",@1 ,@4 @6");
    EXPECT_EQ(Describe(SqlTokenize("a, 'b,c', d", kComma)), ",@1 ,@8 @11");
    EXPECT_EQ(Describe(SqlTokenize("a,\t\"b,c\"\n,d", kComma)), ",@1 ,@9 @11");
    // The keyword is given in upper case and the text has it in lower case: matching ignores case.
    constexpr std::string_view kAs[] = {"AS"};
    EXPECT_EQ(Describe(SqlTokenize("x as y", kAs)), "as@2 @6");
}

TEST(SqlTools, TokenizerSeparatesWordsAtEveryWhitespaceByte) {
    struct Case {
        std::string sql;
        std::string expected;
    };
    // The first four rows differ only in which whitespace byte they use. Each such byte is one
    // position wide, so the expected offsets are the same in all four.
    const Case cases[] = {
        {"select a\tfrom t\twhere x\torder\tby a", "select@0 from@9 where@16 order@24 by@30 @34"},
        {"select a\nfrom t\nwhere x\norder\nby a", "select@0 from@9 where@16 order@24 by@30 @34"},
        {"select a\ffrom t\fwhere x\forder\fby a", "select@0 from@9 where@16 order@24 by@30 @34"},
        {"select a\vfrom t\vwhere x\vorder\vby a", "select@0 from@9 where@16 order@24 by@30 @34"},
        {"select a\rfrom t", "select@0 from@9 @15"},
        // Any run of whitespace, mixed, between and around the words.
        {"\t\n select \t\r\n\v\f a\t\tfrom\f\ft group \t\n by\tg order\r\n\tby a\t",
         "select@3 from@19 group@27 by@36 order@41 by@49 @54"},
        {"select\ta,\tb\tfrom\tt", "select@0 from@12 @18"},
        // No whitespace byte joins a word to a bracket or quote that touches it.
        {"select\t(a)\tfrom\t[t]\twhere\t\"x\"=1", "select@0 from@11 where@20 @31"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(Tokens(c.sql)), c.expected) << c.sql;
}

TEST(SqlTools, TokenizerHidesSingleQuotedLiterals) {
    struct Case {
        std::string sql;
        std::string expected;
    };
    // An end record is expected even when a literal never closes, and it still stands at the
    // length of the text. Tracing the row with three quotes on each side: the quote at 7 opens, 8
    // and 9 are a quote inside, 16 and 17 are another, and 18 closes, so the keyword at 11 is
    // hidden and the one at 20 is found.
    const Case cases[] = {
        {"select 'from' from t", "select@0 from@14 @20"},
        {"select a from t where s='x order by y' order by a",
         "select@0 from@9 where@16 order@39 by@45 @49"},
        // '' is a quote inside the literal: it does not end it.
        {"select 'it''s from' from t", "select@0 from@20 @26"},
        {"select '' from t", "select@0 from@10 @16"},
        {"select '''' from t", "select@0 from@12 @18"},
        {"select ''' from ''' from t", "select@0 from@20 @26"},
        {"select 'a''' from t where ''''=''", "select@0 from@13 where@20 @33"},
        // Brackets and double quotes inside a literal change nothing.
        {"select '(' from t where x=1", "select@0 from@11 where@18 @27"},
        {"select ')' from t where x=1", "select@0 from@11 where@18 @27"},
        {"select '[' from t where x=1", "select@0 from@11 where@18 @27"},
        {"select ']' from t where x=1", "select@0 from@11 where@18 @27"},
        {"select '\"' from t where x=1", "select@0 from@11 where@18 @27"},
        {"select a from t where x in ('a)', '(b') order by a",
         "select@0 from@9 where@16 order@40 by@46 @50"},
        // A ' inside "..." or [...] is text and starts no literal.
        {"select \"it's\" from t where x=1", "select@0 from@14 where@21 @30"},
        {"select [it's] from t where x=1", "select@0 from@14 where@21 @30"},
        {"select [a's], \"b's\", 'c''s' from t", "select@0 from@28 @34"},
        // A literal left open takes the rest of the text: nothing after its quote counts.
        {"select a from t where s='x order by y", "select@0 from@9 where@16 @37"},
        {"select a from t where s='it''s from", "select@0 from@9 where@16 @35"},
        {"select 'from", "select@0 @12"},
        {"'", "@1"},
        {"''", "@2"},
        {"'''", "@3"},
        {"from '", "from@0 @6"},
        // A word touching a literal is dropped or glued to it, as at a bracket.
        {"select 'x'from t", "select@0 @16"},
        {"select a from'x' where b", "select@0 where@17 @24"},
        // Tabs and literals together.
        {"select a\tfrom t\twhere s='\tfrom\t'\torder\tby a",
         "select@0 from@9 where@16 order@33 by@39 @43"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(Tokens(c.sql)), c.expected) << c.sql;
}

TEST(SqlTools, TokenizerStepsOverDoubleByteCharacters) {
    const std::u16string text = u"select [擺] from t where n='東'";
    const std::string sql = qx::WideToAnsi(text, CP_936);
    // Makes sure the encoded text really holds the awkward trail bytes, 5B for "[" and 7C for "|".
    // Without them the checks below would pass without showing anything about double-byte
    // handling.
    ASSERT_EQ(sql.substr(8, 2), "\x94\x5B");
    ASSERT_EQ(sql.substr(28, 2), "\x96\x7C");
    EXPECT_EQ(Describe(Tokens(sql, CP_936)), "select@0 from@12 where@19 @31");
    // Read as bytes the same text hides its keywords: the trail byte of 擺 opens a bracket.
    EXPECT_EQ(Describe(Tokens(sql, CP_UTF8)), "select@0 @31");
    // In UTF-8 each of the two Chinese characters takes three bytes instead of two. The keywords
    // after the first one move up by one, from 12 to 13, and the end, behind both, moves by two,
    // from 31 to 33.
    EXPECT_EQ(Describe(Tokens(Utf8(text), CP_UTF8)), "select@0 from@13 where@20 @33");
}

// Under each code page the same text in its own bytes: lower-case keywords stand outside
// literals and upper-case ones inside, so the words found show which were seen.
TEST(SqlTools, TokenizerHidesLiteralsHoldingDoubleByteTextUnderBothCodePages) {
    struct Case {
        const char16_t* sql;
        std::string words;
    };
    const Case cases[] = {
        {u"select [擺] from t where n='擺 ORDER BY 沒' order by 東", "select from where order by"},
        {u"select [沒] from t where n='沒''s FROM (' order by a", "select from where order by"},
        {u"select \"擺's\" from t where n='東|' group\tby 東", "select from where group by"},
        {u"select 東\tfrom t\twhere n='擺\tWHERE'\norder\tby 沒", "select from where order by"},
        {u"select 擺 from t where n='沒 ORDER BY 東", "select from where"},
    };
    for (UINT page : kPages) {
        for (const Case& c : cases) {
            const std::string sql = qx::WideToAnsi(c.sql, page);
            SCOPED_TRACE(Utf8(c.sql) + " | page " + std::to_string(page));
            const std::vector<SqlToken> tokens = Tokens(sql, page);
            std::string words;
            // Stops one short to leave out the end record, whose word is empty. If the tokenizer
            // ever returned no records at all, k + 1 < 0 would be false at once and the loop would
            // not run.
            for (size_t k = 0; k + 1 < tokens.size(); ++k) {
                words += (k ? " " : "") + tokens[k].word;
                // Positions are byte offsets into the encoded text, not character counts, so
                // cutting the source there must give back the very word that was recorded, in its
                // own case.
                EXPECT_EQ(sql.substr(tokens[k].position, tokens[k].word.size()), tokens[k].word);
            }
            EXPECT_EQ(words, c.words);
            // Even the row whose literal stays open must be scanned to the last byte of its
            // encoded form, whichever page produced it.
            EXPECT_EQ(tokens.back().position, sql.size());
        }
    }
    // Read as bytes, the 936 text of 擺 (94 5B) opens a bracket that holds the ' after it.
    const std::string sql =
        qx::WideToAnsi(u"select [擺] from t where n='it''s' order by a", CP_936);
    // The doubled quote keeps the literal open across "it''s", so "order" is found at 35, after
    // the closing quote.
    EXPECT_EQ(Describe(Tokens(sql, CP_936)), "select@0 from@12 where@19 order@35 by@41 @45");
    EXPECT_EQ(Describe(Tokens(sql, CP_UTF8)), "select@0 @45");
}

// One value per call with fixed flags, so a table row can name an edit without spelling out its
// arguments. Apply and MethodOf both switch on it, and a new value needs a case in each: MethodOf
// falls back to a nameless Method, and the run by name would then be skipped without a failure.
enum class Tool {
    Select,
    From,
    Where,
    OrderBefore,
    OrderAfter,
    OrderRemove,
    GroupBefore,
    GroupAfter,
    GroupRemove,
    ReplaceSelect,
};

// Works on its own copy of the statement and returns it edited. The records are taken before the
// edit and hold offsets into the unedited text, so they serve for one edit; a second tool on the
// result needs a new SqlTokenize.
std::string Apply(Tool tool, std::string sql, std::string_view text, UINT page) {
    const std::vector<SqlToken> t = SqlTokenize(sql, kSqlClauseKeywords, page);
    switch (tool) {
        case Tool::Select:
            InsertSelectItem(sql, text, t);
            break;
        case Tool::From:
            InsertFromItem(sql, text, t);
            break;
        case Tool::Where:
            InsertWhereCondition(sql, text, t);
            break;
        case Tool::OrderBefore:
            // The two flags are "before" and "remove", in that order. Before puts the new item
            // ahead of the existing ones, as in "order by b, a"; with both false it goes behind
            // them, as in "order by a, b".
            InsertOrderBy(sql, text, t, true, false, page);
            break;
        case Tool::OrderAfter:
            InsertOrderBy(sql, text, t, false, false, page);
            break;
        case Tool::OrderRemove:
            // With the remove flag set the clause is cut out, and nothing is inserted. The rows
            // that use it carry no text, so an empty string arrives here.
            InsertOrderBy(sql, text, t, false, true, page);
            break;
        case Tool::GroupBefore:
            InsertGroupBy(sql, text, t, true, false);
            break;
        case Tool::GroupAfter:
            InsertGroupBy(sql, text, t, false, false);
            break;
        case Tool::GroupRemove:
            InsertGroupBy(sql, text, t, false, true);
            break;
        case Tool::ReplaceSelect:
            ReplaceSelectList(sql, text, t);
            break;
    }
    return sql;
}

struct Method {
    const char16_t* name = nullptr;  // none: a tool without a Tools_ method
    bool hasText = true;
    // Left empty when the method takes no flag; CallTool then passes no third argument. An
    // optional is needed because false is itself a value to pass.
    std::optional<bool> before;
};

// Maps a tool to the scriptable method that does the same edit. The Before and After tools share
// one method and differ in the flag they pass, while removal has a method of its own that takes
// just the statement.
Method MethodOf(Tool tool) {
    switch (tool) {
        case Tool::Select:
            return {u"Tools_InsertSelect", true, std::nullopt};
        case Tool::From:
            return {u"Tools_InsertFrom", true, std::nullopt};
        case Tool::Where:
            return {u"Tools_InsertWhere", true, std::nullopt};
        case Tool::OrderBefore:
            return {u"Tools_InsertOrderBy", true, true};
        case Tool::OrderAfter:
            return {u"Tools_InsertOrderBy", true, false};
        case Tool::OrderRemove:
            return {u"Tools_RemoveOrderBy", false, std::nullopt};
        case Tool::GroupBefore:
            return {u"Tools_InsertGroupBy", true, true};
        case Tool::GroupAfter:
            return {u"Tools_InsertGroupBy", true, false};
        case Tool::GroupRemove:
            return {u"Tools_RemoveGroupBy", false, std::nullopt};
        case Tool::ReplaceSelect:
            // No name: the test by name leaves this tool out, and its rows are checked through
            // Apply alone.
            return {};
    }
    return {};
}

// Texts are kept as UTF-16 so that one row serves both code pages: it is converted to the page's
// bytes for Apply and passed as it is to the method. In removal rows the text is null.
struct ToolCase {
    Tool tool;
    const char16_t* sql;
    const char16_t* text;
    const char16_t* expected;  // null: unchanged
};

// Has WHERE and ORDER BY but no GROUP BY, so the first rows can test adding to a clause that
// exists.
constexpr char16_t kS[] = u"select a from t where x=1 order by a";

// Blanks in the results show where a cut falls. In kS the old condition runs up to "order", so the
// blank before that keyword lands inside the parentheses: "( x=1 ) AND y=2 ". When WHERE is the
// last clause there is no such blank, which gives "( x=1) AND y=2 ". For ORDER BY, a repeated
// column is dropped from the old items, so adding "a desc" before "a" leaves "a desc" alone.
// Surviving old items are rejoined by a bare comma: "c, d" with "a" in front becomes "a, c,d".
const ToolCase kToolCases[] = {
    {Tool::Select, kS, u"b", u"select a, b from t where x=1 order by a"},
    {Tool::From, kS, u"u", u"select a from t,u where x=1 order by a"},
    {Tool::Where, kS, u"y=2", u"select a from t where ( x=1 ) AND y=2 order by a"},
    {Tool::Where, u"select a from t", u"1=2", u"select a from t WHERE 1=2 "},
    {Tool::Where, u"select a from t order by a", u"y=2", u"select a from t  WHERE y=2 order by a"},
    {Tool::OrderBefore, kS, u"b", u"select a from t where x=1 order by b, a"},
    {Tool::OrderAfter, kS, u"b", u"select a from t where x=1 order by a, b"},
    {Tool::OrderBefore, kS, u"a desc", u"select a from t where x=1 order by a desc"},
    {Tool::OrderBefore, u"select a from t", u"a", u"select a from t ORDER BY a"},
    {Tool::OrderAfter, u"select a from t", u"a", u"select a from t ORDER BY a"},
    {Tool::OrderRemove, kS, nullptr, u"select a from t where x=1 "},
    {Tool::GroupBefore, u"select a from t order by a", u"a",
     u"select a from t GROUP BY a  order by a"},
    {Tool::GroupAfter, u"select a from t order by a", u"a",
     u"select a from t GROUP BY a  order by a"},
    {Tool::GroupBefore, u"select a from t group by a", u"b", u"select a from t group by b,a"},
    {Tool::GroupAfter, u"select a from t group by a", u"b", u"select a from t group by a,b "},
    {Tool::GroupRemove, u"select a from t group by a order by a", nullptr,
     u"select a from t order by a"},
    {Tool::Select, u"select 1", u"u", u"select 1, u"},
    {Tool::OrderBefore, u"select * from t order by c", u"a, b",
     u"select * from t order by a, b, c"},
    // Around the edges of the rules.
    {Tool::Where, u"select a from t where x=1", u"y=2", u"select a from t where ( x=1) AND y=2 "},
    {Tool::Where, u"update t set a=1", u"y=2", nullptr},
    {Tool::Select, u"delete t", u"b", nullptr},
    {Tool::From, u"select a from t", u"u", u"select a from t,u "},
    {Tool::OrderAfter, u"select a from t order x", u"b", nullptr},  // "order" without "by"
    {Tool::OrderRemove, u"select a from t", nullptr, nullptr},
    {Tool::OrderBefore, u"select a from t order by c, d", u"a", u"select a from t order by a, c,d"},
    {Tool::GroupRemove, u"select a from t order by a", nullptr, nullptr},
    {Tool::GroupAfter, u"select a from t group by a order by a", u"b",
     u"select a from t group by a,b order by a"},
    {Tool::GroupBefore, u"select a from t", u"a", u"select a from t GROUP BY a "},
    {Tool::GroupBefore, u"order by a", u"g", u" GROUP BY g order by a"},
    {Tool::ReplaceSelect, u"select * from t where x=1", u"a, b", u"select a, b from t where x=1"},
    {Tool::ReplaceSelect, u"select *", u"a", nullptr},
    // Brackets, quotes and literals.
    {Tool::Where, u"select (select max(b) from u) from t", u"x=1",
     u"select (select max(b) from u) from t WHERE x=1 "},
    {Tool::Select, u"select (select max(b) from u) from t", u"c",
     u"select (select max(b) from u), c from t"},
    {Tool::Select, u"select \"from\" from t", u"b", u"select \"from\", b from t"},
    {Tool::OrderRemove, u"select [order] from t order by a", nullptr, u"select [order] from t "},
    // Inside a single-quoted literal everything is text: no keyword inside is seen, no
    // bracket or double quote inside counts, and '' does not end it.
    {Tool::Where, u"select a from t where s='x from y'", u"z=2",
     u"select a from t where ( s='x from y') AND z=2 "},
    {Tool::OrderRemove, u"select a from t where s='(' order by a", nullptr,
     u"select a from t where s='(' "},
    {Tool::OrderBefore, u"select a from t where s='x order by y'", u"b",
     u"select a from t where s='x order by y' ORDER BY b"},
    {Tool::OrderAfter, u"select a from t where s='x order by y' order by a", u"b",
     u"select a from t where s='x order by y' order by a, b"},
    {Tool::GroupBefore, u"select a from t where s='group by x order by y'", u"g",
     u"select a from t where s='group by x order by y' GROUP BY g "},
    {Tool::Where, u"select a from t where s='it''s from' order by a", u"z=2",
     u"select a from t where ( s='it''s from' ) AND z=2 order by a"},
    {Tool::Where, u"select a from t where x in ('a)', 'b') order by a", u"y=2",
     u"select a from t where ( x in ('a)', 'b') ) AND y=2 order by a"},
    {Tool::Select, u"select '(' from t", u"b", u"select '(', b from t"},
    {Tool::From, u"select '[' from t where x=1", u"u", u"select '[' from t,u where x=1"},
    {Tool::OrderAfter, u"select '\"' from t order by a", u"b", u"select '\"' from t order by a, b"},
    {Tool::ReplaceSelect, u"select 'from', '''' from t", u"a", u"select a from t"},
    // A ' inside "..." or [...] is text.
    {Tool::Where, u"select \"it's\" from t", u"x=1", u"select \"it's\" from t WHERE x=1 "},
    {Tool::OrderRemove, u"select [it's] from t order by a", nullptr, u"select [it's] from t "},
    // A literal left open takes the rest of the text with it.
    {Tool::Where, u"select a from t where s='x order by y", u"z=2",
     u"select a from t where ( s='x order by y) AND z=2 "},
    {Tool::OrderBefore, u"select a from t where s='x", u"b",
     u"select a from t where s='x ORDER BY b"},
    {Tool::OrderRemove, u"select a from t where s='x order by a", nullptr, nullptr},
    {Tool::Where, u"select 'from t", u"x=1", nullptr},
    // Tabs, line feeds, form feeds and vertical tabs separate like blanks.
    {Tool::Where, u"select *\tfrom t", u"x=1", u"select *\tfrom t WHERE x=1 "},
    {Tool::Where, u"select *\tfrom t\torder by a", u"x=1",
     u"select *\tfrom t\t WHERE x=1 order by a"},
    {Tool::Where, u"select a\nfrom t\fwhere x=1\norder by a", u"y=2",
     u"select a\nfrom t\fwhere ( x=1\n) AND y=2 order by a"},
    {Tool::Where, u"select a\vfrom t\vwhere x=1", u"y=2",
     u"select a\vfrom t\vwhere ( x=1) AND y=2 "},
    {Tool::Select, u"select\ta\tfrom t", u"b", u"select\ta, b\tfrom t"},
    {Tool::From, u"select a\tfrom t\twhere x=1", u"u", u"select a\tfrom t,u where x=1"},
    {Tool::OrderBefore, u"select a from t\torder\tby a", u"b", u"select a from t\torder\tby b, a"},
    {Tool::OrderAfter, u"select a\ffrom t\forder\fby a", u"b", u"select a\ffrom t\forder\fby a, b"},
    {Tool::OrderRemove, u"select a from t\norder \t\r\n by a", nullptr, u"select a from t\n"},
    {Tool::OrderRemove, u"select a from t\torder\tby a\tdesc", nullptr, u"select a from t\t"},
    {Tool::OrderBefore, u"select a from t order by a\tdesc", u"a", u"select a from t order by a"},
    {Tool::GroupAfter, u"select a from t\tgroup\tby a\torder by a", u"b",
     u"select a from t\tgroup\tby a,b order by a"},
    {Tool::GroupBefore, u"select a from t\torder by a", u"g",
     u"select a from t GROUP BY g \torder by a"},
    {Tool::GroupRemove, u"select a from t\ngroup\n\nby a\norder by a", nullptr,
     u"select a from t\norder by a"},
    {Tool::ReplaceSelect, u"select\t*\tfrom t", u"a", u"select a from t"},
    {Tool::Where, u"select a\tfrom t\twhere s='\tfrom\t'\torder\tby a", u"z=2",
     u"select a\tfrom t\twhere ( s='\tfrom\t'\t) AND z=2 order\tby a"},
    // UNION: the first block's keywords anchor everything.
    {Tool::Select, u"select a from t union select b from u", u"x",
     u"select a, x from t union select b from u"},
    {Tool::Where, u"select a from t union select b from u", u"x=1",
     u"select a from t union  WHERE x=1 select b from u"},
    {Tool::OrderRemove, u"select a from t union select b from u order by a", nullptr,
     u"select a from t union select b from u "},
    // CR LF: a cut one byte before a keyword falls between CR and LF.
    {Tool::Where, u"select a\r\nfrom t\r\nwhere x=1\r\norder by a", u"y=2",
     u"select a\r\nfrom t\r\nwhere ( x=1\r\n) AND y=2 order by a"},
    {Tool::OrderBefore, u"select a\r\nfrom t\r\nwhere x=1\r\norder by a", u"b",
     u"select a\r\nfrom t\r\nwhere x=1\r\norder by b, a"},
    {Tool::Select, u"select a\r\nfrom t", u"b", u"select a\r, b\nfrom t"},
    // Chinese text: 擺 (94 5B) and 沒 (9B 5D) end in bracket bytes under 936, 東 (96 7C) in
    // "|", and 癆 (B0 41) and 癮 (B0 61) differ only in the case of an ASCII letter.
    {Tool::OrderRemove, u"select a from t where n='沒' order by a", nullptr,
     u"select a from t where n='沒' "},
    {Tool::Where, u"select [擺] from t", u"x=1", u"select [擺] from t WHERE x=1 "},
    {Tool::From, u"select \"擺\" from t", u"u", u"select \"擺\" from t,u "},
    {Tool::OrderRemove, u"select [沒] from t order by a", nullptr, u"select [沒] from t "},
    {Tool::Select, u"select 擺 from t", u"沒", u"select 擺, 沒 from t"},
    {Tool::OrderBefore, u"select 東 from t where s='東|' order by 東", u"東 desc",
     u"select 東 from t where s='東|' order by 東 desc"},
    {Tool::OrderBefore, u"select a from t order by 癮", u"癆", u"select a from t order by 癆, 癮"},
    {Tool::OrderBefore, u"select 擺 from t where s='擺 order by 東' order by 東", u"沒",
     u"select 擺 from t where s='擺 order by 東' order by 沒, 東"},
    {Tool::Where, u"select [擺] from t where s='沒''s from'", u"x=1",
     u"select [擺] from t where ( s='沒''s from') AND x=1 "},
    {Tool::Where, u"select \"沒's\"\tfrom t\torder by 東", u"n='擺'",
     u"select \"沒's\"\tfrom t\t WHERE n='擺' order by 東"},
    {Tool::OrderRemove, u"select 東\tfrom t\twhere n='東 order by 擺'\torder\tby 擺", nullptr,
     u"select 東\tfrom t\twhere n='東 order by 擺'\t"},
};

// A QXDb made by the component's class factory, driven by name through IDispatch.
class SqlToolsObject : public ::testing::Test {
  protected:
    // The factory pointer is local and is released on return; the object lives on through db and
    // script. Both point at the same object, so a property put through one is seen by calls
    // through the other.
    void SetUp() override {
        qx::ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(CLSID_QXDb, IID_IClassFactory,
                                    reinterpret_cast<void**>(factory.Out())),
                  S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQXDb, reinterpret_cast<void**>(db.Out())),
                  S_OK);
        ASSERT_EQ(db->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(script.Out())), S_OK);
    }
    // The page is not tied to the object, so without this reset the last page a test chose would
    // carry over into the next test.
    void TearDown() override { QxSetAnsiCodePage(0); }

    // Reaches the concrete class for calls such as ConstructSql and ProcedureName. The cast relies
    // on SetUp having created the object from CLSID_QXDb, and the reference holds no count of its
    // own: it is good only while db keeps the object.
    QXDb& Object() { return *static_cast<QXDb*>(db.get()); }

    // Calls a method by name; args in their natural order.
    HRESULT Invoke(const char16_t* name, std::vector<VARIANT> args) {
        // GetIDsOfNames takes pointers to writable characters, so the constant name is copied
        // first.
        std::u16string copy(name);
        LPOLESTR names[] = {copy.data()};
        DISPID id = DISPID_UNKNOWN;
        const HRESULT hr = script->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
        // A name that cannot be resolved ends the call here with the lookup's own code, so a
        // caller expecting S_OK sees a misspelt method as a failure.
        if (FAILED(hr)) return hr;
        std::reverse(args.begin(), args.end());  // DISPPARAMS holds the last argument first
        // No named arguments: the second and fourth fields stay null and 0, and arguments are
        // matched by position alone. The vector is this function's copy, so reversing it leaves
        // the caller's order as it was; the strings inside are shared, not copied.
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        qx::Variant result;
        return script->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result.Out(), nullptr,
                              nullptr);
    }
    static VARIANT ByRef(BSTR* sql) {
        VARIANT v{};
        // BYREF passes the address of the caller's BSTR, which lets the method free the old string
        // and store a new one in its place. The slot must outlive the call, and afterwards it may
        // hold a different pointer that the caller has to free.
        v.vt = VT_BYREF | VT_BSTR;
        v.pbstrVal = sql;
        return v;
    }
    // Lends the string to the call. The VARIANT is a plain struct that nobody clears, so the BSTR
    // is still the caller's to free.
    static VARIANT Text(BSTR text) {
        VARIANT v{};
        v.vt = VT_BSTR;
        v.bstrVal = text;
        return v;
    }
    static VARIANT Flag(bool before) {
        VARIANT v{};
        v.vt = VT_BOOL;
        // A set VARIANT_BOOL is -1 with all bits on, not 1, so a C++ bool must be translated
        // rather than stored directly.
        v.boolVal = before ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }

    // Runs a tool's method by name on sql and gives back what it left in the argument.
    std::u16string CallTool(Tool tool, std::u16string_view sql, const char16_t* text) {
        const Method m = MethodOf(tool);
        const qx::Bstr textArg(text);
        // The length is passed explicitly because a string_view need not end in a zero. From here
        // on the string belongs to this function, until it is adopted at the end.
        BSTR held = SysAllocStringLen(sql.data(), static_cast<UINT>(sql.size()));
        std::vector<VARIANT> args{ByRef(&held)};
        if (m.hasText) args.push_back(Text(textArg.get()));
        if (m.before) args.push_back(Flag(*m.before));
        // Counted after the arguments are built, so just the call itself is measured. A method
        // that swaps the string allocates one and frees one, which leaves the count level; a
        // leaked old string would show as one more.
        const int64_t live = QxBstrLiveCount();
        EXPECT_EQ(Invoke(m.name, args), S_OK);
        EXPECT_EQ(QxBstrLiveCount(), live) << "the caller's old text is freed";
        // The adopted Bstr frees the string at the end of the statement, after its characters have
        // been copied into the result.
        return std::u16string(qx::Bstr::Adopt(held).view());
    }

    // Declared ahead of the two interface pointers on purpose of lifetime: members are destroyed
    // in reverse order, so script and db release the object while the component is still attached.
    qxtest::AttachedComponent component;
    qx::ComPtr<IQXDb> db;
    qx::ComPtr<IDispatch> script;
};

TEST_F(SqlToolsObject, ToolCasesThroughTheFunctionsAndByNameUnderBothCodePages) {
    // Confirms the byte values that the Chinese rows depend on before any of them run.
    ASSERT_EQ(qx::WideToAnsi(u"東擺沒癆癮", CP_936), "\x96\x7C\x94\x5B\x9B\x5D\xB0\x41\xB0\x61");
    for (UINT page : kPages) {
        // The methods called by name are given no page and go by this setting, whereas Apply gets
        // the page as an argument. Both must agree for the two runs of a row to be comparable.
        QxSetAnsiCodePage(page);
        for (const ToolCase& c : kToolCases) {
            SCOPED_TRACE(Utf8(c.sql) + " | " + (c.text ? Utf8(c.text) : "(none)") + " | page " +
                         std::to_string(page) + " | tool " +
                         std::to_string(static_cast<int>(c.tool)));
            const char16_t* expected = c.expected ? c.expected : c.sql;
            const std::string text = c.text ? qx::WideToAnsi(c.text, page) : std::string();
            // Compared as bytes of the page under test, so a cut through the middle of a
            // double-byte character would show up as a difference.
            EXPECT_EQ(Apply(c.tool, qx::WideToAnsi(c.sql, page), text, page),
                      qx::WideToAnsi(expected, page));
            if (MethodOf(c.tool).name != nullptr) {
                EXPECT_EQ(Utf8(CallTool(c.tool, c.sql, c.text)), Utf8(expected));
            }
        }
    }
}

TEST_F(SqlToolsObject, ToolsMethodsWithNullAndEmptyArguments) {
    // A null or empty text to insert changes nothing, not even the caller's string.
    const qx::Bstr nothing;
    const qx::Bstr empty(u"");
    for (const qx::Bstr* text : {&nothing, &empty}) {
        for (const char16_t* name :
             {u"Tools_InsertSelect", u"Tools_InsertFrom", u"Tools_InsertWhere",
              u"Tools_InsertOrderBy", u"Tools_InsertGroupBy"}) {
            BSTR held = SysAllocString(kS);
            // Keeps the pointer rather than the characters: an equal string in a new allocation
            // would fail the check after the call.
            const BSTR before = held;
            std::vector<VARIANT> args{ByRef(&held), Text(text->get())};
            // Of the five names just the ORDER BY and GROUP BY methods end in "By", and they are
            // the ones that take the third argument.
            if (std::u16string_view(name).ends_with(u"By")) args.push_back(Flag(true));
            EXPECT_EQ(Invoke(name, args), S_OK) << Utf8(name);
            EXPECT_EQ(held, before) << Utf8(name);
            SysFreeString(held);
        }
    }
    qx::Bstr held(kS);
    // A plain copy of the pointer while held keeps ownership. The two calls must therefore leave
    // the slot alone; had they replaced it, held would be left with a freed string, and the
    // comparison below would fail.
    BSTR slot = held.get();
    EXPECT_EQ(db->Tools_InsertSelect(&slot, nullptr), S_OK);  // null, as a C++ caller gives it
    EXPECT_EQ(db->Tools_InsertOrderBy(&slot, nullptr, VARIANT_FALSE), S_OK);
    EXPECT_EQ(slot, held.get());

    // A null statement counts as empty and comes back as an empty string.
    BSTR none = nullptr;
    EXPECT_EQ(Invoke(u"Tools_RemoveOrderBy", {ByRef(&none)}), S_OK);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(SysStringLen(none), 0u);
    SysFreeString(none);
    // The old string has just been freed, so the slot must be null again before it is passed as a
    // null statement once more.
    none = nullptr;
    const qx::Bstr condition(u"x=1");
    // An empty statement has no FROM to follow, so the condition has nowhere to go and is not
    // added; the caller still gets an empty string in place of null.
    EXPECT_EQ(Invoke(u"Tools_InsertWhere", {ByRef(&none), Text(condition.get())}), S_OK);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(SysStringLen(none), 0u);
    SysFreeString(none);

    // Every method answers S_OK, even without a place for the text.
    EXPECT_EQ(db->Tools_RemoveGroupBy(nullptr), S_OK);
    EXPECT_EQ(db->Tools_InsertWhere(nullptr, qx::Bstr(u"x=1").get()), S_OK);
}

TEST_F(SqlToolsObject, AnyNonZeroBeforeFlagCountsAsSet) {
    qx::Bstr sql(u"select a from t order by a");
    // Detach makes slot the owner, because the calls free the string they find there and put in
    // another. The final Adopt takes the last one back and frees it.
    BSTR slot = sql.Detach();
    // 1 is not VARIANT_TRUE, which is -1. Code that compared for equality would take it as unset
    // and give "a, b".
    EXPECT_EQ(db->Tools_InsertOrderBy(&slot, qx::Bstr(u"b").get(), 1), S_OK);
    EXPECT_EQ(Utf8(qx::Bstr(slot).view()), "select a from t order by b, a");
    // The clause goes in one byte ahead of "order" and brings a blank at its end. The blank that
    // stood before "order" follows it, hence the two blanks in the result.
    EXPECT_EQ(db->Tools_InsertGroupBy(&slot, qx::Bstr(u"g").get(), 2), S_OK);
    EXPECT_EQ(Utf8(qx::Bstr::Adopt(slot).view()), "select a from t GROUP BY g  order by b, a");
}

TEST(SqlTools, RemoveRepeatedOrderItems) {
    struct Case {
        std::string existing;
        std::string added;
        std::string expected;
    };
    // An old item goes when it starts like a new column, or when it contains that column followed
    // by whitespace. The new column is the first word of each added item. Tracing "a\r\n, b"
    // against "B asc, c": the columns are "B" and "c", "b" matches the first without regard to
    // case, and "a" matches neither, so "a" is left, trimmed of its line break.
    const Case cases[] = {
        {"a", "a desc", ""},
        {" a , b desc ", "b", "a"},  // survivors are trimmed and joined without blanks
        {"c, d", "a, b", "c,d"},
        {"A desc", "a", ""},            // the start ignores case
        {"x.a desc", "a", ""},          // "a " anywhere
        {"x.A desc", "a", "x.A desc"},  // ... with its case
        {"ab", "a", ""},                // a longer name that starts alike goes too
        {"a,,b", "c", "a,,b"},          // empty pieces count
        {"a", " , \r\n", "a"},          // empty columns remove nothing
        {"", "a", ""},
        {"a\r\n, b", "B asc, c", "a"},
        {"x.a\tdesc", "a", ""},            // "a" and any whitespace byte
        {"\tb\t, c\v", "a\tdesc", "b,c"},  // survivors are trimmed of every whitespace byte
        {"b, c", "\tc\fdesc", "b"},        // the new column ends at its first whitespace byte
        {"x.a\tdesc", "x.a\tasc", ""},
    };
    for (const Case& c : cases) {
        std::string existing = c.existing;
        RemoveRepeatedOrderItems(existing, c.added, CP_UTF8);
        EXPECT_EQ(existing, c.expected) << "[" << c.existing << "] - [" << c.added << "]";
    }
    // Whole characters only: the column 癆 (B0 41) is not a start of 癮 (B0 61).
    std::string existing = qx::WideToAnsi(u"癮 desc", CP_936);
    // Folding case byte by byte would turn 41 into 61 and make the two characters equal, so the
    // item would wrongly go. It has to survive this call.
    RemoveRepeatedOrderItems(existing, qx::WideToAnsi(u"癆", CP_936), CP_936);
    EXPECT_EQ(existing, qx::WideToAnsi(u"癮 desc", CP_936));
    // The counter-check: with the same character the item does go, so its survival above was not a
    // failure to match double-byte text at all.
    RemoveRepeatedOrderItems(existing, qx::WideToAnsi(u"癮", CP_936), CP_936);
    EXPECT_EQ(existing, "");
}

TEST(SqlTools, IsExecStatement) {
    struct Case {
        std::string sql;
        bool exec;
        size_t name;
        size_t params;
    };
    // The numbers are byte offsets of the name and of the parameters. In "exec  p  1" the name is
    // at 6 and the parameters at 9. A parameter offset of 0 means there are none, which is
    // unambiguous because "exec" itself occupies the start.
    const Case cases[] = {
        {"exec p_list 1, 'x'", true, 5, 12},
        {"EXEC p", true, 5, 0},
        {"exec  p  1", true, 6, 9},
        {"exec p\t1", true, 5, 0},  // only blanks separate
        {"exec\tp 1", false, 0, 0},
        {"exec\r\np 1", false, 0, 0},
        {"exec    ", false, 0, 0},
        {"execute p 1", false, 0, 0},
        {"exe", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Both start at a value that no row expects, so the zeros prove that the function writes
        // its results even when it answers false.
        size_t name = 77;
        size_t params = 77;
        EXPECT_EQ(IsExecStatement(c.sql, &name, &params), c.exec) << c.sql;
        EXPECT_EQ(name, c.name) << c.sql;
        EXPECT_EQ(params, c.params) << c.sql;
    }
}

TEST(SqlTools, OlderClauseToolsReplaceTheItemsOrAppend) {
    struct Case {
        bool order;
        std::string sql;
        std::string expected;
    };
    // Here an existing clause loses its items to the new one, where InsertOrderBy would keep them:
    // "order by a" becomes "order by b ". With no clause to replace, a new one is appended at the
    // end. The added text ends in a blank either way.
    const Case cases[] = {
        {true, "select a from t where x=1 order by a", "select a from t where x=1 order by b "},
        {true, "select a from t", "select a from t ORDER BY b "},
        {false, "select a from t group by a order by a", "select a from t group by b order by a"},
        {false, "select a from t", "select a from t GROUP BY b "},
    };
    for (const Case& c : cases) {
        std::string sql = c.sql;
        const std::vector<SqlToken> t = Tokens(sql);
        if (c.order)
            AppendOrderByOld(sql, "b", t);
        else
            AppendGroupByOld(sql, "b", t);
        EXPECT_EQ(sql, c.expected);
    }
}

// 1,000 outer keywords, far past the 20 records the original token arrays held.
std::string ManyBlocks() {
    std::string sql;
    // Each of the 500 blocks adds one "select" and one "from". The "union" between blocks produces
    // no record, and the first block goes without it so that the text starts with "select".
    for (int i = 0; i < 500; ++i)
        sql += (i ? " union select c" : "select c") + std::to_string(i) + " from t" +
               std::to_string(i);
    return sql;
}

TEST_F(SqlToolsObject, LongStatementsAndLongInsertedTexts) {
    const std::string blocks = ManyBlocks();
    const std::string sql = blocks + " order by c0";
    const std::vector<SqlToken> t = Tokens(sql);
    // 1,000 records from the blocks, then "order", "by" and the end record. That puts "order" at
    // index 1000 and the end at 1002.
    ASSERT_EQ(t.size(), 1003u);
    EXPECT_EQ(t[1000].word, "order");
    EXPECT_EQ(t[1000].position, sql.rfind("order"));
    EXPECT_EQ(t[1002].position, sql.size());
    EXPECT_EQ(Apply(Tool::OrderRemove, sql, "", CP_UTF8), blocks + " ");
    // The item is added to the one ORDER BY at the very end, so the statement in front of it has
    // to come through untouched.
    EXPECT_EQ(Apply(Tool::OrderAfter, sql, "z", CP_UTF8), sql + ", z");
    EXPECT_EQ(Utf8(CallTool(Tool::OrderBefore, qx::Utf8ToWide(sql), u"z")),
              blocks + " order by z, c0");

    // 100,000 bytes of condition, far past the 512 spare bytes of the original buffer.
    std::string condition;
    // Each pass adds 8 bytes, so the loop stops at exactly 100,000. Every piece ends in "and ",
    // and the "y=2" added afterwards completes the condition at 100,003 bytes.
    while (condition.size() < 100000)
        condition += "x=1 and ";
    condition += "y=2";
    EXPECT_EQ(Utf8(CallTool(Tool::Where, u"select a from t", qx::Utf8ToWide(condition).c_str())),
              "select a from t WHERE " + condition + " ");

    // A 100,000-byte select list.
    std::string list = "c0";
    // Tests the size before each column, so the finished list is at least 100,000 bytes long. The
    // clauses that the two tools look for lie beyond it.
    for (int i = 1; list.size() < 100000; ++i)
        list += ", c" + std::to_string(i);
    const std::string wide = "select " + list + " from t order by a";
    EXPECT_EQ(Apply(Tool::OrderBefore, wide, "b", CP_UTF8),
              "select " + list + " from t order by b, a");
    EXPECT_EQ(Apply(Tool::Select, wide, "z", CP_UTF8), "select " + list + ", z from t order by a");
}

TEST_F(SqlToolsObject, ConstructSqlSplitsExecStatements) {
    QXDb& o = Object();
    ASSERT_EQ(db->put_Sql(qx::Bstr(u"exec p_list 1, 'x'").get()), S_OK);
    db->put_Filter(qx::Bstr(u"x=1").get());
    db->put_Sort(qx::Bstr(u"b").get());
    db->put_Select(qx::Bstr(u"a").get());
    // Filter, sort and select are all set, yet an exec statement comes back as it was put; it is
    // merely split into a name and a parameter list.
    EXPECT_EQ(Utf8(o.ConstructSql().view()), "exec p_list 1, 'x'");
    EXPECT_EQ(o.ProcedureName(), "p_list");
    EXPECT_EQ(o.ParameterList(), "1, 'x'");

    struct Case {
        const char16_t* sql;
        std::string name;
        std::string params;
    };
    // In the first row the name starts at 6 and the parameters at 9. The name is what lies between
    // them less one separating blank, bytes 6 and 7, which is "p ".
    const Case cases[] = {
        {u"exec  p  1", "p ", "1"},  // all blanks but the last stay with the name
        {u"EXEC p_list", "", ""},    // no parameters: neither buffer is filled
        {u"exec p", "", ""},         // 6 characters are too short to count
        {u"select 1", "", ""},       // and each build empties both
    };
    for (const Case& c : cases) {
        db->put_Sql(qx::Bstr(c.sql).get());
        o.ConstructSql();
        EXPECT_EQ(o.ProcedureName(), c.name) << Utf8(c.sql);
        EXPECT_EQ(o.ParameterList(), c.params) << Utf8(c.sql);
    }
    // The three properties from the start of the test are still set. Without FROM neither the
    // filter nor the select list finds its place, so the sort alone is added.
    db->put_Sql(qx::Bstr(u"exec\tp 1").get());  // not an exec statement: the tools apply
    EXPECT_EQ(Utf8(o.ConstructSql().view()), "exec\tp 1 ORDER BY b");
    // A counterpart with a blank after "exec": the word "from" belongs to the parameter list here
    // and does not draw the filter in.
    db->put_Sql(qx::Bstr(u"exec p from t").get());
    EXPECT_EQ(Utf8(o.ConstructSql().view()), "exec p from t");
}

TEST_F(SqlToolsObject, ConstructSqlSeesTabsAndSkipsLiterals) {
    QXDb& o = Object();
    struct Case {
        const char16_t* sql;
        const char16_t* filter;
        const char16_t* sort;
        const char16_t* expected;
    };
    // The filter goes in ahead of the sort, as the last row shows: its condition ends in a blank
    // and the new ORDER BY starts with one, so two blanks stand between them. The quote left open
    // there is neither closed nor moved.
    const Case cases[] = {
        // The filter is applied with a tab (or another whitespace byte) before FROM.
        {u"select *\tfrom t", u"x=1", u"", u"select *\tfrom t WHERE x=1 "},
        {u"select *\r\n\tfrom t\r\n\torder by a", u"x=1", u"",
         u"select *\r\n\tfrom t\r\n\t WHERE x=1 order by a"},
        {u"select *\ffrom t\twhere\ty=2", u"x=1", u"", u"select *\ffrom t\twhere (\ty=2) AND x=1 "},
        // The sort never lands inside a literal.
        {u"select a from t where s='x order by y'", u"", u"b",
         u"select a from t where s='x order by y' ORDER BY b"},
        {u"select a\tfrom t\twhere s='it''s order by y'\torder\tby a", u"x=1", u"b",
         u"select a\tfrom t\twhere ( s='it''s order by y'\t) AND x=1 order\tby b, a"},
        {u"select a from t where s='x", u"x=1", u"b",
         u"select a from t where ( s='x) AND x=1  ORDER BY b"},
    };
    for (UINT page : kPages) {
        QxSetAnsiCodePage(page);
        for (const Case& c : cases) {
            SCOPED_TRACE(Utf8(c.sql) + " | page " + std::to_string(page));
            // All four properties are put for each row because the object is reused; a value left
            // from the row before would otherwise leak into this build.
            db->put_Sql(qx::Bstr(c.sql).get());
            db->put_Filter(qx::Bstr(c.filter).get());
            db->put_Sort(qx::Bstr(c.sort).get());
            db->put_Select(qx::Bstr(u"").get());
            EXPECT_EQ(Utf8(o.ConstructSql().view()), Utf8(c.expected));
        }
        db->put_Sql(qx::Bstr(u"select [擺]\tfrom t\twhere n='沒 order by 東'").get());
        db->put_Filter(qx::Bstr(u"m='東'").get());
        db->put_Sort(qx::Bstr(u"擺").get());
        EXPECT_EQ(
            Utf8(o.ConstructSql().view()),
            Utf8(u"select [擺]\tfrom t\twhere ( n='沒 order by 東') AND m='東'  ORDER BY 擺"));
    }
}

TEST_F(SqlToolsObject, ConstructSqlAppliesFilterSortAndSelectInOrder) {
    QXDb& o = Object();
    db->put_Sql(qx::Bstr(u"select * from t").get());
    db->put_Filter(qx::Bstr(u"x=1").get());
    db->put_Sort(qx::Bstr(u"b").get());
    // The select list replaces the "*" instead of being added behind it as Tools_InsertSelect
    // would do.
    db->put_Select(qx::Bstr(u"a, b").get());
    EXPECT_EQ(Utf8(o.ConstructSql().view()), "select a, b from t WHERE x=1  ORDER BY b");
    db->put_Select(qx::Bstr(u"").get());
    // The filter "x=1" and the sort "b" are still in force. Since "b" already stands in the ORDER
    // BY, it is taken out of its old place and put first, which turns "a, b" into "b, a".
    db->put_Sql(qx::Bstr(u"select * from t where y=2 order by a, b").get());
    EXPECT_EQ(Utf8(o.ConstructSql().view()), "select * from t where ( y=2 ) AND x=1 order by b, a");
    for (UINT page : kPages) {
        QxSetAnsiCodePage(page);
        db->put_Sql(qx::Bstr(u"select [擺] from t where n='沒'").get());
        db->put_Filter(qx::Bstr(u"m='東'").get());
        db->put_Sort(qx::Bstr(u"").get());
        EXPECT_EQ(Utf8(o.ConstructSql().view()),
                  Utf8(u"select [擺] from t where ( n='沒') AND m='東' "));
    }
}

TEST_F(SqlToolsObject, ConstructSqlNullVersusEmpty) {
    // UTF-8 cannot hold a lone surrogate, and the conversion puts U+FFFD in its place. The checks
    // further down rely on that mark.
    QxSetAnsiCodePage(CP_UTF8);
    QXDb& o = Object();
    // A null statement stays null and an empty one stays empty: the two are told apart in the
    // result, unlike in the Tools_ methods, which turn null into an empty string.
    db->put_Sql(nullptr);
    EXPECT_TRUE(o.ConstructSql().is_null());
    db->put_Sql(qx::Bstr(u"").get());
    const qx::Bstr empty = o.ConstructSql();
    EXPECT_FALSE(empty.is_null());
    EXPECT_TRUE(empty.empty());

    // A lone surrogate shows whether the text took the round trip through the code page.
    const std::u16string sql = u"select a from t where s='\xD800'";
    db->put_Sql(qx::Bstr(std::u16string_view(sql)).get());
    EXPECT_EQ(o.ConstructSql().view(), sql);  // all three empty: the copy as it is
    using Put = HRESULT (IQXDb::*)(BSTR);
    // Each pass sets one property to null and puts it back to empty at the end, so the next pass
    // tests its own property alone. No edit is made, but the replaced character shows that the
    // text was converted.
    for (Put put : {&IQXDb::put_Filter, &IQXDb::put_Sort, &IQXDb::put_Select}) {
        (db.get()->*put)(nullptr);  // a null property is skipped, yet not "empty"
        EXPECT_EQ(o.ConstructSql().view(), u"select a from t where s='\xFFFD'");
        (db.get()->*put)(qx::Bstr(u"").get());
    }
}

TEST_F(SqlToolsObject, ConstructSqlRefusesAnOverlongProcedureOrParameterList) {
    QXDb& o = Object();
    struct Case {
        size_t nameBytes;
        size_t paramBytes;
        bool built;
    };
    // The pairs stand on both sides of each limit: a name of 99 bytes passes and one of 100 does
    // not, and for the parameter list the border lies between 10,239 and 10,240 bytes.
    const Case cases[] = {{99, 1, true}, {100, 1, false}, {1, 10239, true}, {1, 10240, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nameBytes) + "/" + std::to_string(c.paramBytes));
        const std::string name(c.nameBytes, 'p');
        const std::string params(c.paramBytes, '1');
        const std::string sql = "exec " + name + " " + params;
        db->put_Sql(qx::Bstr::FromUtf8("exec q 1").get());
        o.ConstructSql();  // leaves something in both buffers
        db->put_Sql(qx::Bstr::FromUtf8(sql).get());
        const qx::Bstr built = o.ConstructSql();
        // A refused statement gives a null string and empties both buffers. Nothing is cut to fit,
        // and nothing stays over from the build before.
        EXPECT_EQ(built.is_null(), !c.built);
        EXPECT_EQ(o.ProcedureName(), c.built ? name : "");
        EXPECT_EQ(o.ParameterList(), c.built ? params : "");
        if (c.built) {
            EXPECT_EQ(Utf8(built.view()), sql);
        }
    }
    // The limits count ANSI bytes: 50 Chinese characters are 100 bytes under 936.
    QxSetAnsiCodePage(CP_936);
    const std::u16string fifty(50, u'東');
    db->put_Sql(qx::Bstr(u"exec " + fifty + u" 1").get());
    EXPECT_TRUE(o.ConstructSql().is_null());
    // One character less makes 49 characters, or 98 bytes, which is within the limit.
    db->put_Sql(qx::Bstr(u"exec " + fifty.substr(1) + u" 1").get());
    EXPECT_FALSE(o.ConstructSql().is_null());
    EXPECT_EQ(o.ProcedureName(), qx::WideToAnsi(fifty.substr(1), CP_936));
}

TEST_F(SqlToolsObject, ConstructSqlToBufferNeverWritesPastTheBuffer) {
    QXDb& o = Object();
    db->put_Sql(qx::Bstr(u"select * from t").get());
    db->put_Filter(qx::Bstr(u"x=1").get());
    const std::u16string expected = u"select * from t WHERE x=1 ";
    // Four extra cells are filled with a marker, so a write beyond the size given to the call can
    // be seen. The text has 26 characters, the buffer 30.
    std::u16string buffer(expected.size() + 4, u'#');
    // 27 is the least that works: 26 characters and the terminator at index 26. The three markers
    // behind it must survive.
    EXPECT_TRUE(o.ConstructSqlToBuffer(buffer.data(), expected.size() + 1));
    EXPECT_EQ(buffer, expected + u'\0' + u"###");

    buffer.assign(expected.size() + 4, u'#');
    // One cell short, with no room for the terminator. The call fails and writes just a terminator
    // at the front, so the caller gets an empty string rather than a cut statement, and the other
    // 29 cells keep their marker.
    EXPECT_FALSE(o.ConstructSqlToBuffer(buffer.data(), expected.size()));
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(buffer.substr(1), std::u16string(expected.size() + 3, u'#'));

    // A parameter list over the limit is reported as false as well, although this buffer has
    // nothing to do with it.
    db->put_Sql(qx::Bstr::FromUtf8("exec p " + std::string(10240, '1')).get());
    EXPECT_FALSE(o.ConstructSqlToBuffer(buffer.data(), buffer.size()));
    // A null statement is no failure here: it answers true and leaves an empty string, which sets
    // it apart from the refusal just above.
    db->put_Sql(nullptr);
    EXPECT_TRUE(o.ConstructSqlToBuffer(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer[0], u'\0');
}

}  // namespace
