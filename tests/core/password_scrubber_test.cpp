/*
 * Checks that ScrubPasswords drops the values of password items from a connection string and
 * leaves the rest unchanged, in its narrow and its wide form. Tables pair an input with its exact
 * output, and most narrow checks run under both 936 and UTF-8, because the narrow form has to step
 * by whole characters of the active code page. That page is process-wide: tests set it before
 * converting text, and the fixture resets it. The last test combines keys, quotings and positions
 * instead of listing them.
 */
#include "core/log/password_scrubber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage/codepage.h"

namespace {

// The views point at string literals, which live as long as the program, so nothing here owns
// memory.
struct Case {
    const char* what;
    std::string_view input;
    std::string_view expected;
};

// A value ends at the first ';' outside quotes or braces, and a doubled closing mark stays inside.
// In PWD={p}};d0ntL3ak};UID=u the "}}" is a literal brace, so the value runs to the later '}' and
// PWD=;UID=u remains. A value never closed runs to the end of the text, taking later items with it
// rather than leaving part of a password. Spaces before '=' are kept, those around the value go. A
// quoted or braced value that is itself a connection string is scrubbed inside, with its outer
// marks kept.
const Case kAsciiCases[] = {
    {"plain", "Provider=X;Password=hunter2;User ID=u", "Provider=X;Password=;User ID=u"},
    {"double quotes hold ';'", "Provider=X;Password=\"a;Tr0ub4dor\";User ID=u",
     "Provider=X;Password=;User ID=u"},
    {"doubled single quote", "Pwd='it''s;c0rrect';DSN=d", "Pwd=;DSN=d"},
    {"doubled double quote", "Pwd=\"q\"\";c0rrect\";DSN=d", "Pwd=;DSN=d"},
    {"braces with }}", "DSN=d;PWD={p}};d0ntL3ak};UID=u", "DSN=d;PWD=;UID=u"},
    {"case and spaces around key", "  pAsSwOrD  = xyzzy ; UID=u", "  pAsSwOrD  =; UID=u"},
    {"space before quote", "Password= 'a;plugh' ;UID=u", "Password=;UID=u"},
    {"text after closing quote", "Password=\"a\" plugh;UID=u", "Password=;UID=u"},
    {"quote inside plain value", "PWD=ab'hunter2;d=e", "PWD=;d=e"},
    {"'=' inside value", "Password=a=hunter2;X=1", "Password=;X=1"},
    {"ends in Password",
     "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=n3wpw1;"
     "Jet OLEDB:New Database Password='n3wpw;2'",
     "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=;"
     "Jet OLEDB:New Database Password="},
    {"key twice", "Password=tw1ce;Server=s;PASSWORD=tw1ce2;", "Password=;Server=s;PASSWORD=;"},
    {"unterminated double quote", "Server=s;Password=\"0pen;User ID=u;Port=1",
     "Server=s;Password="},
    {"unterminated brace", "PWD={br4ce;UID=u", "PWD="},
    {"unterminated after doubled close", "PWD={br4ce}};UID=u", "PWD="},
    {"last item, no ';'", "UID=u;Pwd=l4st", "UID=u;Pwd="},
    {"key without '='", "Server=s;Integrated Security;Password=l4st",
     "Server=s;Integrated Security;Password="},
    {"nested connection string",
     "Provider=MSDASQL;Extended Properties=\"DSN=d;PWD={x\"\"n3sted};UID=u\"",
     "Provider=MSDASQL;Extended Properties=\"DSN=d;PWD=;UID=u\""},
    {"nested in braces", "Opts={a=1;Password='n3sted}}'};b=2", "Opts={a=1;Password=};b=2"},
    {"other values kept byte for byte",
     " Data Source = 'C:\\a;b=c''d' ;Driver={My}}Drv};Name=\"x;y\";Mode = Read ;",
     " Data Source = 'C:\\a;b=c''d' ;Driver={My}}Drv};Name=\"x;y\";Mode = Read ;"},
    {"look-alike keys kept", "PasswordHint=h;Pwd2=x;UserPwd=y;Password Age=3",
     "PasswordHint=h;Pwd2=x;UserPwd=y;Password Age=3"},
    {"empty text", "", ""},
    {"only separators", ";;", ";;"},
    {"empty key and value", "=x;Password=", "=x;Password="},
};

// Kept as UTF-16 because the narrow bytes depend on the code page; the test derives them for each
// page.
struct WideCase {
    const char* what;
    std::u16string_view input;
    std::u16string_view expected;
};

// 東 is 96 7C under 936 and 亇 is 81 7D: its trail byte is '}'.
const WideCase kChineseCases[] = {
    {"password holds 東", u"Password=東hunter2東;UID=東", u"Password=;UID=東"},
    {"trail '}' does not close braces", u"PWD={a亇;UID=d0ntL3ak}", u"PWD="},
    {"trail '}' then real close", u"UID={亇};Password=plugh", u"UID={亇};Password="},
    {"braced password of 東 and 亇", u"Server=東亇;Password={東亇}}xyzzy};UID=u",
     u"Server=東亇;Password=;UID=u"},
    {"quoted non-password kept", u"Name='東;亇''';Pwd=\"亇c0rrect\"", u"Name='東;亇''';Pwd="},
};

class PasswordScrubber : public ::testing::Test {
  protected:
    // The code page outlives the test, so it is reset even when a check fails.
    void TearDown() override { QxSetAnsiCodePage(0); }
};

TEST_F(PasswordScrubber, AsciiTableNarrowAndWide) {
    for (UINT codePage : {CP_936, CP_UTF8}) {
        QxSetAnsiCodePage(codePage);
        for (const Case& c : kAsciiCases) {
            EXPECT_EQ(ScrubPasswords(c.input), c.expected) << c.what << " @" << codePage;
            // ASCII bytes are the same in both code pages, so one table serves the narrow and the
            // wide form.
            EXPECT_EQ(ScrubPasswords(qx::Utf8ToWide(c.input)), qx::Utf8ToWide(c.expected))
                << c.what << " (wide)";
        }
    }
}

TEST_F(PasswordScrubber, ChineseTableStepsByCharacter) {
    for (UINT codePage : {CP_936, CP_UTF8}) {
        QxSetAnsiCodePage(codePage);
        for (const WideCase& c : kChineseCases) {
            const std::string input = qx::WideToAnsi(c.input);
            // If a character had no encoding in this page, the input would no longer be the case
            // described, so the test stops here.
            ASSERT_EQ(qx::AnsiToWide(input), c.input) << c.what;  // round-trips in this page
            EXPECT_EQ(ScrubPasswords(input), qx::WideToAnsi(c.expected))
                << c.what << " @" << codePage;
            EXPECT_EQ(ScrubPasswords(c.input), c.expected) << c.what << " (wide)";
        }
    }
    // The loop ended on UTF-8. This pins what the table relies on: under 936 the second byte of 亇
    // equals '}'. A scan by bytes would close {a亇;UID=d0ntL3ak} at that byte and leave
    // ";UID=d0ntL3ak}" in the output.
    QxSetAnsiCodePage(CP_936);
    EXPECT_EQ(qx::WideToAnsi(u"亇"), "\x81}");
}

TEST_F(PasswordScrubber, LeadByteCutByTheEnd) {
    QxSetAnsiCodePage(CP_936);
    // Takes only the first of the two bytes, 0x96, so the text ends in the middle of a character.
    const std::string lead = qx::WideToAnsi(u"東").substr(0, 1);
    // Inside a password the half character goes with the value; in the unclosed UID item below it
    // is kept as it stands.
    EXPECT_EQ(ScrubPasswords("Password=ab" + lead), "Password=");
    EXPECT_EQ(ScrubPasswords("UID={" + lead), "UID={" + lead);
    // ';' cannot trail, so it still ends the item, as the conversion to UTF-16 sees it.
    EXPECT_EQ(ScrubPasswords("UID=" + lead + ";Pwd=hunter2"), "UID=" + lead + ";Pwd=");
}

TEST_F(PasswordScrubber, WideSurrogatesPassThrough) {
    // The emoji takes two UTF-16 units, neither of which equals a delimiter, so it may stand in
    // kept and in dropped values.
    EXPECT_EQ(ScrubPasswords(u"Name={😀};Password='😀hunter2'"), u"Name={😀};Password=");
}

// Every password key, in every quoting, at every place of the text, beside Chinese items:
// only the value goes, and the items around it stay byte for byte.
TEST_F(PasswordScrubber, EveryKeyQuotingAndPlaceDropsOnlyTheValue) {
    const std::u16string keys[] = {
        u"Password", u"PWD", u"pwd", u" Pwd ", u"Jet OLEDB:Database Password", u"New Password"};
    // In the quoted and braced forms the secret follows a ';', so a scan that stopped at the first
    // ';' would leave it visible. The spaces around the quoted 東 belong to the value and go with
    // it.
    const std::u16string values[] = {
        u"s3cr3t",         u"'a;s3cr3t'",       u"\"a;s3cr3t\"",  u"{a;s3cr3t}",  u"{a}};s3cr3t}",
        u"'it''s;s3cr3t'", u"\"q\"\";s3cr3t\"", u" '東;s3cr3t' ", u"{亇;s3cr3t}", u"東s3cr3t亇",
    };
    struct Place {
        std::u16string before, after;
    };
    // Puts the item alone, first, in the middle and last; only the text between its '=' and the
    // following ';' or the end may change.
    const Place places[] = {
        {u"", u""},
        {u"", u";UID=u"},
        {u"Server=東亇;", u";UID={亇}"},
        {u"DSN='d;x';", u""},
    };
    for (UINT codePage : {CP_936, CP_UTF8}) {
        QxSetAnsiCodePage(codePage);
        // 6 keys, 10 values and 4 places make 240 texts per code page, each checked wide and
        // narrow.
        for (const std::u16string& key : keys)
            for (const std::u16string& value : values)
                for (const Place& place : places) {
                    const std::u16string input = place.before + key + u"=" + value + place.after;
                    const std::u16string expected = place.before + key + u"=" + place.after;
                    // Converted to UTF-8 whatever the active page is, so a failure message names
                    // the input the same way in both rounds.
                    SCOPED_TRACE(qx::WideToUtf8(input) + " @" + std::to_string(codePage));
                    EXPECT_EQ(ScrubPasswords(input), expected);
                    EXPECT_EQ(ScrubPasswords(qx::WideToAnsi(input)), qx::WideToAnsi(expected));
                }
    }
}

}  // namespace
