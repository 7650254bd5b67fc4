// Escaping and unescaping of markup characters and references under both ANSI code pages,
// the entity table, and the UTF-8 and UTF-16 coders with their stop and size rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xml/xml_test_util.h"
#include "xml/entity_table.h"
#include "xml/xml_doc.h"

namespace {

using xmltest::CodePage;

TEST(EncodeEntities, EscapesMarkupAndWithFlagsQuotesOrKeepsReferences) {
    const char* text = "<a & 'b' \"c\">";
    EXPECT_EQ(XmlDoc::EncodeEntities(text, 0), "&lt;a &amp; 'b' \"c\"&gt;");
    EXPECT_EQ(XmlDoc::EncodeEntities(text, XmlEditFlag::EscapeQuotes),
              "&lt;a &amp; &apos;b&apos; &quot;c&quot;&gt;");
    // References stay with KeepRefs; a '&' before a blank or a reference cut by the end of
    // the text before its ';' is escaped.
    EXPECT_EQ(XmlDoc::EncodeEntities("&amp; &#60; &x-y.z:_1; & x &amp", XmlEditFlag::KeepRefs),
              "&amp; &#60; &x-y.z:_1; &amp; x &amp;amp");
    EXPECT_EQ(XmlDoc::EncodeEntities("&amp;", 0), "&amp;amp;");
    EXPECT_EQ(XmlDoc::EncodeEntities("&1;", XmlEditFlag::KeepRefs), "&amp;1;");
    EXPECT_EQ(XmlDoc::EncodeEntities(nullptr, 0), "");
}

TEST(EncodeEntities, CopiesDoubleByteCharactersWhole) {
    // A reference whose name holds a Chinese character stays whole with KeepRefs.
    for (UINT codePage : {CP_936, CP_UTF8}) {
        const CodePage page(codePage);
        EXPECT_EQ(XmlDoc::EncodeEntities("&\xB1\xED;<\x96\x7C&\x81", XmlEditFlag::KeepRefs),
                  "&\xB1\xED;&lt;\x96\x7C&amp;\x81")
            << codePage;
    }
}

struct DecodeCase {
    const char* text;
    const char* under936;
    const char* under65001;
};

class DecodeEntities : public testing::TestWithParam<UINT> {};

TEST_P(DecodeEntities, DecodesWhatTheCodePageHasAndLeavesTheRestAsText) {
    const CodePage page(GetParam());
    const bool gbk = GetParam() == CP_936;
    const std::vector<DecodeCase> cases = {
        {"&lt;|&#60;|&#x3C;|&#X3c;", "<|<|<|<", "<|<|<|<"},
        {"&amp;&gt;&quot;&apos;", "&>\"'", "&>\"'"},
        // Small and capital e with acute: GBK has only the small one.
        {"&eacute;", "\xA8\xA6", "\xC3\xA9"},
        {"&Eacute;", "&Eacute;", "\xC3\x89"},
        {"&#x4E2D;", "\xD6\xD0", "\xE4\xB8\xAD"},
        {"&#x0E01;", "&#x0E01;", "\xE0\xB8\x81"},  // Thai: not in GBK
        // No reference: capitals of a name, 0, unknown names, over 9 characters, no ';'.
        {"&AMP;|&#0;|&nosuch;|&#00000060;|&#0000060;", "&AMP;|&#0;|&nosuch;|&#00000060;|<",
         "&AMP;|&#0;|&nosuch;|&#00000060;|<"},
        {"& amp;|&lt|a&", "& amp;|&lt|a&", "& amp;|&lt|a&"},
        // Surrogates and values past U+10FFFF are no characters.
        {"&#xD800;|&#x110000;", "&#xD800;|&#x110000;", "&#xD800;|&#x110000;"},
        // Digits up to the first that is no digit of the base.
        {"&#60x;|&#x3Cg;", "<|<", "<|<"},
        // Bytes of a double-byte character are copied whole, never read as a '&'.
        {"\xB1\xED&lt;", "\xB1\xED<", "\xB1\xED<"},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(XmlDoc::DecodeEntities(c.text, -1), gbk ? c.under936 : c.under65001) << c.text;
    EXPECT_EQ(XmlDoc::DecodeEntities("&lt;&gt;", 4), "<");
    EXPECT_EQ(XmlDoc::DecodeEntities("&lt;&gt;", 3), "&lt");
    EXPECT_EQ(XmlDoc::DecodeEntities(nullptr, -1), "");
}

INSTANTIATE_TEST_SUITE_P(CodePages, DecodeEntities, testing::Values(CP_936, CP_UTF8),
                         [](const auto& info) { return "cp" + std::to_string(info.param); });

TEST(EntityTable, HoldsTheHtmlNamesEachInItsBucket) {
    const CodePage page(CP_UTF8);
    int names = 0;
    for (int32_t b = 0; b < kXmlEntityBucketCount; ++b) {
        for (const char* e = kXmlEntityBuckets[b]; *e != 0;) {
            const int length = e[0] - '0';
            const int codePoint = std::stoi(std::string(e + 1, 4));
            const std::string name(e + 5, static_cast<size_t>(length));
            std::string lower = name;
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(XmlDoc::NameHash(lower.c_str(), kXmlEntityBucketCount), b) << name;
            EXPECT_LE(length, 8);
            // Every name decodes to its code point.
            char utf8[5] = {};
            int32_t n = 0;
            XmlDoc::EncodeUtf8Char(codePoint, utf8, n);
            EXPECT_EQ(XmlDoc::DecodeEntities(("&" + name + ";").c_str(), -1), std::string(utf8, n))
                << name;
            ++names;
            e += 5 + length;
        }
    }
    EXPECT_EQ(names, 253);
    for (const auto& [ref, utf8] :
         std::vector<std::pair<const char*, const char*>>{{"&nbsp;", "\xC2\xA0"},
                                                          {"&euro;", "\xE2\x82\xAC"},
                                                          {"&thetasym;", "\xCF\x91"},
                                                          {"&OElig;", "\xC5\x92"},
                                                          {"&yuml;", "\xC3\xBF"},
                                                          {"&Yuml;", "\xC5\xB8"},
                                                          {"&diams;", "\xE2\x99\xA6"},
                                                          {"&apos;", "'"}})
        EXPECT_EQ(XmlDoc::DecodeEntities(ref, -1), utf8) << ref;
}

TEST(Utf8, ValidityAndSingleCharacters) {
    int32_t nonAscii = -1;
    EXPECT_TRUE(XmlDoc::IsValidUtf8("plain", 5, &nonAscii));
    EXPECT_EQ(nonAscii, 0);
    EXPECT_TRUE(XmlDoc::IsValidUtf8("\xC3\xA9t\xE2\x82\xAC", 6, &nonAscii));
    EXPECT_EQ(nonAscii, 2);
    EXPECT_FALSE(XmlDoc::IsValidUtf8("\xC3\xA9", 1, &nonAscii));  // cut by the length
    EXPECT_FALSE(XmlDoc::IsValidUtf8("a\xE2\x82", 3, nullptr));
    EXPECT_FALSE(XmlDoc::IsValidUtf8("\xF8\x80", 2, nullptr));
    EXPECT_TRUE(XmlDoc::IsValidUtf8("ok\0\xFF", 4, nullptr));  // the NUL ends the walk

    struct Case {
        const char* bytes;
        int length;
        int32_t codePoint;
        int consumed;
    };
    for (const Case& c : std::vector<Case>{{"A", 1, 'A', 1},
                                           {"\xC3\xA9", 2, 0xE9, 2},
                                           {"\xE2\x82\xAC", 3, 0x20AC, 3},
                                           {"\xF0\x9F\x98\x80", 4, 0x1F600, 4},
                                           {"\xC0\x80", 2, 0, 2},  // overlong, taken as it decodes
                                           {"\x80\x80", 2, 0, 2},  // 0x80 read by its bits
                                           {"\xC3"
                                            "A",
                                            2, -1, 1},              // stays on the wrong byte
                                           {"\xE2\x82", 2, -1, 2},  // stays at the end
                                           {"\xF8\x80", 2, -1, 1}}) {
        const char* p = c.bytes;
        EXPECT_EQ(XmlDoc::DecodeUtf8Char(p, c.bytes + c.length), c.codePoint) << c.bytes;
        EXPECT_EQ(p - c.bytes, c.consumed) << c.bytes;
    }

    char buffer[8] = {'x', 0, 0, 0, 0, 0, 0, 0};
    int32_t count = 1;
    XmlDoc::EncodeUtf8Char(0x20AC, buffer, count);  // written after what is there
    EXPECT_EQ(std::string(buffer, count), "x\xE2\x82\xAC");
    count = 0;
    XmlDoc::EncodeUtf8Char(0x1F600, nullptr, count);
    EXPECT_EQ(count, 4);
}

TEST(Utf16, SurrogatePairsBothWays) {
    uint16_t units[4] = {};
    int32_t count = 0;
    XmlDoc::EncodeUtf16Char(0x1F600, units, count);
    XmlDoc::EncodeUtf16Char(0x41, units, count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(units[0], 0xD83D);
    EXPECT_EQ(units[1], 0xDE00);
    EXPECT_EQ(units[2], 0x41);
    const uint16_t* p = units;
    EXPECT_EQ(XmlDoc::DecodeUtf16Char(p, units + 3), 0x1F600);
    EXPECT_EQ(p, units + 2);
    const uint16_t cut[] = {0xD83D, 0};
    p = cut;
    EXPECT_EQ(XmlDoc::DecodeUtf16Char(p, cut + 2), -1);
    EXPECT_EQ(p, cut + 1);
}

TEST(Utf16ToUtf8, StopsBeforeACharacterThatWouldPassTheCapacity) {
    const uint16_t euros[] = {0x20AC, 0x20AC, 0};
    char out[8];
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(XmlDoc::Utf16ToUtf8(out, euros, 5), 3);
    EXPECT_EQ(std::string(out, 5), "\xE2\x82\xAC##");  // no terminator after a stop
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(XmlDoc::Utf16ToUtf8(out, euros, 7), 6);
    EXPECT_EQ(std::string(out, 8), std::string("\xE2\x82\xAC\xE2\x82\xAC\0#", 8));
    EXPECT_EQ(XmlDoc::Utf16ToUtf8(nullptr, euros, 0), 6);
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(XmlDoc::Utf16ToUtf8(out, euros, 6), 6);  // exactly full: no room for the 0
    EXPECT_EQ(out[6], '#');
    const uint16_t lone[] = {'a', 0xDC00, 0};
    EXPECT_EQ(XmlDoc::Utf16ToUtf8(out, lone, 8), 2);
    EXPECT_EQ(std::string(out), "a?");
}

TEST(Utf8ToUtf16, WritesAQuestionMarkForACutSequenceAndGoesOn) {
    uint16_t out[8] = {};
    EXPECT_EQ(XmlDoc::Utf8ToUtf16(nullptr,
                                  "a\xE2\x82"
                                  "b",
                                  4, 0),
              3);
    EXPECT_EQ(XmlDoc::Utf8ToUtf16(out,
                                  "a\xE2\x82"
                                  "b",
                                  4, 8),
              4);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out), 3), u"a?b");
    // A code point 0 ends it, written as a 0 unit.
    std::fill(std::begin(out), std::end(out), 0xFFFF);
    EXPECT_EQ(XmlDoc::Utf8ToUtf16(out, "ab\0cd", 5, 8), 3);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0xFFFF);
    // The capacity stops it before a character whose units do not fit.
    EXPECT_EQ(XmlDoc::Utf8ToUtf16(nullptr, "a\xF0\x9F\x98\x80", 5, 0), 3);
    std::fill(std::begin(out), std::end(out), 0xFFFF);
    EXPECT_EQ(XmlDoc::Utf8ToUtf16(out, "a\xF0\x9F\x98\x80", 5, 2), 1);
    EXPECT_EQ(out[1], 0xFFFF);
}

}  // namespace
