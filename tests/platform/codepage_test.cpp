/*
 * Checks text conversion between UTF-16 and the ANSI code pages 936 and UTF-8, through the Win32
 * calls and the qx helpers built for the same job. Tables pair a text with its expected bytes and
 * are run in both directions, then with malformed input, small buffers and unsupported pages. The
 * current code page is state of the whole process: QxSetAnsiCodePage forces one, and 0 makes it
 * follow the environment again, which the fixture does after each case. Cases that test the
 * environment must therefore change the variables first and reset the page second. The last parts
 * cover lead bytes, backward search and the ASCII scan.
 */
#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/errors.h"
#include "tests/support/test_env.h"

namespace {

// In C++20 a u8 literal is made of char8_t and does not convert to std::string, so the bytes are
// copied over one by one.
std::string Utf8(std::u8string_view s) {
    return std::string(s.begin(), s.end());
}

// Every case leaves the process on the environment's code page again.
class Codepage : public ::testing::Test {
  protected:
    // Runs even when an ASSERT ends a case early, so a forced page cannot leak into the next one.
    void TearDown() override { QxSetAnsiCodePage(0); }
};

// One text in three encodings. The ANSI bytes a test expects are gbk or utf8, depending on the
// page in force.
struct RoundTrip {
    const char* name;
    std::u16string wide;
    std::string gbk;   // bytes under 936
    std::string utf8;  // bytes under 65001
};

// The "trail is" rows hold double-byte characters whose second byte is also an ASCII sign: 東 is
// 0x96 followed by "|". Code that looks at single bytes would cut them in half. The table is built
// on first use and shared by reference.
const std::vector<RoundTrip>& RoundTrips() {
    static const std::vector<RoundTrip> cases = {
        {"ascii", u"abc", "abc", "abc"},
        {"chinese", u"中文", "\xD6\xD0\xCE\xC4", Utf8(u8"中文")},
        {"trail is |", u"東", "\x96|", Utf8(u8"東")},
        {"trail is [", u"擺", "\x94[", Utf8(u8"擺")},
        {"trail is ]", u"沒", "\x9B]", Utf8(u8"沒")},
        {"trail is backslash", u"運", "\xDF\\", Utf8(u8"運")},
        {"euro is 0x80", u"€", "\x80", Utf8(u8"€")},
        // GBK carries the pinyin vowels, so é is text under 936 too.
        {"pinyin vowel", u"é", "\xA8\xA6", Utf8(u8"é")},
        {"mixed", u"a|東b中", "a|\x96|b\xD6\xD0", Utf8(u8"a|東b中")},
    };
    return cases;
}

TEST_F(Codepage, RoundTripsUnderBothPages) {
    for (UINT page : {CP_936, CP_UTF8}) {
        QxSetAnsiCodePage(page);
        for (const RoundTrip& c : RoundTrips()) {
            SCOPED_TRACE(std::string(c.name) + " under " + std::to_string(page));
            // The helpers below get no page argument and follow the current one, so the expected
            // bytes change with the loop.
            const std::string& ansi = page == CP_936 ? c.gbk : c.utf8;
            EXPECT_EQ(qx::WideToAnsi(c.wide), ansi);
            EXPECT_EQ(qx::AnsiToWide(ansi), c.wide);
            // The UTF-8 side stays the same under both pages; under 65001 the two sides are equal.
            EXPECT_EQ(qx::AnsiToUtf8(ansi), c.utf8);
            EXPECT_EQ(qx::Utf8ToAnsi(c.utf8), ansi);

            // The Win32 forms with explicit lengths give the same units and bytes.
            std::u16string wide(ansi.size(), u'\0');
            // One unit per input byte is room enough: two GBK bytes give one unit, and four UTF-8
            // bytes give two.
            int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                                            wide.data(), static_cast<int>(wide.size()));
            ASSERT_GT(units, 0);
            wide.resize(static_cast<size_t>(units));
            EXPECT_EQ(wide, c.wide);
            // Three bytes per unit is the upper bound: a single unit needs at most 3 in UTF-8 and
            // 2 in GBK, and a surrogate pair needs 4 for its two units.
            std::string bytes(c.wide.size() * 3, '\0');
            // Starts as TRUE, so the check further down proves that the call clears it.
            BOOL usedDefault = TRUE;
            int count = WideCharToMultiByte(CP_ACP, 0, c.wide.data(),
                                            static_cast<int>(c.wide.size()), bytes.data(),
                                            static_cast<int>(bytes.size()), nullptr, &usedDefault);
            ASSERT_GT(count, 0);
            bytes.resize(static_cast<size_t>(count));
            EXPECT_EQ(bytes, ansi);
            EXPECT_FALSE(usedDefault);
        }
    }
}

