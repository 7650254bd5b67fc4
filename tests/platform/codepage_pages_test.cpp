// The Windows code pages besides the ANSI ones: single-byte, double-byte, EBCDIC and stateful
// pages through iconv, with Windows' sizes, default characters and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/win32/errors.h"

namespace {

std::string Encode(UINT page, const std::u16string& wide, BOOL* usedDefault = nullptr,
                   const char* defaultChar = nullptr) {
    const int n = WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                      0, defaultChar, usedDefault);
    std::string out(static_cast<size_t>(n), '\0');
    const int written = WideCharToMultiByte(page, 0, wide.data(), static_cast<int>(wide.size()),
                                            out.data(), n, defaultChar, usedDefault);
    EXPECT_EQ(written, n) << "page " << page;
    return out;
}

std::u16string Decode(UINT page, const std::string& bytes, DWORD flags = 0) {
    const int n =
        MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    EXPECT_EQ(MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()),
                                  out.data(), n),
              n);
    return out;
}

TEST(CodePages, ConvertBothWaysWithTheBytesWindowsWrites) {
    struct Case {
        UINT page;
        std::u16string wide;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {1252, u"café €", "caf\xE9 \x80"},
        {437, u"é│", "\x82\xB3"},
        {10000, u"é", "\x8E"},
        {20866, u"Я", "\xF1"},
        {28605, u"€", "\xA4"},
        {37, u"A1 ?", "\xC1\xF1\x40\x6F"},
        // Double-byte pages: a trail byte can be "\" (5C) or "|" (7C) and stays part of it.
        {932, u"日本ソ表", "\x93\xFA\x96\x7B\x83\x5C\x95\x5C"},
        {932, u"ｱ", "\xB1"},  // half-width katakana: one byte
        {949, u"한", "\xC7\xD1"},
        {950, u"中功", "\xA4\xA4\xA5\x5C"},
        {51932, u"日", "\xC6\xFC"},
        // Stateful pages shift in and back out within the one text.
        {50220, u"a日本b", "a\x1B$BF|K\\\x1B(Bb"},
        {65000, u"£1", "+AKM-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.page, c.wide), c.bytes) << "page " << c.page;
        EXPECT_EQ(Decode(c.page, c.bytes), c.wide) << "page " << c.page;
        EXPECT_EQ(qx::WideToAnsi(c.wide, c.page), c.bytes) << "page " << c.page;
        EXPECT_EQ(qx::AnsiToWide(c.bytes, c.page), c.wide) << "page " << c.page;
    }
}

TEST(CodePages, MissingCharactersTakeTheDefaultCharacterAndSaySo) {
    BOOL used = TRUE;
    EXPECT_EQ(Encode(1252, u"a", &used), "a");
    EXPECT_FALSE(used);
    EXPECT_EQ(Encode(1252, u"a中b", &used), "a?b");
    EXPECT_TRUE(used);
    used = FALSE;
    EXPECT_EQ(Encode(1252, u"中", &used, "*"), "*");
    EXPECT_TRUE(used);
    // A pair is one character; EBCDIC's own default character is its "?", 0x6F.
    EXPECT_EQ(Encode(37, u"A\U0001F600", &used), "\xC1\x6F");
    // A double-byte page takes a double-byte default character whole.
    EXPECT_EQ(Encode(932, u"€", &used, "\x81\x48"), "\x81\x48");
}

TEST(CodePages, StatefulPagesRefuseADefaultCharacterAndFlags) {
    char out[16];
    BOOL used = FALSE;
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(50220, 0, u"a", 1, out, sizeof out, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WideCharToMultiByte(65000, 0, u"a", 1, out, sizeof out, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WideCharToMultiByte(50220, WC_NO_BEST_FIT_CHARS, u"a", 1, out, sizeof out, nullptr,
                                  nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    OLECHAR wide[4];
    EXPECT_EQ(MultiByteToWideChar(50220, MB_ERR_INVALID_CHARS, "a", 1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    // Without them, a character the page lacks becomes "?" written outside the shift.
    EXPECT_EQ(Encode(50220, u"日€"), "\x1B$BF|\x1B(B?");
}

TEST(CodePages, SizesAndBadBytesAreAsOnWindows) {
    char small[3];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"日本", 2, small, sizeof small, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A lead byte cut off by the end, or before a byte that cannot trail it.
    EXPECT_EQ(Decode(932, "a\x93"), u"a?");
    EXPECT_EQ(Decode(932, "\x93<"), u"?<");
    OLECHAR wide[4];
    EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "a\x93", 2, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePages, LeadBytesByPage) {
    EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x81));
    EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xA1));  // half-width katakana
    EXPECT_TRUE(IsDBCSLeadByteEx(949, 0xC7));
    EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x81));
    SetLastError(0);
    EXPECT_FALSE(IsDBCSLeadByteEx(720, 0x81));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(qx::CharBytesAt("\x83\x5C", 932), 2u);
    EXPECT_EQ(qx::CharBytesAt("\x83\x5C", 1252), 1u);
}

TEST(CodePages, ManyPagesInOneThreadKeepTheirOwnConversions) {
    // More pages than a thread keeps descriptors for, twice over: each call starts from the
    // page's initial state and gives the same bytes.
    const UINT pages[] = {1250, 1251, 1252, 1253, 1254, 437, 850, 866, 932, 949, 50220, 65000};
    for (int round = 0; round < 2; ++round)
        for (UINT page : pages) {
            EXPECT_EQ(Encode(page, u"ab"), "ab") << "page " << page;
            EXPECT_EQ(Decode(page, "ab"), u"ab") << "page " << page;
        }
    EXPECT_EQ(Encode(50220, u"日"), "\x1B$BF|\x1B(B");
    EXPECT_EQ(Encode(50220, u"日"), "\x1B$BF|\x1B(B");
}

}  // namespace
