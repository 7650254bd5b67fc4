// The parser: well-formed and malformed documents with their exact first problem and the
// record tree they leave, loose HTML, the limits of the record's bit fields, and text in a
// double-byte code page.
#include <gtest/gtest.h>

#include <string>

#include "tests/xml/xml_test_util.h"
#include "xml/xml_check.h"
#include "xml/xml_doc.h"

namespace {

using xmltest::CodePage;
using xmltest::Shape;

struct ParseCase {
    const char* text;
    uint32_t flags;
    bool wellFormed;
    const char* result;
    const char* shape;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, LeavesTheFirstProblemAndTheTree) {
    const ParseCase& c = GetParam();
    XmlDoc doc;
    doc.SetFlags(c.flags);
    EXPECT_EQ(doc.ParseText(c.text), c.wellFormed);
    EXPECT_EQ(doc.WellFormed(), c.wellFormed);
    EXPECT_EQ(doc.Result(), c.result);
    EXPECT_EQ(Shape(doc), c.shape);
    EXPECT_EQ(XmlCheckIndex(doc), "");
    EXPECT_EQ(doc.Parent(), 0);
    EXPECT_EQ(doc.Element(), 0);
}

constexpr uint32_t kNoCase = XmlDocFlag::IgnoreCase;

INSTANTIATE_TEST_SUITE_P(
    Documents, ParseTable,
    testing::Values(
        ParseCase{"", 0, false, "Empty document", ""},
        ParseCase{"just text", 0, false, "No root element", ""},
        ParseCase{"<1>", 0, false, "No root element", ""},
        ParseCase{"<a/><b/>", 0, false, "Root element has sibling", "a@0:4 b@4:4"},
        ParseCase{"<r><a x=\"1\">t</a><b/></r>", 0, true, "", "r@0:25{a@3:14 b@17:4}"},
        // An end tag that skips an open element closes that one without end tag.
        ParseCase{"<a><b></a>", 0, false,
                  "End tag 'a' at offset 7 does not match start tag 'b' at offset 3",
                  "a@0:10{b@3:3~}"},
        ParseCase{"<a>", 0, false, "Element 'a' at offset 0 not ended", "a@0:3~"},
        ParseCase{"<a></b></a>", 0, false, "No start tag for end tag 'b' at offset 3", "a@0:11!"},
        // The children of an element without end tag move up behind it.
        ParseCase{"<r><p><b/></r>", 0, false,
                  "End tag 'r' at offset 11 does not match start tag 'p' at offset 3",
                  "r@0:14{p@3:3~ b@6:4}"},
        ParseCase{"<html><body><p>one<p>two<br></body></html>", 0, false,
                  "End tag 'body' at offset 29 does not match start tag 'br' at offset 24",
                  "html@0:42{body@6:29{p@12:3~ p@18:3~ br@24:4~}}"},
        ParseCase{"<a=b></a>", 0, true, "", "a@0:9"},
        // Case: ASCII letters match case-blind only with IgnoreCase, and after a non-ASCII
        // byte has matched every byte must be equal.
        ParseCase{"<Ab></aB>", kNoCase, true, "", "Ab@0:9"},
        ParseCase{"<Ab></aB>", 0, false, "No start tag for end tag 'aB' at offset 4", "Ab@0:4~"},
        ParseCase{"<a\xC3\xA9"
                  "b></A\xC3\xA9"
                  "b>",
                  kNoCase, true, "",
                  "a\xC3\xA9"
                  "b@0:13"},
        ParseCase{"<a\xC3\xA9"
                  "b></A\xC3\xA9"
                  "B>",
                  kNoCase, false,
                  "No start tag for end tag 'A\xC3\xA9"
                  "B' at offset 6",
                  "a\xC3\xA9"
                  "b@0:6~"},
        // Attribute quoting and the empty-element slash.
        ParseCase{"<a x=\"1>2\"/>", 0, true, "", "a@0:12"},
        ParseCase{"<a x='1'/>", 0, true, "", "a@0:10"},
        ParseCase{"<a x = '>' />", 0, true, "", "a@0:13"},
        ParseCase{"<a x=y/>", 0, false, "Element 'a' at offset 0 not ended", "a@0:8~"},
        // Comments, CDATA, processing instructions, DOCTYPE.
        ParseCase{"<r><!--></r>", 0, true, "", "r@0:12"},
        ParseCase{"<r><!-- a > b --></r>", 0, true, "", "r@0:21"},
        ParseCase{"<r><![CDATA[a<b>]]></r>", 0, true, "", "r@0:23"},
        ParseCase{"<?xml version=\"1.0\"?><!-- c --><r/>", 0, true, "", "r@31:4"},
        ParseCase{"<!DOCTYPE r [<!ENTITY x \"a>b\"><!-- > -->]><r/>", 0, true, "", "r@42:4"},
        // Erroneous markup: reported, kept in the text, parsing goes on.
        ParseCase{"<x><1></x>", 0, false, "Incorrect tag name character at offset 3", "x@0:10!"},
        ParseCase{"<r>< a></r>", 0, false, "Incorrect tag name character at offset 3", "r@0:11!"},
        ParseCase{"<r><1<a/></r>", 0, false, "Incorrect tag name character at offset 3",
                  "r@0:13!{a@5:4}"},
        ParseCase{"<r><!x></r>", 0, false, "Incorrect ! tag at offset 3", "r@0:11!"},
        ParseCase{"<r><!-x></r>", 0, false, "Incorrect comment tag at offset 3", "r@0:12!"},
        ParseCase{"<r><![x></r>", 0, false, "Incorrect tag at offset 3", "r@0:12!"},
        ParseCase{"<r/></x>", 0, false, "No start tag for end tag 'x' at offset 4", "r@0:4"},
        // The text ends inside a node.
        ParseCase{"<r></r", 0, false, "Element end tag at offset 3 unterminated", "r@0:3~"},
        ParseCase{"<r><a x='>", 0, false, "Element tag at offset 3 unterminated", "r@0:3~"},
        ParseCase{"<r><!-- x", 0, false, "Comment at offset 3 unterminated", "r@0:3~"},
        ParseCase{"<r><![CDATA[x", 0, false, "CDATA Section at offset 3 unterminated", "r@0:3~"},
        ParseCase{"<r><?pi x", 0, false, "Processing instruction at offset 3 unterminated",
                  "r@0:3~"},
        ParseCase{"<r><!DOCTYPE x", 0, false, "Doctype at offset 3 unterminated", "r@0:3~"},
        ParseCase{"<r><!DOCTYPE x [<!-- y", 0, false, "Doctype at offset 3 unterminated", "r@0:3~"},
        ParseCase{"<r><!ELEMENT x 'a>", 0, false, "Doctype at offset 3 unterminated", "r@0:3~"},
        ParseCase{"<r><!x", 0, false, "tag at offset 3 unterminated", "r@0:3~"}));

TEST(Parse, NullTextIsAnEmptyDocument) {
    XmlDoc doc;
    EXPECT_FALSE(doc.ParseText(static_cast<const char*>(nullptr)));
    EXPECT_EQ(doc.Result(), "Empty document");
    EXPECT_EQ(doc.Text(), "");
}

TEST(Parse, AResultAlreadyThereStandsAheadOfTheParseMessage) {
    XmlDoc doc;
    doc.ParseText("<a>");
    ASSERT_EQ(doc.Result(), "Element 'a' at offset 0 not ended");
    // ParseAll keeps what stands in the result text (a load's pieces) and appends its own.
    EXPECT_FALSE(doc.ParseAll());
    EXPECT_EQ(doc.Result(), "Element 'a' at offset 0 not ended Element 'a' at offset 0 not ended");
    doc.ParseText("<a/>");
    EXPECT_TRUE(doc.ParseAll());
    EXPECT_EQ(doc.Result(), "");
}

TEST(Parse, ANewParseRestartsTheIndexAndDropsTheMarks) {
    XmlDoc doc;
    doc.ParseText("<r><a/><b/><c/></r>");
    ASSERT_TRUE(doc.FindChild("b"));
    ASSERT_TRUE(doc.SetMark("m", 0));
    doc.ParseText("<s><t/></s>");
    EXPECT_EQ(doc.Used(), 3);
    EXPECT_EQ(doc.MarkMapCount(), 0);
    EXPECT_FALSE(doc.GotoMark("m", 0));
    EXPECT_EQ(Shape(doc), "s@0:11{t@3:4}");
}

TEST(Parse, PreallocatesAndGrowsTheIndexByHalf) {
    // 100 empty elements under a root: 407 bytes preallocate 407 / 64 + 8 = 14 records; 102
    // are needed, reached by growing by half of the records in use: 21, 31, 46, 69, 103.
    std::string text = "<r>";
    for (int i = 0; i < 100; ++i)
        text += "<a/>";
    text += "</r>";
    XmlDoc doc;
    ASSERT_TRUE(doc.ParseText(text));
    EXPECT_EQ(doc.Used(), 102);
    EXPECT_EQ(doc.Index().Allocated(), 103);
}

// Offsets of the records past the bit fields' widths: a tag too long and a nesting too deep
// are refused with problems of their own, never wrapped into neighbouring bits.
TEST(ParseLimits, AnEndTagOfMoreThan1023BytesIsRefused) {
    XmlDoc doc;
    const std::string longest = "<r></r" + std::string(1019, ' ') + ">";  // end tag of 1,023
    EXPECT_TRUE(doc.ParseText(longest));
    EXPECT_EQ(doc.Record(1).EndTagLength(), 1023);
    EXPECT_EQ(doc.Record(1).StartTagLength(), 3);

    const std::string tooLong = "<r></r" + std::string(1020, ' ') + ">";
    EXPECT_FALSE(doc.ParseText(tooLong));
    EXPECT_EQ(doc.Result(), "Element end tag at offset 3 too long");
    EXPECT_EQ(Shape(doc), "r@0:3~");
    EXPECT_EQ(XmlCheckIndex(doc), "");
}

TEST(ParseLimits, AStartTagOfMoreThan4194303BytesIsRefused) {
    XmlDoc doc;
    const std::string fits = "<r><a" + std::string(4194303 - 4, ' ') + "/></r>";
    EXPECT_TRUE(doc.ParseText(fits));
    EXPECT_EQ(doc.Record(2).StartTagLength(), 4194303);
    EXPECT_EQ(doc.Record(2).EndTagLength(), 0);

    const std::string tooLong = "<r><a" + std::string(4194303 - 3, ' ') + "/></r>";
    EXPECT_FALSE(doc.ParseText(tooLong));
    EXPECT_EQ(doc.Result(), "Element tag at offset 3 too long");
    EXPECT_EQ(Shape(doc), "r@0:" + std::to_string(tooLong.size()) + "!");
    EXPECT_EQ(XmlCheckIndex(doc), "");
}

TEST(ParseLimits, LevelsStopAt65535) {
    constexpr int kDepth = 65537;
    std::string text;
    for (int i = 0; i < kDepth; ++i)
        text += "<a>";
    for (int i = 0; i < kDepth; ++i)
        text += "</a>";
    XmlDoc doc;
    EXPECT_FALSE(doc.ParseText(text));
    // The element at level 65535 is closed at once; the one inside it becomes its sibling.
    EXPECT_EQ(doc.Result(), "Element 'a' at offset 196605 nested too deeply");
    EXPECT_EQ(doc.Record(65536).Level(), 65535);
    EXPECT_TRUE(doc.Record(65536).Has(XmlElementFlag::NotEnded));
    EXPECT_EQ(doc.Record(65536).next, 65537);
    EXPECT_EQ(doc.Record(65537).Level(), 65535);
    EXPECT_EQ(doc.Record(65537).parent, doc.Record(65536).parent);
    EXPECT_EQ(XmlCheckIndex(doc), "");
    // Nothing spilled into the flags above the level.
    EXPECT_FALSE(doc.Record(65537).Has(XmlElementFlag::Deleted));
}

TEST(ParseLimits, NestingDeeperThanAFixedStackIsFine) {
    constexpr int kDepth = 20000;
    std::string text;
    for (int i = 0; i < kDepth; ++i)
        text += "<a>";
    for (int i = 0; i < kDepth; ++i)
        text += "</a>";
    XmlDoc doc;
    EXPECT_TRUE(doc.ParseText(text));
    EXPECT_EQ(doc.Record(kDepth).Level(), kDepth - 1);
    EXPECT_EQ(XmlCheckIndex(doc), "");
}

// Double-byte text: under 936 a lead byte and its trail are one character, so a trail byte
// that equals a delimiter ("\\" 5C, "]" 5D) is text; a lead byte before a byte that cannot
// trail it ("<" 3C, ">" 3E) stays alone, so the markup after it is still seen.
class DoubleByte : public testing::TestWithParam<UINT> {};

TEST_P(DoubleByte, TrailBytesNeverCountAsDelimiters) {
    const CodePage page(GetParam());
    const bool gbk = GetParam() == CP_936;
    XmlDoc doc;
    // 0x81 0x5C is one GBK character whose trail is "\\", a name-token delimiter.
    ASSERT_TRUE(
        doc.ParseText("<a\x81\x5C"
                      "b x=\"\x94\x5B\"></a\x81\x5C"
                      "b>"));
    EXPECT_EQ(doc.TagName(1), gbk ? "a\x81\x5C"
                                    "b"
                                  : "a\x81");
    // "]" as a trail: under 936 the first "]]>" is "\x81]" "]>" and does not end the section.
    const std::string cdata = "<r><![CDATA[\x81]]>]]></r>";
    doc.ParseText(cdata);
    EXPECT_TRUE(doc.WellFormed());
    ASSERT_TRUE(doc.FindElement(nullptr));
    ASSERT_TRUE(doc.Descend());
    ASSERT_EQ(doc.NextNode(0), XmlNodeType::CData);
    EXPECT_EQ(doc.NodeLength(), gbk ? 16 : 13);
}

TEST_P(DoubleByte, ALeadByteBeforeMarkupLeavesTheMarkup) {
    const CodePage page(GetParam());
    XmlDoc doc;
    EXPECT_TRUE(doc.ParseText("<r>\x81<a/>\xB1\xED>\x96</r>"));
    EXPECT_EQ(Shape(doc), "r@0:16{a@4:4}");
    // Chinese text in names, values and text, 東 (96 7C) and 擺 (94 5B) among them.
    EXPECT_TRUE(doc.ParseText("<\xB1\xED x='\x96\x7C'>\x94\x5B</\xB1\xED>"));
    EXPECT_EQ(Shape(doc), "\xB1\xED@0:18");
    EXPECT_EQ(XmlCheckIndex(doc), "");
}

INSTANTIATE_TEST_SUITE_P(CodePages, DoubleByte, testing::Values(CP_936, CP_UTF8),
                         [](const auto& info) { return "cp" + std::to_string(info.param); });

}  // namespace