TEST_F(Codepage, Utf8CarriesWhat936Lacks) {
    const std::u16string text = u"a😀한";
    EXPECT_EQ(qx::WideToUtf8(text), Utf8(u8"a😀한"));
    EXPECT_EQ(qx::Utf8ToWide(Utf8(u8"a😀한")), text);
    // The highest code point there is, U+10FFFF, so nothing above it may be accepted but this must
    // be.
    EXPECT_EQ(qx::Utf8ToWide("\xF4\x8F\xBF\xBF"), u"\U0010FFFF");
    // U+FFFF is a noncharacter but still valid UTF-8, and C2 80 is the smallest two-byte sequence.
    // Both sit at the edge of what InvalidUtf8 expects to be refused.
    EXPECT_EQ(qx::Utf8ToWide("\xEF\xBF\xBF\xC2\x80"), std::u16string({0xFFFF, 0x0080}));
}

TEST_F(Codepage, CharactersThat936LacksBecomeTheDefaultChar) {
    // A null defaultChar means the page's own, "?". Replacement goes by character, not by unit: 한😀
    // is three units but gives two stars.
    struct Case {
        std::u16string wide;
        const char* defaultChar;
        std::string expected;
    } cases[] = {
        {u"한", nullptr, "?"},
        {u"😀", nullptr, "?"},  // a surrogate pair is one character
        {u"a😀b中", nullptr, "a?b\xD6\xD0"},
        {std::u16string(u"x") + char16_t(0xD800) + u"y", nullptr, "x?y"},
        {std::u16string(1, char16_t(0xDC00)), nullptr, "?"},
        {u"한😀", "*", "**"},
        {u"한", "\xA1\xC1", "\xA1\xC1"},  // a double-byte default char is kept whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Starts as FALSE, so TRUE afterwards must come from the call.
        BOOL usedDefault = FALSE;
        char out[16] = {};
        int n = WideCharToMultiByte(CP_936, 0, c.wide.data(), static_cast<int>(c.wide.size()), out,
                                    sizeof out, c.defaultChar, &usedDefault);
        EXPECT_EQ(std::string(out, n > 0 ? static_cast<size_t>(n) : 0), c.expected);
        EXPECT_TRUE(usedDefault);
        // The size query agrees with what is written.
        EXPECT_EQ(WideCharToMultiByte(CP_936, 0, c.wide.data(), static_cast<int>(c.wide.size()),
                                      nullptr, 0, c.defaultChar, nullptr),
                  n);
    }
    QxSetAnsiCodePage(CP_936);
    // The helper replaces in the same way: é has bytes in 936 and stays, while the pair becomes a
    // single "?".
    EXPECT_EQ(qx::WideToAnsi(u"é😀中"), "\xA8\xA6?\xD6\xD0");
}

