// ProjectDbList read exactly as the format says: entries at "}", fields at "|", eight fields
// or nothing, the type as the C runtime reads it, no escaping.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "dialogs/project_db_list.h"

namespace {

// An entry as eight texts and its type; empty when the entry is left empty.
struct Entry {
    // Declared in the order of the list's fields, which the braces in Parse and in the tables rely
    // on.
    std::u16string name, description;
    int32_t type;
    std::u16string connectionString, server, database, user, password;
    friend bool operator==(const Entry&, const Entry&) = default;
};

std::vector<Entry> Parse(const char16_t* list) {
    std::vector<Entry> entries;
    // The views are copied into strings here, because the parsed items are gone when the loop
    // ends.
    for (const ConnItem& item : ParseProjectDbList(list))
        entries.push_back({std::u16string(item.name.view()),
                           std::u16string(item.description.view()), item.type,
                           std::u16string(item.connectionString.view()),
                           std::u16string(item.server.view()), std::u16string(item.database.view()),
                           std::u16string(item.user.view()), std::u16string(item.password.view())});
    return entries;
}

// gtest finds this through the namespace of Entry and uses it in failure messages. Units outside
// ASCII become ?, so two entries that differ in Chinese text can look alike there.
void PrintTo(const Entry& e, std::ostream* os) {
    auto u8 = [](const std::u16string& s) {
        std::string out;
        for (char16_t c : s)
            out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    };
    *os << "{" << u8(e.name) << "|" << u8(e.description) << "|" << e.type << "|"
        << u8(e.connectionString) << "|" << u8(e.server) << "|" << u8(e.database) << "|"
        << u8(e.user) << "|" << u8(e.password) << "}";
}

// What a piece with too few fields turns into: it keeps its place in the list, with type 0.
const Entry kEmpty{u"", u"", 0, u"", u"", u"", u"", u""};

TEST(ProjectDbList, ParsesAsTheFormatSays) {
    struct Case {
        const char* what;
        const char16_t* list;
        std::vector<Entry> entries;
    };
    // Each } closes one entry and what follows it is another, so }} gives three. Seven bars make
    // eight fields: in the first list the bar after report opens an empty password. C|third|2|cs|S
    // has five fields, so its entry stays empty. The empty list is the exception, with no entry at
    // all.
    const Case cases[] = {
        {"one entry, ended",
         u"Sales|Sales database|2||SRV1|sales|report|}",
         {{u"Sales", u"Sales database", 2, u"", u"SRV1", u"sales", u"report", u""}, kEmpty}},
        {"the text after the last } is an entry too",
         u"A|first|0|Provider=X||||}B|second|4|C:\\d.db3||||",
         {{u"A", u"first", 0, u"Provider=X", u"", u"", u"", u""},
          {u"B", u"second", 4, u"C:\\d.db3", u"", u"", u"", u""}}},
        {"a line break after } starts the next name",
         u"A|a|1|||||}\r\nB|b|5|||||}",
         {{u"A", u"a", 1, u"", u"", u"", u"", u""},
          {u"\r\nB", u"b", 5, u"", u"", u"", u"", u""},
          kEmpty}},
        {"fewer than eight fields: left empty",
         u"C|third|2|cs|S}D|d|3|e|f|g|h|i}",
         {kEmpty, {u"D", u"d", 3, u"e", u"f", u"g", u"h", u"i"}, kEmpty}},
        {"fields past the eighth are ignored",
         u"E|e|4|cs|s|d|u|p|extra|more}",
         {{u"E", u"e", 4, u"cs", u"s", u"d", u"u", u"p"}, kEmpty}},
        {"an empty name is kept (and not shown)",
         u"|nameless|4|x||||}",
         {{u"", u"nameless", 4, u"x", u"", u"", u"", u""}, kEmpty}},
        {"blanks belong to the fields",
         u" A | a |0| cs |||| }",
         {{u" A ", u" a ", 0, u" cs ", u"", u"", u"", u" "}, kEmpty}},
        {"UTF-16 stays whole",
         u"销售库 😀|한국어|5|连接|服务器|库|用户|密码}",
         {{u"销售库 😀", u"한국어", 5, u"连接", u"服务器", u"库", u"用户", u"密码"}, kEmpty}},
        {"only separators", u"}}", {kEmpty, kEmpty, kEmpty}},
        {"empty", u"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.list), c.entries) << c.what;
    // A null list reads as an empty one.
    EXPECT_TRUE(Parse(nullptr).empty());
}

TEST(ProjectDbList, TypeIsReadAsTheCRuntimeReadsIt) {
    struct Case {
        const char16_t* text;
        int32_t type;
    };
    // Blanks are skipped, one sign is taken, then digits up to the first other character; no digit
    // gives 0. So -0099abc gives -99, and +-4 gives 0 as its second sign is no digit. Values past
    // either end stop there: 2147483648 gives 2147483647.
    const Case cases[] = {
        {u"4", 4},
        {u" \t\r\n\v\f4", 4},
        {u"+3", 3},
        {u"-1", -1},
        {u"4x", 4},
        {u"x4", 0},
        {u"", 0},
        {u"- 4", 0},
        {u"+-4", 0},
        {u"0012", 12},
        {u"  -0099abc", -99},
        {u"2147483647", INT32_MAX},
        {u"2147483648", INT32_MAX},
        {u"99999999999999999999", INT32_MAX},
        {u"-2147483648", INT32_MIN},
        {u"-99999999999", INT32_MIN},
        {u"\u30004", 0},  // an ideographic space is no blank
        {u"４", 0},       // nor is a full-width digit a digit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadCrtInteger(c.text), c.type);
        // The five bars after the type open five empty fields, eight in all; with fewer the entry
        // would be left empty and its type 0.
        const std::u16string list = u"N|d|" + std::u16string(c.text) + u"|||||}";
        // The first entry is the one to read, as the text after } makes a second, empty one.
        EXPECT_EQ(ParseProjectDbList(list.c_str()).front().type, c.type);
    }
}

}  // namespace
