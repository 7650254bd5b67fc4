// Editing in place: attributes, element and node text and inner markup, with the records
// before and after the edit, the marks and the document's length kept in step with the text.
#include <gtest/gtest.h>

#include <string>

#include "tests/xml/xml_test_util.h"
#include "xml/xml_check.h"
#include "xml/xml_doc.h"

namespace {

using xmltest::CodePage;
using xmltest::ReparsedShape;
using xmltest::Shape;

// Every record points at its tags in the text, and a fresh parse sees the same tree.
void ExpectSound(const XmlDoc& doc) {
    EXPECT_EQ(XmlCheckIndex(doc), "");
    // Record 0 stands for the document, so each edit has to add its change in size here as well.
    EXPECT_EQ(doc.Record(0).length, static_cast<int32_t>(doc.Text().size()));
    EXPECT_EQ(ReparsedShape(doc), Shape(doc));
}

// Moves to the element at a path of child names from the document ("r/b/d").
void GoTo(XmlDoc& doc, const std::string& path) {
    doc.SetPosition(0, 0, 0);
    size_t from = 0;
    // The loop has no end condition; it leaves through the return once no slash is left. For
    // r/b/d, from goes 0, 2, 4. At the last name slash is npos, and substr cuts the oversized
    // count down to the rest of the string.
    for (bool first = true;; first = false) {
        const size_t slash = path.find('/', from);
        const std::string name = path.substr(from, slash - from);
        if (!first) {
            ASSERT_TRUE(doc.Descend()) << path;
        }
        ASSERT_TRUE(doc.FindElement(name.c_str())) << path;
        if (slash == std::string::npos) return;
        from = slash + 1;
    }
}

TEST(Editing, GrowingAndShrinkingKeepEveryOtherRecordAndMark) {
    XmlDoc doc;
    ASSERT_TRUE(doc.ParseText("<r><a x='1'>t</a><b><c/><d k=\"v\"/></b><e/></r>"));
    GoTo(doc, "r/b/d");
    const int32_t d = doc.Element();
    ASSERT_TRUE(doc.SetMark("d", 0));
    GoTo(doc, "r");
    ASSERT_TRUE(doc.SetMark("r", 0));

    // Before d: its start moves, its parent b and the root grow; after the edit point only.
    GoTo(doc, "r/a");
    // The quoted value grows from 3 to 14 bytes, so everything behind it moves by 11: d goes from
    // 24 to 35, while a and r keep their starts and grow.
    ASSERT_TRUE(doc.SetAttr(doc.Element(), "x", "longer value", 0));
    EXPECT_EQ(doc.Text(), "<r><a x=\"longer value\">t</a><b><c/><d k=\"v\"/></b><e/></r>");
    ExpectSound(doc);
    // Emptying the text keeps the start and end tags; the element does not fold back into an
    // empty-element tag.
    ASSERT_TRUE(doc.SetText(doc.Element(), "", 0));
    ASSERT_TRUE(doc.SetAttr(doc.Element(), "x", "", 0));
    EXPECT_EQ(doc.Text(), "<r><a x=\"\"></a><b><c/><d k=\"v\"/></b><e/></r>");
    ExpectSound(doc);
    // At d itself and after it.
    GoTo(doc, "r/b/d");
    // This value has the same size as the old one, so the text changes while no record may move.
    ASSERT_TRUE(doc.SetAttr(doc.Element(), "k", "w", 0));
    GoTo(doc, "r/e");
    ASSERT_TRUE(doc.SetText(doc.Element(), "tail text", 0));
    EXPECT_EQ(doc.Text(), "<r><a x=\"\"></a><b><c/><d k=\"w\"/></b><e>tail text</e></r>");
    ExpectSound(doc);

    ASSERT_TRUE(doc.GotoMark("d", 0));
    // The mark leads to the same record number as before the five edits: edits change the offsets
    // in a record, not its number.
    EXPECT_EQ(doc.Element(), d);
    EXPECT_EQ(doc.GetAttr(d, "k"), "w");
    ASSERT_TRUE(doc.GotoMark("r", 0));
    EXPECT_EQ(doc.TagName(doc.Element()), "r");
}

struct AttrCase {
    const char* text;
    const char* name;
    const char* value;
    // Besides edit flags this takes -1, a value of this table alone: the loop turns it into the
    // document flag IgnoreCase and passes 0 to SetAttr.
    int32_t flags;
    const char* edited;
};

TEST(Editing, SetAttrWritesDoubleQuotedEscapedValuesInPlaceOrAfterTheLast) {
    const AttrCase cases[] = {
        {"<r/>", "a", "v", 0, "<r a=\"v\"/>"},
        {"<r x=\"1\" />", "a", "v", 0, "<r x=\"1\" a=\"v\" />"},
        {"<r a='1'/>", "a", "v", 0, "<r a=\"v\"/>"},
        {"<r a=1>t</r>", "a", "22", 0, "<r a=\"22\">t</r>"},
        {"<r a= >t</r>", "a", "v", 0, "<r a= \"v\">t</r>"},
        {"<r a b=\"2\"/>", "a", "v", 0, "<r a=\"v\" b=\"2\"/>"},  // written without value
        {"<r/>", "a", "<&>\"'", 0, "<r a=\"&lt;&amp;&gt;&quot;&apos;\"/>"},
        {"<r/>", "a", "&amp;x & y", XmlEditFlag::KeepRefs, "<r a=\"&amp;x &amp; y\"/>"},
        {"<R A='1'/>", "a", "v", -1, "<R A=\"v\"/>"},  // -1: IgnoreCase
    };
    for (const AttrCase& c : cases) {
        XmlDoc doc;
        const bool noCase = c.flags == -1;
        doc.SetFlags(noCase ? XmlDocFlag::IgnoreCase : 0);
        doc.ParseText(c.text);
        // A null name matches any element, so the cases are free to name their root differently.
        ASSERT_TRUE(doc.FindElement(nullptr)) << c.text;
        ASSERT_TRUE(doc.SetAttr(doc.Element(), c.name, c.value, noCase ? 0 : c.flags)) << c.text;
        EXPECT_EQ(doc.Text(), c.edited) << c.text;
        // Reading back decodes references. With KeepRefs the reference in the value is written as
        // it stands and only the bare ampersand is escaped, so two different spellings both come
        // back as a plain ampersand.
        EXPECT_EQ(doc.GetAttr(doc.Element(), c.name),
                  c.flags == XmlEditFlag::KeepRefs ? "&x & y" : c.value)
            << c.text;
        ExpectSound(doc);
    }
}

TEST(Editing, AttributesOfAProcessingInstructionAndWhatCannotBeSet) {
    XmlDoc doc;
    ASSERT_TRUE(doc.ParseText("<?xml version=\"1.0\"?>\r\n<r a b=&amp; />"));
    ASSERT_EQ(doc.NextNode(XmlNodeType::ProcessingInstruction), XmlNodeType::ProcessingInstruction);
    // No element is current, so index 0 reaches the attributes of the current node, the XML
    // declaration.
    EXPECT_EQ(doc.GetAttr(0, "version"), "1.0");
    ASSERT_TRUE(doc.SetAttr(0, "encoding", "GBK", 0));
    EXPECT_EQ(doc.Text(), "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<r a b=&amp; />");
    // The declaration had 21 bytes, and the blank, name, equals sign and quoted value add 1 + 8 +
    // 1 + 5 = 15. The node has to grow with its text, or the next read would stop short of the new
    // attribute.
    EXPECT_EQ(doc.NodeLength(), 36);
    EXPECT_EQ(doc.GetAttr(0, "encoding"), "GBK");
    ExpectSound(doc);

    doc.SetPosition(0, 0, 0);
    // Record 1 exists, but a valid index is not enough: the calls work on the current position,
    // which the line above has cleared.
    EXPECT_FALSE(doc.SetAttr(1, "a", "v", 0));  // no element is current
    EXPECT_EQ(doc.GetAttr(1, "a"), "");
    ASSERT_TRUE(doc.FindElement("r"));
    EXPECT_EQ(doc.GetAttr(1, "a"), "a");  // without value: its name
    EXPECT_EQ(doc.GetAttr(1, "b"), "&");
    EXPECT_EQ(doc.GetAttr(1, "c"), "");
    EXPECT_EQ(doc.GetAttr(1, nullptr), "");
    // Each of these would end the name early or be read as other syntax, so the attribute could
    // not be found again under the name given.
    for (const char* bad : {"", "a b", "a=b", "a>", "x/y", "q\"", "a[1]"})
        EXPECT_FALSE(doc.SetAttr(1, bad, "v", 0)) << bad;
    // The search reads "x" as the name of <x?>: an attribute after it would rename the element.
    XmlDoc odd;
    ASSERT_TRUE(odd.ParseText("<x?>t</x?>"));
    ASSERT_TRUE(odd.FindElement(nullptr));
    EXPECT_FALSE(odd.SetAttr(1, "a", "v", 0));
    EXPECT_EQ(odd.Text(), "<x?>t</x?>");
    EXPECT_FALSE(doc.SetAttr(1, nullptr, "v", 0));
    EXPECT_EQ(doc.Text(), "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<r a b=&amp; />");
    // The refusals above have left r current and its record intact, so a valid attribute still
    // goes in after the last one.
    ASSERT_TRUE(doc.SetAttrInt(1, "n", -42, 0));
    EXPECT_EQ(doc.GetAttr(1, "n"), "-42");
    ExpectSound(doc);
}

TEST(Editing, SetTextOpensAnEmptyElementAndRefusesOneWithChildren) {
    XmlDoc doc;
    ASSERT_TRUE(doc.ParseText("<r><e/><p>old &amp; <!--c--> more</p><q><x/></q></r>"));
    GoTo(doc, "r/e");
    ASSERT_TRUE(doc.SetText(doc.Element(), "a < b", 0));
    GoTo(doc, "r/p");
    // The whole content is replaced, comment included. In q below, the same would drop the record
    // of x, so an element with children is refused.
    ASSERT_TRUE(doc.SetText(doc.Element(), "new", 0));
    GoTo(doc, "r/q");
    EXPECT_FALSE(doc.SetText(doc.Element(), "lost?", 0));
    EXPECT_EQ(doc.Text(), "<r><e>a &lt; b</e><p>new</p><q><x/></q></r>");
    ExpectSound(doc);
    GoTo(doc, "r/e");
    EXPECT_EQ(doc.GetText(doc.Element()), "a < b");
    ASSERT_TRUE(doc.SetTextInt(doc.Element(), 7));
    EXPECT_EQ(doc.GetText(doc.Element()), "7");
    // Index 0 is the document and not an element, so its text cannot be set.
    EXPECT_FALSE(doc.SetText(0, "x", 0));
}

TEST(Editing, CdataTextWithItsTerminatorReadsBackUnchanged) {
    XmlDoc doc;
    ASSERT_TRUE(doc.ParseText("<r><e>x</e></r>"));
    GoTo(doc, "r/e");
    ASSERT_TRUE(doc.SetText(doc.Element(), "a]]>b<c>", XmlEditFlag::Cdata));
    // The terminator is split over two sections: the first ends with the two square brackets, the
    // second begins with the closing angle bracket. Neither contains the full terminator, and
    // GetText joins them to the original value.
    EXPECT_EQ(doc.Text(), "<r><e><![CDATA[a]]]]><![CDATA[>b<c>]]></e></r>");
    EXPECT_EQ(doc.GetText(doc.Element()), "a]]>b<c>");
    ExpectSound(doc);
    EXPECT_EQ(XmlDoc::CdataMarkup("]]>"), "<![CDATA[]]]]><![CDATA[>]]>");
    EXPECT_EQ(XmlDoc::CdataMarkup(nullptr), "<![CDATA[]]>");
}

TEST(Editing, GetTextJoinsTextAndCdataWithoutCommentsOrWhitespaceRuns) {
    XmlDoc doc;
    ASSERT_TRUE(doc.ParseText("<r>one &lt;<!-- no -->\r\n  <![CDATA[ two ]]>three</r>"));
    // Four pieces meet here: the decoded text, a comment and a whitespace run that are dropped,
    // the CDATA content with its own blanks, and the last word. The blanks around two therefore
    // come from the CDATA section.
    EXPECT_EQ(doc.GetText(1), "one < two three");
    ASSERT_TRUE(doc.ParseText("<r>a<b/>c</r>"));
    EXPECT_EQ(doc.GetText(1), "");  // child elements
    EXPECT_EQ(doc.GetText(2), "");  // empty
}

TEST(Editing, TheTextOfTheCurrentNode) {
    XmlDoc doc;
    ASSERT_TRUE(doc.ParseText("<r><a/><!-- note --><?pi data?><![CDATA[c]]>x &amp; y<b/></r>"));
    GoTo(doc, "r");
    ASSERT_TRUE(doc.Descend());
    struct Step {
        int32_t type;
        const char* text;
        const char* written;
    };
    const Step steps[] = {
        {XmlNodeType::Comment, " note ", "longer note"},
        {XmlNodeType::ProcessingInstruction, "pi data", "pi"},
        {XmlNodeType::CData, "c", "<&>"},
        {XmlNodeType::Text, "x & y", "1 < 2"},
    };
    for (const Step& s : steps) {
        // The search goes on from the node written in the step before. If SetText left a wrong
        // node length behind, this would start in the middle of the new markup and miss the next
        // type.
        ASSERT_EQ(doc.NextNode(s.type), s.type);
        // The element passed is a, which is empty; the text comes from the current node. For a
        // processing instruction it includes the target name.
        EXPECT_EQ(doc.GetText(doc.Element()), s.text);
        ASSERT_TRUE(doc.SetText(doc.Element(), s.written, 0));
        EXPECT_EQ(doc.GetText(doc.Element()), s.written);
    }
    EXPECT_EQ(doc.Text(), "<r><a/><!--longer note--><?pi?><![CDATA[<&>]]>1 &lt; 2<b/></r>");
    ExpectSound(doc);
    // Markup that would not read back as the node: the node stays as it was.
    doc.SetPosition(1, 2, 0);
    ASSERT_EQ(doc.NextNode(XmlNodeType::Comment), XmlNodeType::Comment);
    // The text would close the comment early and leave its tail behind as plain text.
    EXPECT_FALSE(doc.SetText(doc.Element(), "a --> b", 0));
    ASSERT_EQ(doc.NextNode(XmlNodeType::CData), XmlNodeType::CData);
    // Unlike an element written with the Cdata flag, a single CDATA node is not split in two.
    EXPECT_FALSE(doc.SetText(doc.Element(), "a]]>b", 0));
    EXPECT_EQ(doc.Text(), "<r><a/><!--longer note--><?pi?><![CDATA[<&>]]>1 &lt; 2<b/></r>");
}

TEST(Editing, SetTextOfAnElementClearsItsErrorInside) {
    XmlDoc doc;
    ASSERT_FALSE(doc.ParseText("<r><p>a</x>b</p></r>"));
    GoTo(doc, "r/p");
    ASSERT_TRUE(doc.Record(doc.Element()).Has(XmlElementFlag::ErrorInside));
    // The stray end tag goes with the old content, so the flag that it caused must go too.
    ASSERT_TRUE(doc.SetText(doc.Element(), "clean", 0));
    EXPECT_FALSE(doc.Record(doc.Element()).Has(XmlElementFlag::ErrorInside));
    EXPECT_EQ(doc.Text(), "<r><p>clean</p></r>");
    ExpectSound(doc);
}

TEST(Editing, SetInnerMarkupReplacesTheContentWithNewRecords) {
    XmlDoc doc;
    ASSERT_TRUE(doc.ParseText("<r><p><old/><old2/></p><z/></r>"));
    GoTo(doc, "r/p/old2");
    // The mark is put on an element that the new content replaces, to show below that a mark does
    // not outlive its record.
    ASSERT_TRUE(doc.SetMark("old", 0));
    GoTo(doc, "r/p");
    const int32_t p = doc.Element();
    ASSERT_TRUE(doc.SetInnerMarkup("<n a='1'>t<m/></n><o/>"));
    EXPECT_EQ(doc.Text(), "<r><p><n a='1'>t<m/></n><o/></p><z/></r>");
    // For n the length is 9 + 1 + 4 + 4 = 18, so m starts at 6 + 10 = 16 and o at 24; p is 3 + 18
    // + 4 + 4 = 29 long, which puts z at 32.
    EXPECT_EQ(Shape(doc), "r@0:40{p@3:29{n@6:18{m@16:4} o@24:4} z@32:4}");
    EXPECT_EQ(doc.Element(), p);
    EXPECT_FALSE(doc.GotoMark("old", 0));  // its element was freed
    ExpectSound(doc);
    ASSERT_TRUE(doc.FindChild("o"));
    // The top elements of the new markup are parsed apart from p, so their parent link has to be
    // set to it.
    EXPECT_EQ(doc.Record(doc.Child()).parent, p);

    // No element: the content goes, and no children stay.
    GoTo(doc, "r/p");
    ASSERT_TRUE(doc.SetInnerMarkup("plain &amp; text"));
    EXPECT_EQ(doc.Record(p).firstChild, 0);
    EXPECT_EQ(doc.GetText(p), "plain & text");
    // An empty element opens.
    GoTo(doc, "r/z");
    // No line breaks are written around the content, unlike AddElement, which puts them on both
    // sides when it opens a parent.
    ASSERT_TRUE(doc.SetInnerMarkup("<y/>"));
    EXPECT_EQ(doc.Text(), "<r><p>plain &amp; text</p><z><y/></z></r>");
    ExpectSound(doc);
    EXPECT_EQ(doc.GetInnerMarkup(doc.Element()), "<y/>");
    EXPECT_EQ(doc.GetInnerMarkup(0), "");
}

TEST(Editing, SetInnerMarkupInsertsIllFormedMarkupAndSaysSo) {
    XmlDoc doc;
    ASSERT_TRUE(doc.ParseText("<r><p>x</p></r>"));
    GoTo(doc, "r/p");
    EXPECT_FALSE(doc.SetInnerMarkup("<a><b></a>"));
    // The offsets are those within the markup passed in; in the document the same tags lie 6 bytes
    // further on.
    EXPECT_EQ(doc.Result(), "End tag 'a' at offset 7 does not match start tag 'b' at offset 3");
    EXPECT_EQ(doc.Text(), "<r><p><a><b></a></p></r>");
    // The record of b covers its start tag alone, 3 bytes at 9, while a still closes at its own
    // end tag and p and r grow by the full 9 bytes.
    EXPECT_EQ(Shape(doc), "r@0:24{p@3:17{a@6:10{b@9:3~}}}");
    EXPECT_EQ(XmlCheckIndex(doc), "");
    // Without a current element nothing changes.
    doc.SetPosition(0, 0, 0);
    EXPECT_FALSE(doc.SetInnerMarkup("<q/>"));
    EXPECT_EQ(doc.Text(), "<r><p><a><b></a></p></r>");
}

TEST(Editing, NodeMarkupByType) {
    struct Case {
        int32_t type;
        const char* text;
        bool ok;
        const char* markup;
    };
    const Case cases[] = {
        {XmlNodeType::Element, "e a='1'", true, "<e a='1'/>"},
        {XmlNodeType::Text, "a<b", true, "a&lt;b"},
        {XmlNodeType::Whitespace, "  ", true, "  "},
        {XmlNodeType::CData, "x", true, "<![CDATA[x]]>"},
        {XmlNodeType::CData, "x]]>", false, ""},
        {XmlNodeType::ProcessingInstruction, "pi", true, "<?pi?>"},
        {XmlNodeType::Comment, "c", true, "<!--c-->"},
        {XmlNodeType::DocType, "<!DOCTYPE r>", true, "<!DOCTYPE r>"},
        {XmlNodeType::LoneEndTag, "x", false, ""},
        {0x1000, "x", true, ""},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so an empty result shows that a refusal wrote nothing. An
        // unknown type such as 0x1000 succeeds with empty markup, so callers cannot take true to
        // mean that there is something to insert.
        std::string markup;
        EXPECT_EQ(XmlDoc::NodeMarkup(c.type, c.text, markup), c.ok) << c.type;
        EXPECT_EQ(markup, c.markup) << c.type;
    }
}

TEST(Editing, DoubleByteTextUnderBothCodePages) {
    // The character serves as element name, attribute value and text in turn. In the text it is
    // followed directly by a bracket, which must still be escaped, and the end tag must still
    // match the name byte for byte.
    for (UINT page : {CP_936, CP_UTF8}) {
        CodePage scope(page);
        // 運 is DF 5C under 936: its trail byte is a backslash, never a delimiter.
        const std::string chinese = page == CP_936 ? "\xDF\x5C" : "\xE9\x81\x8B";
        XmlDoc doc;
        ASSERT_TRUE(doc.ParseText("<r><" + chinese + "/></r>"));
        GoTo(doc, "r/" + chinese);
        ASSERT_TRUE(doc.SetAttr(doc.Element(), "n", chinese.c_str(), 0));
        ASSERT_TRUE(doc.SetText(doc.Element(), (chinese + "<").c_str(), 0));
        EXPECT_EQ(doc.Text(), "<r><" + chinese + " n=\"" + chinese + "\">" + chinese + "&lt;</" +
                                  chinese + "></r>")
            << page;
        EXPECT_EQ(doc.GetText(doc.Element()), chinese + "<");
        ExpectSound(doc);
    }
}

}  // namespace