TEST_F(Codepage, InvalidUtf8) {
    // The replacement character. A sequence that breaks off after a valid start gives one for the
    // whole piece, so E4 B8 at the end yields one. Bytes that cannot belong to a valid sequence
    // give one each: after E0 the byte 80 is not allowed, so E0 80 80 yields three.
    const char16_t R = 0xFFFD;
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"lone continuation", "\x80", {R}},
        {"byte FF", "a\xFF", {u'a', R}},
        {"overlong two-byte", "\xC0\x80", {R, R}},
        {"overlong C1", "\xC1\xBF", {R, R}},
        {"overlong three-byte", "\xE0\x80\x80", {R, R, R}},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", {R, R, R, R}},
        {"encoded surrogate", "\xED\xA0\x80", {R, R, R}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"lead F5", "\xF5\x80", {R, R}},
        {"truncated at end", "a\xE4\xB8", {u'a', R}},
        {"truncated two-byte at end", "\xC2", {R}},
        {"truncated four-byte then ASCII", "\xF0\x9F\x98x", {R, u'x'}},
        {"truncated then valid", "\xE4\xB8\xE4\xB8\xAD", {R, u'中'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qx::Utf8ToWide(c.bytes), c.expected);
        OLECHAR out[16];
        // Cleared first, so the code read below cannot be left over from an earlier call.
        SetLastError(0);
        // With this flag the same bytes fail as a whole instead of being replaced. The buffer
        // holds 16 units, more than these inputs need, so lack of room is not the cause.
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                      static_cast<int>(c.bytes.size()), out, 16),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
}

TEST_F(Codepage, UnpairedSurrogatesBecomeReplacementInUtf8) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::u16string wide;
        std::string expected;
    } cases[] = {
        {{u'a', 0xD800, u'b'}, "a" + fffd + "b"},
        {{0xDC00}, fffd},
        {{u'a', 0xD83D}, "a" + fffd},
        {{0xDE00, 0xD83D}, fffd + fffd},  // the wrong order is no pair
    };
    // A high unit followed by a low one forms a pair. Here 0xDE00 comes before 0xD83D, so each is
    // replaced alone by the three bytes of U+FFFD.
    for (const Case& c : cases)
        EXPECT_EQ(qx::WideToUtf8(c.wide), c.expected);
}

// How much a bad unit swallows depends on its second byte. 0x7F and "0" cannot be trail bytes, so
// just the lead turns into "?" and they survive. "@" can be one, so A1 40, which has no mapping,
// is consumed whole and gives a single "?".
TEST_F(Codepage, Invalid936) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"lone lead at end", "ab\x81", u"ab?"},
        {"trail 7F is no trail", "\x81\x7F", u"?\x7F"},
        {"ASCII after a lead survives", "\x81\x30", u"?0"},
        {"byte FF", "\xFFz", u"?z"},
        {"unmapped pair is one unit", "\xA1@x", u"?x"},
        {"bad unit between good ones", "\xD6\xD0\xFF\xCE\xC4", u"中?文"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qx::AnsiToWide(c.bytes, CP_936), c.expected);
        OLECHAR out[16];
        SetLastError(0);
        // The strict flag turns each of these replacements into a failure of the whole call.
        EXPECT_EQ(MultiByteToWideChar(CP_936, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                      static_cast<int>(c.bytes.size()), out, 16),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
    // A lead byte before the terminator leaves the terminator whole.
    OLECHAR out[4] = {u'x', u'x', u'x', u'x'};
    // Two units are expected, "?" and the NUL. If the lead byte took the NUL as its trail, the
    // result would have no terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_936, 0, "\x81", -1, out, 4), 2);
    EXPECT_EQ(out[0], u'?');
    EXPECT_EQ(out[1], u'\0');
}

