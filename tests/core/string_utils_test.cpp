/*
 * Checks the wide and ANSI string helpers for cutting, searching, trimming, rewriting, splitting
 * and pair parsing. Many tables hold wide text: the wide function gets it directly, and the ANSI
 * one gets it through Ansi(), so both families face the same expectation. Ansi() converts with the
 * process-wide ANSI code page, so tests that depend on the page install it with ScopedCodePage
 * before they make bytes or call a helper. Positions are 1-based with 0 for no match, and the ANSI
 * family counts them in bytes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/sql/string_utils_ansi.h"
#include "core/sql/string_utils_wide.h"
#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/resources/strings.h"

namespace {

// Sets the process's ANSI code page for the scope.
class ScopedCodePage {
  public:
    // Scopes must not nest: the destructor sets 0 and not the page that was in force before, so an
    // inner scope would end the outer one's page early.
    explicit ScopedCodePage(UINT codePage) { QxSetAnsiCodePage(codePage); }
    ~ScopedCodePage() { QxSetAnsiCodePage(0); }
    // A copy's destructor would set the page to 0 while the original is still in scope.
    ScopedCodePage(const ScopedCodePage&) = delete;
    ScopedCodePage& operator=(const ScopedCodePage&) = delete;
};

// The two pages fail in different ways. Under 936 the second byte of a character can be an ASCII
// value, while in UTF-8 every byte of a non-ASCII character is 0x80 or above, so a plain byte
// search for ASCII text works there.
const UINT kPages[] = {CP_936, CP_UTF8};

// The copied text cannot tell a null string from an empty one, so tests that care about the
// difference also check is_null().
std::u16string Text(const qx::Bstr& b) {
    return std::u16string(b.view());
}

std::vector<std::u16string> Texts(const std::vector<qx::Bstr>& pieces) {
    std::vector<std::u16string> out;
    for (const qx::Bstr& piece : pieces)
        out.push_back(Text(piece));
    return out;
}

// ANSI bytes of a wide text in the current code page.
std::string Ansi(std::u16string_view text) {
    return qx::WideToAnsi(text);
}

// Encodes each expected piece on its own, so it holds whole characters, and a split that cut
// through a double-byte character shows up as a mismatch.
std::vector<std::string> Ansi(const std::vector<std::u16string>& texts) {
    std::vector<std::string> out;
    for (const std::u16string& text : texts)
        out.push_back(Ansi(text));
    return out;
}

// 40,000 'a's with marks at 1-based positions 32,767 and 40,000: past every 16-bit value.
std::u16string LongWideText() {
    std::u16string text(40000, u'a');
    // Index 32766 is position 32767, the largest start an int16_t can hold. Index 39999 is
    // position 40000, which would turn into -25536 in an int16_t.
    text[32766] = u'x';
    text[39999] = u'y';
    return text;
}

struct MidCase {
    const char16_t* text;
    int16_t start;
    int16_t length;
    const char16_t* expected;
};

// A negative length runs to the end of the text, a start below 1 counts as 1, and a start past the
// end gives an empty text. Length is counted from the corrected start: start -5 with length 2
// gives "ab", not nothing. Too long a length is cut, so start 2 with length 99 gives "bcdef".
const MidCase kMidCases[] = {
    {u"abcdef", 2, 3, u"bcd"},    {u"abcdef", 2, -1, u"bcdef"},
    {u"abcdef", 2, 99, u"bcdef"}, {u"abcdef", 2, -32768, u"bcdef"},
    {u"abcdef", 1, 6, u"abcdef"}, {u"abcdef", 6, 1, u"f"},
    {u"abcdef", 3, 0, u""},       {u"abcdef", 0, 2, u"ab"},
    {u"abcdef", -5, 2, u"ab"},    {u"abcdef", 7, 1, u""},
    {u"abcdef", 32767, 1, u""},   {u"abcdef", 1, 32767, u"abcdef"},
};

TEST(StringUtils, MidCutsByStartAndLengthInBothFamilies) {
    for (const MidCase& c : kMidCases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length);
        // The old text shows that an empty result is really written: start 7 of a six-letter text
        // must replace it with nothing.
        qx::Bstr wide(u"old");
        MidW(c.text, c.start, c.length, &wide);
        EXPECT_EQ(Text(wide), c.expected);
        std::string narrow = "old";
        // MidA takes its output as the second argument, MidW as the last.
        MidA(Ansi(c.text).c_str(), &narrow, c.start, c.length);
        EXPECT_EQ(narrow, Ansi(c.expected));
    }
}

TEST(StringUtils, MidOfAnEmptyTextLeavesTheOutputAlone) {
    qx::Bstr wide(u"kept");
    const BSTR before = wide.get();
    MidW(u"", 1, 3, &wide);
    MidW(nullptr, 1, 3, &wide);
    // Comparing the pointers shows that the string was not even replaced by an equal one. An empty
    // source differs here from an empty cut, which does overwrite the output.
    EXPECT_EQ(wide.get(), before);
    EXPECT_EQ(Text(wide), u"kept");
    qx::Bstr null;
    MidW(u"", 1, 3, &null);
    // A null output must stay null and not become an allocated empty string.
    EXPECT_TRUE(null.is_null());

    std::string narrow = "kept";
    MidA("", &narrow, 1, 3);
    MidA(nullptr, &narrow, 1, 3);
    EXPECT_EQ(narrow, "kept");
}

TEST(StringUtils, StartsAndResultsPastSixteenBitsDoNotWrap) {
    const std::u16string wide = LongWideText();
    qx::Bstr piece;
    MidW(wide.c_str(), 32767, 3, &piece);
    EXPECT_EQ(Text(piece), u"xaa");
    MidW(wide.c_str(), 32767, -1, &piece);
    // From index 32766 to the end is 7,234 characters, the mark included.
    EXPECT_EQ(piece.length(), 40000u - 32766u);
    // The start is 16 bits wide but the result is not, so a match beyond 32,767 is reported at its
    // true position.
    EXPECT_EQ(InStrW(1, wide.c_str(), u"y", 1), 40000);
    // The search begins on the start character itself, so a match exactly there counts.
    EXPECT_EQ(InStrW(32767, wide.c_str(), u"X", 0), 32767);
    // Taking 1 from -32768 in 16 bits would wrap to 32767, the index just after the x, and the
    // search would miss it. The start has to be widened or raised to 1 first.
    EXPECT_EQ(InStrW(-32768, wide.c_str(), u"x", 1), 32767);

    const std::string narrow = Ansi(wide);
    std::string bytes;
    MidA(narrow.c_str(), &bytes, 32767, 3);
    EXPECT_EQ(bytes, "xaa");
    EXPECT_EQ(InStrA(32767, narrow.c_str(), "y", 1), 40000);
    EXPECT_EQ(InStrA(-1, narrow.c_str(), "X", 0), 32767);
    EXPECT_EQ(LeftCopyA(narrow.c_str(), 39999).size(), 39999u);
    // 39,999 bytes are skipped, which leaves the last one. Together with the line above, this
    // shows that the two cuts meet without a gap or an overlap.
    EXPECT_EQ(CopyFromA(narrow.c_str(), 39999), "y");
}

struct InStrCase {
    int16_t start;
    const char16_t* text;
    const char16_t* sought;
    // 0 ignores case and 1 compares exactly.
    int32_t caseSensitive;
    // Counted from the beginning of the text, not from start: in "a,b,c" with start 4 the second
    // comma is at 4, and with start 5 nothing is left to find, so the result is 0.
    int32_t expected;
};

// Both families: ASCII texts.
const InStrCase kInStrCases[] = {
    {1, u"Select", u"LECT", 0, 3},   {1, u"Select", u"LECT", 1, 0}, {1, u"Select", u"lect", 1, 3},
    {1, u"SELECT", u"select", 0, 1}, {4, u"a,b,c", u",", 1, 4},     {5, u"a,b,c", u",", 1, 0},
    {2, u"a,b,c", u",", 1, 2},       {0, u"abc", u"a", 1, 1},       {-3, u"abc", u"a", 1, 1},
    {3, u"abc", u"c", 1, 3},         {4, u"abc", u"c", 1, 0},       {32767, u"abc", u"c", 1, 0},
    {1, u"abc", u"abcd", 1, 0},      {1, u"abc", u"bc", 1, 2},      {1, u"abab", u"bab", 1, 2},
    {1, u"a[b", u"[", 0, 2},         {1, u"", u"a", 1, 0},          {1, u"abc", u"", 1, 0},
    {1, nullptr, u"a", 1, 0},        {1, u"abc", nullptr, 1, 0},
};

// An empty or null sought text gives 0, not a match at the start position. "bab" in "abab" is
// found at 2, so a failed attempt at one position must not swallow characters that a later match
// needs.
TEST(StringUtils, InStrFindsFromStartInBothFamilies) {
    for (const InStrCase& c : kInStrCases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " flag " << c.caseSensitive);
        EXPECT_EQ(InStrW(c.start, c.text, c.sought, c.caseSensitive), c.expected);
        // A std::string cannot be null, so a null table entry becomes an empty string here and the
        // call passes nullptr separately. The named strings keep the c_str() pointers alive
        // through the call.
        const std::string text = c.text ? Ansi(c.text) : std::string();
        const std::string sought = c.sought ? Ansi(c.sought) : std::string();
        EXPECT_EQ(InStrA(c.start, c.text ? text.c_str() : nullptr,
                         c.sought ? sought.c_str() : nullptr, c.caseSensitive),
                  c.expected);
    }
}

// Wide only: letters beyond ASCII.
const InStrCase kWideCaseCases[] = {
    {1, u"café", u"CAFÉ", 0, 1}, {1, u"CAFÉ", u"café", 0, 1},
    {1, u"café", u"CAFÉ", 1, 0}, {1, u"xÿ", u"Ÿ", 0, 2},
    {1, u"×", u"÷", 0, 0},       {1, u"ı", u"i", 0, 1},
    {1, u"ſ", u"s", 0, 1},       {1, u"İ", u"i", 0, 0},
    {1, u"Ā", u"ā", 0, 1},       {1, u"ĳ", u"Ĳ", 0, 1},
    {1, u"Ĺ", u"ĺ", 0, 1},       {1, u"ň", u"Ň", 0, 1},
    {1, u"ŋ", u"Ŋ", 0, 1},       {1, u"ž", u"Ž", 0, 1},
    {1, u"Ĺ", u"ĸ", 0, 0},       {1, u"straße", u"STRASSE", 0, 0},
    {1, u"東京", u"京", 0, 2},
};

// Folding goes letter by letter, so "straße" does not match "STRASSE". It needs a real table and
// not a fixed distance: × and ÷ are 0x20 apart like é and É but are no pair, and the capital of ÿ
// lies outside Latin-1. Ĺ and ĸ are neighbours but not a pair either. Dotless ı matches i and ſ
// matches s, yet İ does not match i.
TEST(StringUtils, WideInStrFoldsLatinLetters) {
    for (const InStrCase& c : kWideCaseCases) {
        // The subtraction gives the case number only because c is a reference into the table; with
        // a copy it would be meaningless.
        SCOPED_TRACE(testing::Message() << "case " << (&c - kWideCaseCases));
        EXPECT_EQ(InStrW(c.start, c.text, c.sought, c.caseSensitive), c.expected);
    }
}

TEST(StringUtils, AnsiInStrFoldsOnlyAscii) {
    for (UINT page : kPages) {
        ScopedCodePage scope(page);
        SCOPED_TRACE(page);
        const std::string lower = Ansi(u"é"), upper = Ansi(u"É");
        EXPECT_EQ(InStrA(1, lower.c_str(), upper.c_str(), 0), 0);
        // The x and X fold while the é after them has to match byte for byte, so mixed text still
        // matches at 1.
        EXPECT_EQ(InStrA(1, ("x" + lower).c_str(), ("X" + lower).c_str(), 0), 1);
    }
}

struct TrimCase {
    const char16_t* text;
    const char16_t* expected;
};

const TrimCase kTrimCases[] = {
    {u" \r\n abc\t \n", u"abc\t"},
    {u"\tabc\t", u"\tabc\t"},
    {u"a b\r\nc", u"a b\r\nc"},
    {u" \r\n ", u""},
    {u"", u""},
    {u"abc  ", u"abc"},
    {u"\n\nabc", u"abc"},
};

// A tab stops the trimming from either side: " \r\n abc\t \n" loses its last line feed and space,
// then ends at the tab and gives "abc\t". Blanks and line breaks between other characters stay.
TEST(StringUtils, TrimDropsBlanksCrLfButNotTabs) {
    for (const TrimCase& c : kTrimCases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - kTrimCases));
        std::u16string buffer(c.text);
        // The pointer form shortens the text in place by its terminator and cannot change the
        // string object's size, so the result is read back through c_str().
        TrimW(buffer.data());
        EXPECT_EQ(std::u16string(buffer.c_str()), c.expected);
        std::u16string wide(c.text);
        TrimW(&wide);
        // The object form must also correct the size, so the whole string is compared and leftover
        // characters would show.
        EXPECT_EQ(wide, c.expected);

        std::string bytes = Ansi(c.text);
        TrimA(bytes.data());
        EXPECT_EQ(std::string(bytes.c_str()), Ansi(c.expected));
        std::string narrow = Ansi(c.text);
        TrimA(&narrow);
        EXPECT_EQ(narrow, Ansi(c.expected));
    }
    // The casts pick the pointer overload, since a bare nullptr would fit both. The calls pass if
    // they return.
    TrimW(static_cast<OLECHAR*>(nullptr));
    TrimA(static_cast<char*>(nullptr));
}

// The start is the position of the opening parenthesis itself. In "f(a(b)c)d", start 2 meets
// another opening at 4, so the close at 6 belongs to that one and the answer is 8. The search ends
// at the matching close and not at the last: "((()))()" gives 6. A pair left open gives 0, and a
// start of 0 counts as 1.
TEST(StringUtils, FindCloseParenSkipsNestedPairs) {
    const struct {
        int16_t start;
        const char16_t* text;
        int32_t expected;
    } cases[] = {
        {2, u"f(a(b)c)d", 8}, {4, u"f(a(b)c)d", 6}, {1, u"()", 2},    {0, u"()", 2},
        {2, u"f(a(b)", 0},    {2, u"f(a", 0},       {10, u"f(a)", 0}, {1, u"", 0},
        {1, nullptr, 0},      {1, u"((()))()", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start);
        EXPECT_EQ(FindCloseParenW(c.start, c.text), c.expected);
    }
}

struct RewriteCase {
    void (*rewrite)(qx::Bstr*);
    const char16_t* text;
    const char16_t* expected;
};

const RewriteCase kRewriteCases[] = {
    {LfToCrLfBstr, u"a\r\nb\nc", u"a\r\r\nb\r\nc"},
    {LfToCrLfBstr, u"\n\n", u"\r\n\r\n"},
    {LfToCrLfBstr, u"a\rb", u"a\rb"},
    {EscapeAnglesBstr, u"<a>&b", u"&lt;a&gt;&b"},
    {EscapeAnglesBstr, u">>", u"&gt;&gt;"},
    {EscapeAmpBstr, u"a&b&&", u"a&amp;b&amp;&amp;"},
    {EscapeAmpBstr, u"&lt;", u"&amp;lt;"},
    {SpacesToPlusBstr, u" a b ", u"+a+b+"},
    {SpacesToPlusBstr, u"a\tb", u"a\tb"},
};

// LfToCrLfBstr puts a CR before each LF even when one is there, so "\r\n" becomes "\r\r\n" and a
// second run adds more. EscapeAmpBstr also escapes the & of an existing entity: "&lt;" becomes
// "&amp;lt;". Text that needs both escapes must therefore go through EscapeAmpBstr before
// EscapeAnglesBstr.
TEST(StringUtils, RewritesReplaceEveryOccurrence) {
    for (const RewriteCase& c : kRewriteCases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - kRewriteCases));
        qx::Bstr text(c.text);
        c.rewrite(&text);
        EXPECT_EQ(Text(text), c.expected);
    }
}

// A null BSTR and an allocated empty one are different values to a caller that tests the pointer,
// so a rewrite must not turn one into the other.
TEST(StringUtils, RewritesKeepNullAndEmptyApart) {
    for (auto rewrite : {LfToCrLfBstr, EscapeAnglesBstr, EscapeAmpBstr, SpacesToPlusBstr}) {
        qx::Bstr null;
        rewrite(&null);
        EXPECT_TRUE(null.is_null());
        qx::Bstr empty(u"");
        rewrite(&empty);
        EXPECT_FALSE(empty.is_null());
        EXPECT_TRUE(empty.empty());
        // A null pointer to the string itself is accepted too; the call only has to return.
        rewrite(nullptr);
    }
}

struct SplitCase {
    const char16_t* text;
    const char16_t* separator;  // null: the wide default "|"
    // Pieces past the cap are dropped, not joined to the last one: "a|b|c" with a cap of 2 gives
    // "a" and "b".
    uint32_t maxCount;
    std::vector<std::u16string> expected;
    uint32_t tokens;  // CountTokens: every piece, whatever maxCount says
};

// A text with n separators has n + 1 pieces, empty ones included, so "|" gives two; an empty or
// null text has none. Matches do not overlap: in "aaa" the separator "aa" takes the first two
// letters and the search goes on after them, which leaves "" and "a". An empty separator keeps the
// text whole.
const std::vector<SplitCase>& SplitCases() {
    // Built once and returned by reference, so that the tests can get a case number by subtracting
    // data().
    static const std::vector<SplitCase> cases = {
        {u"x|y|z", nullptr, 10, {u"x", u"y", u"z"}, 3},
        {u"x", nullptr, 10, {u"x"}, 1},
        {u"", nullptr, 10, {}, 0},
        {nullptr, nullptr, 10, {}, 0},
        {u"x||z", nullptr, 10, {u"x", u"", u"z"}, 3},
        {u"|", nullptr, 10, {u"", u""}, 2},
        {u"|a", nullptr, 10, {u"", u"a"}, 2},
        {u"a|", nullptr, 10, {u"a", u""}, 2},
        {u"a|b|c", nullptr, 2, {u"a", u"b"}, 3},
        {u"a|b|c", nullptr, 1, {u"a"}, 3},
        {u"a|b|c", nullptr, 0, {}, 3},
        {u"a}b}", u"}", 10, {u"a", u"b", u""}, 3},
        {u"1,2", u",", 10, {u"1", u"2"}, 2},
        {u"a|b", u",", 10, {u"a|b"}, 1},
        {u"a<>b<>", u"<>", 10, {u"a", u"b", u""}, 3},
        {u"aaa", u"aa", 10, {u"", u"a"}, 2},
        {u"a|b", u"", 10, {u"a|b"}, 1},
    };
    return cases;
}

TEST(StringUtils, WideSplitAndCountAgree) {
    for (const SplitCase& c : SplitCases()) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - SplitCases().data()));
        std::vector<qx::Bstr> pieces(1);  // a stale entry that the split replaces
        // No case expects 99, so a count that was never written is noticed, also where 0 is
        // expected.
        uint32_t count = 99;
        SplitW(&pieces, c.text, c.maxCount, &count, c.separator);
        EXPECT_EQ(Texts(pieces), c.expected);
        EXPECT_EQ(count, c.expected.size());
        EXPECT_EQ(CountTokensW(c.text, c.separator), c.tokens);
    }
}

TEST(StringUtils, AnsiSplitAndCountAgree) {
    for (const SplitCase& c : SplitCases()) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - SplitCases().data()));
        const std::string text = c.text ? Ansi(c.text) : std::string();
        const char* textArg = c.text ? text.c_str() : nullptr;
        // The wide default does not carry over: a null separator makes the ANSI functions keep the
        // text whole, so "|" is passed outright.
        const std::string separator = Ansi(c.separator ? c.separator : u"|");
        std::vector<std::string> pieces = {"stale"};
        uint32_t count = 99;
        SplitA(&pieces, textArg, c.maxCount, &count, separator.c_str());
        EXPECT_EQ(pieces, Ansi(c.expected));
        EXPECT_EQ(count, c.expected.size());
        EXPECT_EQ(CountTokensA(textArg, separator.c_str()), c.tokens);
    }
}

TEST(StringUtils, WideSplitWorksOnComStrings) {
    const qx::Bstr null;
    const qx::Bstr empty(u"");
    const qx::Bstr text(u"a=1");
    std::vector<qx::Bstr> pieces;
    EXPECT_EQ(CountTokensW(null.get()), 0u);
    EXPECT_EQ(CountTokensW(empty.get()), 0u);
    // The count is optional; a null pointer for it is accepted.
    SplitW(&pieces, empty.get(), 2, nullptr, u"=");
    EXPECT_TRUE(pieces.empty());
    SplitW(&pieces, text.get(), 2, nullptr, u"=");
    EXPECT_EQ(Texts(pieces), (std::vector<std::u16string>{u"a", u"1"}));
}

TEST(StringUtils, AnsiSplitWithoutSeparatorKeepsTheText) {
    std::vector<std::string> pieces;
    // Null acts here like an empty separator: one piece holding the whole text, where SplitW would
    // have cut at "|".
    SplitA(&pieces, "a|b", 5, nullptr, nullptr);
    EXPECT_EQ(pieces, std::vector<std::string>{"a|b"});
    EXPECT_EQ(CountTokensA("a|b", nullptr), 1u);
}

TEST(StringUtils, SplitCStringTakesSeparatorsOfAnyLength) {
    const struct {
        std::string text;
        std::string separator;
        std::vector<std::string> expected;
    } cases[] = {
        {",a,,b,", ",", {"", "a", "", "b", ""}},
        {"a<>b<><>c", "<>", {"a", "b", "", "c"}},
        {"abc", ",", {"abc"}},
        {"", ",", {}},
        {"a,b", "", {"a,b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> pieces = {"stale"};
        // SplitCString has no cap and returns the number of pieces. It replaces the vector's
        // content, even when an empty text leaves nothing to store.
        EXPECT_EQ(SplitCString(c.text, c.separator, &pieces), c.expected.size());
        EXPECT_EQ(pieces, c.expected);
    }
}

// For the same n the two results join up to the source again. An n past the end is cut to the
// length, which leaves nothing for CopyFromA, and a null source gives empty strings.
TEST(StringUtils, LeftCopyAndCopyFromCutAtByteCounts) {
    const struct {
        const char* source;
        size_t n;
        const char* left;
        const char* from;
    } cases[] = {
        {"abcdef", 3, "abc", "def"},
        {"abcdef", 0, "", "abcdef"},
        {"abcdef", 6, "abcdef", ""},
        {"abcdef", 99, "abcdef", ""},
        {"", 2, "", ""},
        {nullptr, 2, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n);
        EXPECT_EQ(LeftCopyA(c.source, c.n), c.left);
        EXPECT_EQ(CopyFromA(c.source, c.n), c.from);
    }
}

struct Pair {
    std::u16string key;
    const char16_t* value;  // null: stored as a null string
};

// A key runs to the next "=" and a value from there to the next ";". So "x;y=1" has the key "x;y",
// "a==b" has the value "=b", and in "a=1;;b=2" the second ";" becomes part of the key ";b". A pair
// with an empty key is skipped, an empty value is stored as null, and a tail without "=" is
// ignored. Blanks are kept.
TEST(StringUtils, ParseKeyValueListReadsPairs) {
    const struct {
        const char16_t* text;
        std::vector<Pair> expected;
    } cases[] = {
        {u"a=1;b=;=3;c=4", {{u"a", u"1"}, {u"b", nullptr}, {u"c", u"4"}}},
        {u"a=1;", {{u"a", u"1"}}},
        {u"a=", {{u"a", nullptr}}},
        {u"a==b;c=d=e", {{u"a", u"=b"}, {u"c", u"d=e"}}},
        {u"x;y=1", {{u"x;y", u"1"}}},
        {u"a=1;;b=2", {{u"a", u"1"}, {u";b", u"2"}}},
        {u"k=v;w", {{u"k", u"v"}}},
        {u" k = v ", {{u" k ", u" v "}}},
        {u"a", {}},
        {u"", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        std::vector<qx::Bstr> keys(2), values(2);  // stale entries that the call replaces
        EXPECT_EQ(ParseKeyValueListW(c.text, &keys, &values), c.expected.size());
        // These two are fatal because the loop below indexes both vectors by the expected size.
        ASSERT_EQ(keys.size(), c.expected.size());
        ASSERT_EQ(values.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(Text(keys[i]), c.expected[i].key);
            // Comparing texts would also accept an empty string, so null is checked on its own.
            if (c.expected[i].value == nullptr) {
                EXPECT_TRUE(values[i].is_null()) << "pair " << i;
            } else {
                EXPECT_EQ(Text(values[i]), c.expected[i].value);
            }
        }
    }
}

// Its address lies inside the module that holds this test, which is how the test finds its own
// module handle.
const char kTableAnchor = 0;

TEST(StringUtils, LoadStringAllocCopiesIntoAFixedBlock) {
    const std::u16string longText(2000, u'z');
    const QxStringEntry table[] = {{7, u"plain"}, {8, longText.c_str()}};
    HMODULE self = QxModuleFromAddress(&kTableAnchor);
    ASSERT_NE(self, nullptr);
    // The table and longText are locals, so the registration is withdrawn at the end of the test,
    // before they go out of scope.
    QxSetModuleStrings(self, table, 2);
    EXPECT_STREQ(LoadStringAlloc(self, 7).get(), "plain");
    // 2,000 characters come back as the first 1,023, which with the terminator fill 1,024.
    EXPECT_EQ(std::string(LoadStringAlloc(self, 8).get()), std::string(1023, 'z'));
    // An unknown id gives an empty text and not a null pointer, so the result can be used as a
    // string without a check.
    EXPECT_STREQ(LoadStringAlloc(self, 9).get(), "");
    QxSetModuleStrings(self, nullptr, 0);
}

// Texts whose double-byte characters under 936 have trail bytes that are ASCII: 東 96 7C ("|"),
// 擺 94 5B ("["), 沒 9B 5D ("]"), 倉 82 7D ("}"), 傾 83 41 ("A"), 俛 82 61 ("a"),
// and 侫 82 41, which is 俛 with its trail byte upper-cased.
TEST(StringUtils, DbcsTrailBytesNeverSplitTexts) {
    // Under 936 "東|擺" is 96 7C 7C 94 5B. A byte search for "|" would stop at offset 1, inside 東;
    // the separator is at offset 2, so the scan has to step over whole characters.
    const struct {
        const char16_t* text;
        const char16_t* separator;
        std::vector<std::u16string> expected;
    } cases[] = {
        {u"東|擺|沒", u"|", {u"東", u"擺", u"沒"}}, {u"東東|x", u"|", {u"東東", u"x"}},
        {u"|東|", u"|", {u"", u"東", u""}},         {u"a東b|c", u"|", {u"a東b", u"c"}},
        {u"倉}x}", u"}", {u"倉", u"x", u""}},       {u"擺,沒", u",", {u"擺", u"沒"}},
        {u"x東|y", u"東|", {u"x", u"y"}},
    };
    for (UINT page : kPages) {
        ScopedCodePage scope(page);
        if (page == CP_936) {
            // Confirms that the page is in force and that 東 really ends in the byte of "|";
            // otherwise the cases would pass under 936 without testing anything.
            ASSERT_EQ(Ansi(u"東").substr(1), "|");
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "page " << page << " case " << (&c - cases));
            const std::string text = Ansi(c.text);
            const std::string separator = Ansi(c.separator);
            std::vector<std::string> pieces;
            uint32_t count = 0;
            SplitA(&pieces, text.c_str(), 10, &count, separator.c_str());
            EXPECT_EQ(pieces, Ansi(c.expected));
            EXPECT_EQ(count, c.expected.size());
            EXPECT_EQ(CountTokensA(text.c_str(), separator.c_str()), c.expected.size());
            // pieces still holds SplitA's result, so this also needs the call to replace it.
            EXPECT_EQ(SplitCString(text, separator, &pieces), c.expected.size());
            EXPECT_EQ(pieces, Ansi(c.expected));
        }
    }
}

TEST(StringUtils, DbcsInStrMatchesWholeCharactersOnly) {
    const struct {
        // Counted in bytes, so it can fall inside a character. Start 2 of "東|x" under 936 is the
        // trail byte 7C, which must not match; the real "|" at 3 must.
        int16_t start;
        const char16_t* text;
        const char16_t* sought;
        // With 0, only single-byte letters may fold. Folding trail bytes as well would make 俛
        // equal to 侫, a different character.
        int32_t caseSensitive;
        const char16_t* before;  // the text before the match; null: no match
    } cases[] = {
        {1, u"東|x", u"|", 1, u"東"},  {2, u"東|x", u"|", 1, u"東"},  {1, u"擺[1]", u"[", 1, u"擺"},
        {1, u"沒]", u"]", 1, u"沒"},   {1, u"傾A", u"A", 1, u"傾"},   {1, u"傾a", u"A", 0, u"傾"},
        {1, u"俛", u"A", 0, nullptr},  {1, u"俛", u"a", 1, nullptr},  {1, u"x東", u"東", 1, u"x"},
        {3, u"東東", u"東", 1, u"東"}, {1, u"擺沒", u"沒", 0, u"擺"}, {1, u"俛", u"侫", 0, nullptr},
    };
    for (UINT page : kPages) {
        ScopedCodePage scope(page);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "page " << page << " case " << (&c - cases));
            // The position depends on how many bytes the page uses: for "東|x" the text before the
            // match takes 2 bytes under 936 and 3 in UTF-8, so the answers are 3 and 4.
            const int32_t expected = c.before ? static_cast<int32_t>(Ansi(c.before).size()) + 1 : 0;
            EXPECT_EQ(
                InStrA(c.start, Ansi(c.text).c_str(), Ansi(c.sought).c_str(), c.caseSensitive),
                expected);
        }
        // Half a character never matches: the first byte of 東 alone.
        const std::string lead = Ansi(u"東").substr(0, 1);
        // The whole-character rule applies to the double-byte page; under UTF-8 the lone first
        // byte is found at 1.
        EXPECT_EQ(InStrA(1, Ansi(u"東").c_str(), lead.c_str(), 1), page == CP_936 ? 0 : 1);
    }
}

TEST(StringUtils, DbcsTextTrimsAndCutsByBytes) {
    for (UINT page : kPages) {
        ScopedCodePage scope(page);
        SCOPED_TRACE(page);
        std::string text = Ansi(u" \r\n東|擺 \n");
        TrimA(&text);
        EXPECT_EQ(text, Ansi(u"東|擺"));
        // Measured on encoded text because the cut functions take bytes: "東|" is 3 bytes under 936
        // and 4 in UTF-8.
        const size_t head = Ansi(u"東|").size();
        EXPECT_EQ(LeftCopyA(text.c_str(), head), Ansi(u"東|"));
        EXPECT_EQ(CopyFromA(text.c_str(), head), Ansi(u"擺"));
        std::string piece;
        // MidA counts from 1 while head is a number of bytes to skip, so the first byte of 擺 is at
        // head + 1.
        MidA(text.c_str(), &piece, static_cast<int16_t>(head + 1), -1);
        EXPECT_EQ(piece, Ansi(u"擺"));
    }
}

}  // namespace
