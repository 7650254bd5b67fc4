// Encoding names and conversions: the charset table whole, the codec's paths between code
// pages, UTF-8, UTF-16 and UTF-32, and the encoding a document declares.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/xml/xml_test_util.h"
#include "xml/charset_table.h"
#include "xml/xml_codec.h"
#include "xml/xml_doc.h"

namespace {

using xmltest::CodePage;

TEST(CharsetTable, HoldsEveryNameInItsBucketAndFindsItAgain) {
    int32_t names = 0;
    size_t longest = 0;
    std::set<int32_t> pages;
    for (int32_t b = 0; b < kXmlCharsetBucketCount; ++b) {
        // A bucket is one string of entries packed end to end: two digits of name length, five of
        // code page, then the name without a terminator. By that layout utf-8 is stored as
        // 0565001utf-8, and the next entry starts 7 + 5 = 12 bytes on. An empty bucket is an empty
        // string and is skipped.
        for (const char* e = kXmlCharsetBuckets[b]; *e != 0;) {
            const auto length = static_cast<size_t>((e[0] - '0') * 10 + (e[1] - '0'));
            // Pages are padded to five digits with zeros; stoi reads them in base 10, so a leading
            // zero does not turn the number octal.
            const int32_t page = std::stoi(std::string(e + 2, 5));
            const std::string name(e + 7, length);
            // A name in the wrong bucket would sit in the table without being reachable through
            // its hash.
            EXPECT_EQ(XmlDoc::NameHash(name.c_str(), kXmlCharsetBucketCount), b) << name;
            for (char c : name)
                EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
            EXPECT_EQ(XmlCodec::CodePageOf(name.c_str()), page) << name;
            ++names;
            longest = std::max(longest, length);
            pages.insert(page);
            e += 7 + length;
        }
    }
    // These totals notice a lost or doubled entry that the checks on single names cannot see, so
    // they have to change together with the table. The length field has two digits, which limits a
    // name to 99 bytes.
    EXPECT_EQ(names, 254);
    EXPECT_EQ(pages.size(), 116u);
    EXPECT_EQ(longest, 45u);
}

TEST(CodePageOf, NamesInAnyCaseAndWhatIsNoName) {
    struct Case {
        std::string name;
        int32_t page;
    };
    const Case cases[] = {
        {"utf-8", 65001},
        {"UTF-8", 65001},
        {"Utf-8", 65001},
        {"gbk", 936},
        {"GB2312", 936},
        {"437", 437},
        {"Shift_JIS", 932},
        {"ISO_8859-1:1987", 28591},
        {"_iso-2022-jp$sio", 50222},
        {"extended_unix_code_packed_format_for_japanese", 51932},
        {"UTF-32BE", 65005},
        {"UTF-32", 65005},
        {"utf-32", -1},  // only "UTF-32" with its case stands for 65005
        {"", 0},
        {"no-such-charset", -1},
        {"utf-8 ", -1},
        {std::string(99, 'a'), -1},
        {"utf-8" + std::string(95, ' '), -1},  // 100 bytes
    };
    // The results fall into three kinds: a page number, 0 for the empty name and -1 for an unknown
    // one. Blanks are not trimmed, and names far longer than any entry, here 99 and 100 bytes,
    // have to fail cleanly as unknown.
    for (const Case& c : cases)
        EXPECT_EQ(XmlCodec::CodePageOf(c.name.c_str()), c.page) << c.name;
    EXPECT_EQ(XmlCodec::CodePageOf(nullptr), 0);
}

TEST(CanConvert, NeedsTwoKnownPagesThatDiffer) {
    {
        // An empty name stands for the ANSI code page, which the scope sets to 936 until the block
        // ends. That is the page of gbk too, so there is nothing to convert.
        CodePage scope(CP_936);
        EXPECT_FALSE(XmlCodec::CanConvert("", "gbk"));
        EXPECT_TRUE(XmlCodec::CanConvert("", "utf-8"));
    }
    {
        CodePage scope(CP_UTF8);
        EXPECT_TRUE(XmlCodec::CanConvert("", "gbk"));
        EXPECT_FALSE(XmlCodec::CanConvert("UTF-8", ""));
    }
    EXPECT_FALSE(XmlCodec::CanConvert("no-such", "utf-8"));
    // Lower-case utf-32 is an unknown name, so this fails for the missing page and not for the
    // pair.
    EXPECT_FALSE(XmlCodec::CanConvert("utf-8", "utf-32"));
    EXPECT_TRUE(XmlCodec::CanConvert("shift_jis", "big5"));
}

// Measured, then converted into the room the path needs.
template <class Unit>
std::vector<Unit> Convert(const char* to, const char* from, const void* source, int32_t length,
                          int32_t* lost = nullptr) {
    // The source length counts units of the source: bytes for a code page, 16-bit units for
    // UTF-16, 32-bit units for UTF-32. A call without a buffer returns the size in target units
    // and stores it in count.
    XmlConverter c;
    c.to = to;
    c.from = from;
    c.source = source;
    c.sourceLength = length;
    const int32_t n = XmlCodec::Convert(c, nullptr);
    EXPECT_EQ(c.count, n);
    // The spare unit keeps the buffer pointer usable when the result is empty; the resize below
    // drops it again.
    std::vector<Unit> out(static_cast<size_t>(n) + 1);
    c.count = n;
    EXPECT_EQ(XmlCodec::Convert(c, out.data()), n);
    out.resize(static_cast<size_t>(n));
    if (lost != nullptr) *lost = c.lost;
    return out;
}

std::string Bytes(const std::vector<char>& v) {
    return std::string(v.begin(), v.end());
}

TEST(Convert, EveryPathBetweenCodePagesUtf16AndUtf32) {
    // One character of each width: a takes one byte in both encodings, the second takes three in
    // UTF-8 and two in gbk, the euro sign three and one. That gives the lengths 3, 7 and 4 passed
    // below.
    const std::u16string wide = u"a中€";
    const std::string utf8 = "a\xE4\xB8\xAD\xE2\x82\xAC";
    const std::string gbk = "a\xD6\xD0\x80";
    const std::vector<uint32_t> utf32 = {'a', 0x4E2D, 0x20AC};
    EXPECT_EQ(Bytes(Convert<char>("gbk", "utf-16", wide.data(), 3)), gbk);
    EXPECT_EQ(Bytes(Convert<char>("utf-8", "unicode", wide.data(), 3)), utf8);
    EXPECT_EQ(Convert<char16_t>("utf-16", "gbk", gbk.data(), 4),
              std::vector<char16_t>(wide.begin(), wide.end()));
    EXPECT_EQ(Bytes(Convert<char>("gbk", "utf-8", utf8.data(), 7)), gbk);
    // Neither side is Unicode here, yet the character must arrive as its own Shift_JIS bytes and
    // not as the bytes of the source.
    EXPECT_EQ(Bytes(Convert<char>("shift_jis", "gbk", "\xD6\xD0", 2)), "\x92\x86");
    EXPECT_EQ(Convert<uint32_t>("UTF-32", "utf-8", utf8.data(), 7), utf32);
    EXPECT_EQ(Convert<uint32_t>("UTF-32LE", "utf-16", wide.data(), 3), utf32);
    EXPECT_EQ(Bytes(Convert<char>("utf-8", "UTF-32", utf32.data(), 3)), utf8);
    EXPECT_EQ(Convert<char16_t>("unicode", "UTF-32", utf32.data(), 3),
              std::vector<char16_t>(wide.begin(), wide.end()));
    // UTF-32 to or from any other page gives nothing.
    EXPECT_TRUE(Convert<char>("gbk", "UTF-32", utf32.data(), 3).empty());
    // An unknown name stands for the ANSI code page.
    CodePage scope(CP_936);
    EXPECT_EQ(Bytes(Convert<char>("no-such", "utf-8", utf8.data(), 7)), gbk);
}

TEST(Convert, ReportsLostCharactersWhereThePageTakesTheFlag) {
    int32_t lost = 0;
    const std::u16string thai = u"aก";
    EXPECT_EQ(Bytes(Convert<char>("gbk", "utf-16", thai.data(), 2, &lost)), "a?");
    EXPECT_EQ(lost, 1);
    // The same variable held 1 from the call before, so the 0 has to come from this conversion.
    EXPECT_EQ(Bytes(Convert<char>("gbk", "utf-16", u"ab", 2, &lost)), "ab");
    EXPECT_EQ(lost, 0);
    // ISO-2022-JP takes no such flag: the conversion still happens, with its "?".
    EXPECT_EQ(Bytes(Convert<char>("iso-2022-jp", "utf-16", thai.data(), 2, &lost)), "a?");
    // The result carries its own escape sequences: one switches to the two-byte set, two bytes
    // give the character, and another switches back to ASCII.
    EXPECT_EQ(Bytes(Convert<char>("iso-2022-jp", "gbk", "\xD6\xD0", 2, &lost)), "\x1B$BCf\x1B(B");
}

TEST(Utf8AndAnsi, BothCodePages) {
    for (UINT page : {CP_936, CP_UTF8}) {
        CodePage scope(page);
        const std::string chinese =
            page == CP_936 ? "\xD6\xD0\xCE\xC4" : "\xE4\xB8\xAD\xE6\x96\x87";
        // The start value is neither 0 nor 1, so the check below proves that the count is written
        // even when no character is lost.
        int32_t lost = 7;
        EXPECT_EQ(XmlDoc::Utf8ToAnsi("\xE4\xB8\xAD\xE6\x96\x87", &lost), chinese) << page;
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(XmlDoc::AnsiToUtf8(chinese.c_str()), "\xE4\xB8\xAD\xE6\x96\x87") << page;
        // The Thai letter has no place in 936 and becomes one question mark with a count of 1;
        // under UTF-8 its three bytes pass through.
        EXPECT_EQ(XmlDoc::Utf8ToAnsi("\xE0\xB8\x81", &lost), page == CP_936 ? "?" : "\xE0\xB8\x81");
        EXPECT_EQ(lost, page == CP_936 ? 1 : 0);
        EXPECT_EQ(XmlDoc::Utf8ToAnsi("", &lost), "");
        EXPECT_EQ(lost, 0);
    }
    // Bytes that are no UTF-8 grow into replacement characters under UTF-8: measured, not cut.
    CodePage scope(CP_UTF8);
    // Each invalid byte becomes a three-byte replacement character, so 2 bytes of input give 6 of
    // output. A null pointer for the count is accepted.
    EXPECT_EQ(XmlDoc::Utf8ToAnsi("\xFF\xFF", nullptr), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(SniffEncoding, TheDeclarationOrTheMetaCharsetOfTheHead) {
    struct Case {
        const char* text;
        const char* encoding;
    };
    // The name comes back as it is written, without a change of case. An XML declaration counts
    // only before the first tag, and a meta element only inside the head and only if its
    // http-equiv is content-type; the meta with just a name is passed over.
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"GBK\"?><r/>", "GBK"},
        {"\r\n<?XML ENCODING='utf-8' version='1.0'?>", "utf-8"},
        {"<?xml version=\"1.0\"?><r/>", ""},
        {"<?pi x?><?xml encoding=\"big5\"?>", "big5"},
        {"<r/><?xml encoding=\"big5\"?>", ""},  // after a tag
        {"<!DOCTYPE html><html><head><meta http-equiv=\"content-type\" "
         "content=\"text/html; charset=gb2312\"></head></html>",
         "gb2312"},
        {"<HTML><HEAD><META NAME=x><META HTTP-EQUIV=Content-Type "
         "CONTENT='text/html;CHARSET=koi8-r'>",
         "koi8-r"},
        {"<html><head><meta http-equiv=\"Content-Type\"></head>", ""},
        {"<html><head></head><body><meta http-equiv=\"Content-Type\" "
         "content=\"text/html; charset=gb2312\">",
         ""},
        {"<body><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", ""},
        {"<?xml encoding=\"gbk", ""},  // cut off
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XmlDoc::SniffEncoding(c.text), c.encoding) << c.text;
    EXPECT_EQ(XmlDoc::SniffEncoding(nullptr), "");
}

}  // namespace