TEST_F(Codepage, SizeSemantics) {
    for (UINT page : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(page);
        const std::string ansi = page == CP_936 ? "\xD6\xD0\xCE\xC4" : Utf8(u8"中文");
        // 中文 takes 4 bytes under 936 and 6 under UTF-8, which makes 5 and 7 with the terminator.
        const int ansiWithNul = static_cast<int>(ansi.size()) + 1;

        // -1 converts and counts the terminator; a zero size asks what is needed.
        EXPECT_EQ(MultiByteToWideChar(page, 0, ansi.c_str(), -1, nullptr, 0), 3);
        OLECHAR wide[3] = {u'x', u'x', u'x'};
        EXPECT_EQ(MultiByteToWideChar(page, 0, ansi.c_str(), -1, wide, 3), 3);
        EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"中文\0", 3));
        // With an explicit length no terminator is added or counted, so the answer is 2 where -1
        // gave 3.
        EXPECT_EQ(
            MultiByteToWideChar(page, 0, ansi.c_str(), static_cast<int>(ansi.size()), nullptr, 0),
            2);
        SetLastError(0);
        // Three units do not fit in two. The result is 0 with an error, not a count of what did
        // fit.
        EXPECT_EQ(MultiByteToWideChar(page, 0, ansi.c_str(), -1, wide, 2), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

        EXPECT_EQ(WideCharToMultiByte(page, 0, u"中文", -1, nullptr, 0, nullptr, nullptr),
                  ansiWithNul);
        std::string bytes(static_cast<size_t>(ansiWithNul), 'x');
        EXPECT_EQ(
            WideCharToMultiByte(page, 0, u"中文", -1, bytes.data(), ansiWithNul, nullptr, nullptr),
            ansiWithNul);
        EXPECT_EQ(bytes, ansi + '\0');
        // Too small by one byte, so the last character (not only the NUL) cannot fit.
        SetLastError(0);
        // That is 3 bytes of the 4 needed under 936, and 5 of 6 under UTF-8.
        EXPECT_EQ(WideCharToMultiByte(page, 0, u"中文", 2, bytes.data(),
                                      static_cast<int>(ansi.size()) - 1, nullptr, nullptr),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

        // Zero-length input fails as on Windows; so do a null source and a bad length.
        for (int length : {0, -2}) {
            // -1 is the one negative length with a meaning, "up to the terminator", so -2 is
            // refused just like 0.
            SetLastError(0);
            EXPECT_EQ(MultiByteToWideChar(page, 0, "a", length, wide, 3), 0);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            SetLastError(0);
            EXPECT_EQ(WideCharToMultiByte(page, 0, u"a", length, bytes.data(), 4, nullptr, nullptr),
                      0);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
        SetLastError(0);
        // The length is valid here, so the refusal is due to the null source alone.
        EXPECT_EQ(MultiByteToWideChar(page, 0, nullptr, -1, wide, 3), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST_F(Codepage, LongTextIsCountedAndWrittenWhole) {
    // Runs of Chinese longer than any internal chunk, so sizes add up across the pieces.
    const std::u16string wide = std::u16string(600, u'中') + u"a" + std::u16string(600, u'文');
    for (UINT page : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(page);
        // The 1200 Chinese characters take 2 or 3 bytes each and the "a" takes one: 2401 bytes
        // under 936, 3601 under UTF-8. The "a" between the runs also puts the second one at an odd
        // offset.
        const size_t expected = 1200 * (page == CP_936 ? 2 : 3) + 1;
        int bytes = WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(bytes, static_cast<int>(expected));
        std::string ansi = qx::WideToAnsi(wide, page);
        EXPECT_EQ(ansi.size(), expected);
        // Counting back must give 1201 units, the length of the text before it was encoded.
        EXPECT_EQ(
            MultiByteToWideChar(page, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0),
            static_cast<int>(wide.size()));
        EXPECT_EQ(qx::AnsiToWide(ansi, page), wide);
    }
}

// The Win32 calls report an unknown page through the last error, while the helper returns an empty
// text.
TEST_F(Codepage, UnsupportedPagesFail) {
    OLECHAR wide[4];
    char bytes[4];
    // Pages that Windows may have but that have no converter here, and numbers that are no page.
    for (UINT page : {720u, 10001u, 2u, 20873u}) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(page, 0, "a", 1, wide, 4), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(page, 0, u"a", 1, bytes, 4, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(qx::AnsiToWide("abc", 720), u"");
    // Empty input is no error for the helpers.
    SetLastError(0);
    EXPECT_EQ(qx::AnsiToWide(""), u"");
    EXPECT_EQ(qx::WideToAnsi(u""), "");
    // The Win32 calls treat a length of 0 as an invalid parameter, so the helpers must keep empty
    // input from leaving that error behind.
    EXPECT_EQ(GetLastError(), 0u);
}

// Columns stand in order of precedence: QX_ANSI_CODEPAGE, LC_ALL, LC_CTYPE, LANG. A usable forced
// page decides at once; otherwise the first locale value that is not empty does, even if it names
// no charset, as "C" shows. GBK, GB2312, GB18030 and cp936 give 936 in upper or lower case as
// listed, and the other values here give UTF-8.
TEST_F(Codepage, AnsiCodePageFromEnvironment) {
    struct Case {
        const char* forced;
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        UINT expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, CP_UTF8},
        {"936", nullptr, nullptr, "en_US.UTF-8", CP_936},
        {"65001", nullptr, nullptr, "zh_CN.GBK", CP_UTF8},
        {"1252", nullptr, nullptr, "zh_CN.GBK", CP_936},  // not a page we know: ignored
        {"", nullptr, nullptr, "zh_CN.gb2312", CP_936},
        {nullptr, nullptr, nullptr, "zh_CN.GB18030", CP_936},
        {nullptr, nullptr, "zh_CN.cp936", nullptr, CP_936},
        {nullptr, "zh_CN.gbk", nullptr, nullptr, CP_936},
        {nullptr, "", "zh_CN.GBK", "en_US.UTF-8", CP_936},  // empty values are skipped
        {nullptr, "en_US.utf8", nullptr, "zh_CN.GBK", CP_UTF8},
        {nullptr, "C", nullptr, "zh_CN.GBK", CP_UTF8},  // the first non-empty one decides
        {nullptr, nullptr, nullptr, "zh_CN.GBK@stroke", CP_936},
        {nullptr, nullptr, nullptr, "en_US.ISO-8859-1", CP_UTF8},
        {nullptr, nullptr, nullptr, "zh_CN", CP_UTF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.forced ? c.forced : "-") + " " + (c.lcAll ? c.lcAll : "-") +
                     " " + (c.lcCtype ? c.lcCtype : "-") + " " + (c.lang ? c.lang : "-"));
        // All four variables are set up for each row, so what the test run inherited cannot decide
        // the result.
        qxtest::ScopedEnv forced("QX_ANSI_CODEPAGE", c.forced);
        qxtest::ScopedEnv lcAll("LC_ALL", c.lcAll);
        qxtest::ScopedEnv lcCtype("LC_CTYPE", c.lcCtype);
        qxtest::ScopedEnv lang("LANG", c.lang);
        // Must come after the variables are in place, because this call is what makes the page
        // follow them.
        QxSetAnsiCodePage(0);
        EXPECT_EQ(GetACP(), c.expected);
    }
}

TEST_F(Codepage, OverrideWinsUntilReset) {
    qxtest::ScopedEnv forced("QX_ANSI_CODEPAGE", "65001");
    QxSetAnsiCodePage(0);
    ASSERT_EQ(GetACP(), CP_UTF8);
    QxSetAnsiCodePage(CP_936);
    // The variable still says 65001, so this page can come from the override alone.
    EXPECT_EQ(GetACP(), CP_936);
    EXPECT_EQ(qx::WideToAnsi(u"中"), "\xD6\xD0");
    {
        qxtest::ScopedEnv changed("QX_ANSI_CODEPAGE", "936");
        QxSetAnsiCodePage(CP_UTF8);
        // The environment now says 936 and the override says UTF-8, and the override wins until
        // the reset below.
        EXPECT_EQ(GetACP(), CP_UTF8);
        QxSetAnsiCodePage(0);  // reads the environment again
        EXPECT_EQ(GetACP(), CP_936);
    }
    // The inner scope has ended, so the variable is 65001 again, but the page follows it only
    // after another reset.
    QxSetAnsiCodePage(0);
    EXPECT_EQ(GetACP(), CP_UTF8);
}

// The values lie on the borders of the lead range, 0x81 to 0xFE: 0x80 and 0xFF are just outside
// it.
TEST_F(Codepage, LeadBytes) {
    struct Case {
        BYTE b;
        BOOL lead936;
    } cases[] = {{0x41, FALSE}, {0x7F, FALSE}, {0x80, FALSE}, {0x81, TRUE},
                 {0xA1, TRUE},  {0xFE, TRUE},  {0xFF, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.b));
        EXPECT_EQ(IsDBCSLeadByteEx(CP_936, c.b), c.lead936);
        // UTF-8 has multi-byte characters but no DBCS lead bytes, so the answer is FALSE for the
        // same values.
        EXPECT_FALSE(IsDBCSLeadByteEx(CP_UTF8, c.b));
        QxSetAnsiCodePage(CP_936);
        // This form, like CP_ACP in the next check, follows the current page, which is why it is
        // asked again after the switch to UTF-8.
        EXPECT_EQ(IsDBCSLeadByte(c.b), c.lead936);
        EXPECT_EQ(IsDBCSLeadByteEx(CP_ACP, c.b), c.lead936);
        QxSetAnsiCodePage(CP_UTF8);
        EXPECT_FALSE(IsDBCSLeadByte(c.b));
    }

    QxSetAnsiCodePage(CP_936);
    // Two bytes are reported when a lead byte is followed by one that can trail it; otherwise the
    // answer is 1.
    EXPECT_EQ(qx::CharBytesAt("\x96|"), 2u);
    EXPECT_EQ(qx::CharBytesAt("\x96"), 1u);   // a lead byte before the NUL stands alone
    EXPECT_EQ(qx::CharBytesAt("\x96;"), 1u);  // ";" cannot trail a lead byte
    EXPECT_EQ(qx::CharBytesAt("a\x96"), 1u);
    EXPECT_EQ(qx::CharBytesAt("\x96|", CP_UTF8), 1u);
    QxSetAnsiCodePage(CP_UTF8);
    EXPECT_EQ(qx::CharBytesAt("\x96|"), 1u);
    // An explicit page overrules the current one, here and in the opposite direction above.
    EXPECT_EQ(qx::CharBytesAt("\x96|", CP_936), 2u);
}

TEST_F(Codepage, MbsrchrStepsOverTrailBytes) {
    auto at = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
    const char* bar = "a|\x96|b";           // a|東b
    const char* path = "C:\\\xDF\\x";       // C:\運x
    const char* endsInTrail = "a\\\xDF\\";  // a\運

    QxSetAnsiCodePage(CP_936);
    // Byte 3 is also "|", but it is the second half of 東, so the last real one is at 1.
    EXPECT_EQ(_mbsrchr(at(bar), '|'), at(bar) + 1);
    EXPECT_EQ(_mbsrchr(at(path), '\\'), at(path) + 2);
    // The string ends in a backslash byte that belongs to 運. A plain strrchr would return offset 3
    // instead of 1.
    EXPECT_EQ(_mbsrchr(at(endsInTrail), '\\'), at(endsInTrail) + 1);
    EXPECT_EQ(_mbsrchr(at(bar), 'z'), nullptr);
    EXPECT_EQ(_mbsrchr(at(bar), 0), at(bar) + 5);  // the terminator, as the CRT gives it
    // A double-byte character is passed as one number, lead byte high: 0xDF5C finds DF 5C, and the
    // result points at its lead byte.
    EXPECT_EQ(_mbsrchr(at(path), 0xDF5C), at(path) + 3);
    EXPECT_EQ(_mbsrchr(nullptr, '|'), nullptr);

    // Under UTF-8 the same bytes are single bytes.
    QxSetAnsiCodePage(CP_UTF8);
    // The same search now lands on byte 3, since no byte is treated as half of a pair.
    EXPECT_EQ(_mbsrchr(at(bar), '|'), at(bar) + 3);
    EXPECT_EQ(_mbsrchr(at(endsInTrail), '\\'), at(endsInTrail) + 3);
}

// Every length across the word sizes, with one high byte at each place: the overlapping words
// and the short tails must each see it, and none may read the high byte just past the text.
TEST(IsAscii, FindsAHighByteAtEveryPlaceOfEveryLength) {
    for (size_t length = 0; length <= 24; ++length) {
        // 0x7F is the highest ASCII value, so a check with its limit set one too low would fail
        // here.
        std::string text(length, '\x7F');
        text.push_back('\x80');  // not part of the text
        EXPECT_TRUE(qx::IsAscii(text.data(), length)) << length;
        for (size_t at = 0; at < length; ++at) {
            text[at] = '\x80';
            EXPECT_FALSE(qx::IsAscii(text.data(), length)) << length << " at " << at;
            // Put back before the next place is tried, so exactly one high byte lies inside the
            // text at a time and no other can hide a missed one.
            text[at] = '\x7F';
        }
    }
}

}  // namespace
