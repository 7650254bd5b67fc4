// Adding elements, fragments and nodes where the current position says, and removing them,
// with the line breaks, the opening of empty parents, the links and the position after each.
#include <gtest/gtest.h>

#include <string>

#include "tests/xml/xml_test_util.h"
#include "xml/xml_check.h"
#include "xml/xml_doc.h"

namespace {

using xmltest::ReparsedShape;
using xmltest::Shape;

// Three independent checks: XmlCheckIndex tests the records against the text, record 0 must span
// the whole text, and a fresh parse must give the same tree as the edited index. An edit that
// writes the right text but shifts a record wrongly passes the text comparison and fails here.
void ExpectSound(const XmlDoc& doc) {
    EXPECT_EQ(XmlCheckIndex(doc), "");
    EXPECT_EQ(doc.Record(0).length, static_cast<int32_t>(doc.Text().size()));
    EXPECT_EQ(ReparsedShape(doc), Shape(doc));
}

// The result of ParseText is ignored, so a text with a missing end tag still comes back as a
// document to edit.
XmlDoc Parsed(const char* text) {
    XmlDoc doc;
    doc.ParseText(text);
    return doc;
}

// The current element after FindElement from the document down a path of names.
void GoTo(XmlDoc& doc, std::initializer_list<const char*> path) {
    doc.SetPosition(0, 0, 0);
    bool first = true;
    for (const char* name : path) {
        // Descend runs between two names and not after the last, so the last element is current
        // but not entered: for r, a the calls are FindElement r, Descend, FindElement a. A failing
        // ASSERT returns from GoTo only; the test that called it runs on.
        if (!first) {
            ASSERT_TRUE(doc.Descend()) << name;
        }
        first = false;
        ASSERT_TRUE(doc.FindElement(name)) << name;
    }
}

// The initializer list does not own its names. Its array lives as long as the AddCase that is
// brace-initialised with it, so cases have to be built in place, as in the array below, and not
// copied out of a temporary.
struct AddCase {
    const char* text;
    std::initializer_list<const char*> at;  // the current element; empty: none
    const char* name;
    const char* value;
    int32_t flags;
    const char* added;
};

TEST(AddElement, GoesWhereThePositionSaysWithItsLineBreak) {
    constexpr int32_t kChild = XmlEditFlag::AsChild;
    const AddCase cases[] = {
        // After the last child: past the whitespace that follows it, before the end tag.
        {"<r>\r\n  <a/>\r\n</r>", {"r", "a"}, "b", nullptr, 0, "<r>\r\n  <a/>\r\n<b/>\r\n</r>"},
        {"<r><a/><c/></r>", {"r", "a"}, "b", "1 & 2", 0, "<r><a/><b>1 &amp; 2</b>\r\n<c/></r>"},
        {"<r><a/><c/></r>",
         {"r", "c"},
         "b",
         nullptr,
         XmlEditFlag::InsertBefore,
         "<r><a/><b/>\r\n<c/></r>"},
        // An empty parent opens: start tag, CR LF, the element, CR LF, end tag.
        {"<r><p/></r>", {"r", "p"}, "c", nullptr, kChild, "<r><p>\r\n<c/>\r\n</p></r>"},
        {"<r><p a='1' /></r>",
         {"r", "p"},
         "c",
         nullptr,
         kChild | XmlEditFlag::NoLineBreak,
         "<r><p a='1' ><c/></p></r>"},
        {"<r><p></p></r>", {"r", "p"}, "c", nullptr, kChild, "<r><p>\r\n<c/>\r\n</p></r>"},
        // The end tag repeats the whole name the parser read, so that it closes the element.
        {"<r><p;q/></r>", {"r", "p"}, "c", nullptr, kChild, "<r><p;q>\r\n<c/>\r\n</p;q></r>"},
        {"<r><p>t</p></r>",
         {"r", "p"},
         "c",
         nullptr,
         kChild | XmlEditFlag::InsertBefore,
         "<r><p><c/>\r\nt</p></r>"},
        {"<r/>",
         {"r"},
         "c",
         nullptr,
         kChild | XmlEditFlag::SpaceBeforeSlash,
         "<r>\r\n<c />\r\n</r>"},
        {"<r/>", {"r"}, "c", nullptr, kChild | XmlEditFlag::NoEndTag, "<r>\r\n<c>\r\n</r>"},
        // Adding never replaces the parent's content.
        {"<r><a/></r>",
         {"r"},
         "c",
         nullptr,
         kChild | XmlEditFlag::ReplaceContent,
         "<r><a/><c/>\r\n</r>"},
        {"<r/>",
         {"r"},
         "c",
         "]]>",
         kChild | XmlEditFlag::Cdata,
         "<r>\r\n<c><![CDATA[]]]]><![CDATA[>]]></c>\r\n</r>"},
    };
    for (const AddCase& c : cases) {
        XmlDoc doc = Parsed(c.text);
        GoTo(doc, c.at);
        ASSERT_TRUE(doc.AddElement(c.name, c.value, c.flags)) << c.text;
        EXPECT_EQ(doc.Text(), c.added) << c.text;
        // With AsChild the parent stays current and the new element becomes the child position;
        // without it the new element itself becomes current.
        const int32_t added = (c.flags & kChild) ? doc.Child() : doc.Element();
        EXPECT_EQ(doc.TagName(added), c.name) << c.text;
        // Of these cases only the one with NoEndTag may carry NotEnded; the flag on any other
        // would mean that the record does not know its own end tag.
        EXPECT_EQ(doc.Record(added).Has(XmlElementFlag::NotEnded),
                  (c.flags & XmlEditFlag::NoEndTag) != 0);
        ExpectSound(doc);
    }
}

TEST(AddElement, OpensAnElementWithoutEndTagAndTheDocumentItself) {
    XmlDoc doc = Parsed("<r><p><q/></r>");  // p has no end tag, q follows it
    GoTo(doc, {"r", "p"});
    ASSERT_TRUE(doc.Record(doc.Element()).Has(XmlElementFlag::NotEnded));
    // Opening p also writes the end tag it lacked, directly before q, so q stays a sibling instead
    // of ending up inside p.
    ASSERT_TRUE(doc.AddElement("c", nullptr, XmlEditFlag::AsChild));
    EXPECT_EQ(doc.Text(), "<r><p>\r\n<c/>\r\n</p><q/></r>");
    EXPECT_FALSE(doc.Record(doc.Element()).Has(XmlElementFlag::NotEnded));
    // Each entry is name@start:length. For p that is 3 + 2 + 4 + 2 + 4 = 15, with both line
    // breaks; the 12 new bytes move q from 6 to 18 and lengthen r from 14 to 26.
    EXPECT_EQ(Shape(doc), "r@0:26{p@3:15{c@8:4} q@18:4}");
    EXPECT_EQ(XmlCheckIndex(doc), "");

    // A new document: the root, then a child, then a sibling of that child.
    XmlDoc fresh;
    ASSERT_TRUE(fresh.AddElement("root", nullptr, 0));
    ASSERT_TRUE(fresh.AddElementInt("n", 5, XmlEditFlag::AsChild));
    // Without this step the position would still be at document level, and m would be added beside
    // root instead of after n.
    ASSERT_TRUE(fresh.Descend());
    ASSERT_TRUE(fresh.AddElement("m", "x", 0));
    EXPECT_EQ(fresh.Text(), "<root>\r\n<n>5</n>\r\n<m>x</m>\r\n</root>\r\n");
    EXPECT_TRUE(fresh.WellFormed());
    ExpectSound(fresh);
}

TEST(AddElement, RefusesWhatItCannotWrite) {
    XmlDoc doc = Parsed("<r/>");
    EXPECT_FALSE(doc.AddElement("c", nullptr, XmlEditFlag::AsChild));  // no current element
    ASSERT_TRUE(doc.FindElement("r"));
    // A value needs an end tag to close it, so it cannot be combined with NoEndTag.
    EXPECT_FALSE(doc.AddElement("c", "v", XmlEditFlag::AsChild | XmlEditFlag::NoEndTag));
    for (const char* bad : {"", "1x", "a b", "a/b", "a>", "x=1"})
        EXPECT_FALSE(doc.AddElement(bad, nullptr, XmlEditFlag::AsChild)) << bad;
    EXPECT_FALSE(doc.AddElement(nullptr, nullptr, XmlEditFlag::AsChild));
    // One comparison after all the refusals is enough: a call that wrote something before it
    // failed would still show in the text.
    EXPECT_EQ(doc.Text(), "<r/>");
}

TEST(AddMarkup, LinksEveryTopElementAndReportsOneWellFormedElementOnly) {
    XmlDoc doc = Parsed("<r><a/><z/></r>");
    GoTo(doc, {"r", "a"});
    EXPECT_TRUE(doc.AddMarkup("  <b x='1'><c/></b>  ", 0));  // the text around is dropped
    EXPECT_EQ(doc.Text(), "<r><a/><b x='1'><c/></b>\r\n<z/></r>");
    EXPECT_EQ(doc.TagName(doc.Element()), "b");
    ExpectSound(doc);

    // A false result does not mean that nothing was inserted. The line break goes after the last
    // of the elements and not between them, and the first one becomes current.
    EXPECT_FALSE(doc.AddMarkup("<d/><e/>", 0));  // two elements: both go in
    EXPECT_EQ(doc.Text(), "<r><a/><b x='1'><c/></b>\r\n<d/><e/>\r\n<z/></r>");
    EXPECT_EQ(doc.TagName(doc.Element()), "d");
    EXPECT_EQ(doc.TagName(doc.Record(doc.Element()).next), "e");
    ExpectSound(doc);

    // Plain text: no line break, nothing linked, no element current afterwards.
    EXPECT_FALSE(doc.AddMarkup("just text", 0));
    // The text lands directly after d, the current element, and so splits d from e without
    // disturbing their links.
    EXPECT_EQ(doc.Text(), "<r><a/><b x='1'><c/></b>\r\n<d/>just text<e/>\r\n<z/></r>");
    EXPECT_EQ(doc.Element(), 0);
    ExpectSound(doc);

    // Ill-formed: inserted whole, its problem in the result text.
    GoTo(doc, {"r", "z"});
    EXPECT_FALSE(doc.AddMarkup("<p><q></p>", XmlEditFlag::AsChild));
    // Offsets count from the start of the added markup, not of the document. The start tag is
    // given by its opening bracket at 3, the end tag by its slash at 7, one past its bracket.
    EXPECT_EQ(doc.Result(), "End tag 'p' at offset 7 does not match start tag 'q' at offset 3");
    EXPECT_EQ(doc.Text(), "<r><a/><b x='1'><c/></b>\r\n<d/>just text<e/>\r\n<z><p><q></p></z></r>");
    EXPECT_EQ(doc.TagName(doc.Child()), "p");
    EXPECT_EQ(XmlCheckIndex(doc), "");
    EXPECT_FALSE(XmlDoc().AddMarkup("<x/>", XmlEditFlag::AsChild));
}

TEST(AddMarkup, NodesThatIllFormedMarkupStretchesOverElementsAreNoReference) {
    XmlDoc doc = Parsed("<r><a/><b/></r>");
    GoTo(doc, {"r", "a"});
    EXPECT_FALSE(doc.AddMarkup("<!--", 0));
    EXPECT_EQ(doc.Text(), "<r><a/><!--<b/></r>");
    // The unterminated comment now scans over b and the end tag: nothing is edited from it.
    GoTo(doc, {"r", "a"});
    ASSERT_EQ(doc.NextNode(0), XmlNodeType::NodeError);
    // Four bytes each for the comment opener, b and the end tag of r: 4 + 4 + 4 = 12.
    EXPECT_EQ(doc.NodeLength(), 12);
    // Deleting this node, or adding after it, would work on a range that holds the tags of b and
    // r, which still have records. So each of the five edits must refuse and leave text and index
    // alone.
    EXPECT_FALSE(doc.DeleteNode());
    EXPECT_FALSE(doc.AddNode(XmlNodeType::Comment, "c", 0));
    EXPECT_FALSE(doc.AddElement("c", nullptr, 0));
    EXPECT_FALSE(doc.AddMarkup("<c/>", 0));
    EXPECT_FALSE(doc.SetText(doc.Element(), "x", 0));
    EXPECT_EQ(doc.Text(), "<r><a/><!--<b/></r>");
    EXPECT_EQ(XmlCheckIndex(doc), "");
}

TEST(AddNode, CommentsWithALineBreakAndElementsWithout) {
    XmlDoc doc = Parsed("<r><a/></r>");
    GoTo(doc, {"r", "a"});
    ASSERT_TRUE(doc.AddNode(XmlNodeType::Comment, " c ", 0));
    EXPECT_EQ(doc.Text(), "<r><a/><!-- c -->\r\n</r>");
    EXPECT_EQ(doc.NodeType(), XmlNodeType::Comment);
    EXPECT_EQ(doc.NodeOffset(), 7);
    // The node is the comment alone, 4 + 3 + 3 bytes; the line break written after it is not
    // counted, which is why the next node goes between the two.
    EXPECT_EQ(doc.NodeLength(), 10);
    EXPECT_EQ(doc.TagName(doc.Element()), "a");  // the element before the node
    // After the current node.
    ASSERT_TRUE(doc.AddNode(XmlNodeType::Element, "e k='v'", 0));
    EXPECT_EQ(doc.Text(), "<r><a/><!-- c --><e k='v'/>\r\n</r>");
    EXPECT_EQ(doc.NodeType(), XmlNodeType::Element);
    EXPECT_EQ(doc.TagName(doc.Element()), "e");
    ASSERT_TRUE(doc.AddNode(XmlNodeType::Text, "x<y", 0));
    ASSERT_TRUE(doc.AddNode(XmlNodeType::CData, "raw", 0));
    EXPECT_EQ(doc.Text(), "<r><a/><!-- c --><e k='v'/>x&lt;y<![CDATA[raw]]>\r\n</r>");
    // While a node is current, GetText reads that node and not the element passed in: e is empty,
    // yet the CDATA content comes back.
    EXPECT_EQ(doc.GetText(doc.Element()), "raw");
    ExpectSound(doc);

    // NodeMarkup accepts 0x1000 and yields empty markup, but AddNode must still turn it down, as
    // it does empty text below.
    for (int32_t type : {XmlNodeType::LoneEndTag, 0x1000})
        EXPECT_FALSE(doc.AddNode(type, "x", 0)) << type;
    // A CDATA node is one section, so its terminator cannot be split over two sections as
    // AddElement does with the Cdata flag.
    EXPECT_FALSE(doc.AddNode(XmlNodeType::CData, "a]]>b", 0));
    EXPECT_FALSE(doc.AddNode(XmlNodeType::Comment, "a-->b", 0));
    EXPECT_FALSE(doc.AddNode(XmlNodeType::Text, "", 0));
    EXPECT_EQ(doc.Text(), "<r><a/><!-- c --><e k='v'/>x&lt;y<![CDATA[raw]]>\r\n</r>");
}

TEST(AddNode, BeforeEveryElementAndIntoAnEmptyParent) {
    XmlDoc doc = Parsed("<r><a/></r>");
    GoTo(doc, {"r"});
    // Now the position is inside r with no child current, so InsertBefore means before the first
    // child.
    ASSERT_TRUE(doc.Descend());
    ASSERT_TRUE(doc.AddNode(XmlNodeType::ProcessingInstruction, "pi",
                            XmlEditFlag::InsertBefore | XmlEditFlag::NoLineBreak));
    EXPECT_EQ(doc.Text(), "<r><?pi?><a/></r>");
    EXPECT_EQ(doc.Element(), 0);
    // Record 0 is the document, 1 is r and 2 is a; the six bytes of the instruction move a from 3
    // to 9.
    EXPECT_EQ(doc.Record(2).start, 9);
    ExpectSound(doc);

    doc = Parsed("<r><p/></r>");
    GoTo(doc, {"r", "p"});
    ASSERT_TRUE(doc.Descend());
    ASSERT_TRUE(doc.AddNode(XmlNodeType::Text, "t", 0));
    EXPECT_EQ(doc.Text(), "<r><p>t</p></r>");
    EXPECT_EQ(doc.GetText(doc.Element()), "t");
    ExpectSound(doc);
}

TEST(RemoveElement, FirstLastAndOnlyChildWithTheWhitespaceToTheNextTag) {
    XmlDoc doc = Parsed("<r>\r\n  <a/>\r\n  <b><x/></b>\r\n  <c/>\r\n</r>");
    GoTo(doc, {"r", "b", "x"});
    // This mark sits on a child of the element deleted below and must vanish with it; the one on c
    // must survive both deletions before it.
    ASSERT_TRUE(doc.SetMark("x", 0));
    GoTo(doc, {"r", "c"});
    ASSERT_TRUE(doc.SetMark("c", 0));

    GoTo(doc, {"r", "b"});
    // The markup of an element includes the whitespace up to the next tag, and DeleteElement
    // removes that same range, so the indentation before the element is left for its successor.
    EXPECT_EQ(doc.GetElementMarkup(doc.Element()), "<b><x/></b>\r\n  ");
    ASSERT_TRUE(doc.DeleteElement());  // the middle one, with its child
    EXPECT_EQ(doc.Text(), "<r>\r\n  <a/>\r\n  <c/>\r\n</r>");
    EXPECT_EQ(doc.TagName(doc.Element()), "a");  // the previous sibling
    EXPECT_FALSE(doc.GotoMark("x", 0));
    ExpectSound(doc);

    GoTo(doc, {"r", "a"});
    ASSERT_TRUE(doc.DeleteElement());  // the first: no element is current afterwards
    EXPECT_EQ(doc.Element(), 0);
    EXPECT_EQ(doc.Text(), "<r>\r\n  <c/>\r\n</r>");
    ASSERT_TRUE(doc.GotoMark("c", 0));
    EXPECT_EQ(doc.TagName(doc.Element()), "c");
    ExpectSound(doc);

    ASSERT_TRUE(doc.DeleteElement());  // the only one
    // The whitespace before c belongs to no element and stays, while the line break after c goes
    // with it.
    EXPECT_EQ(doc.Text(), "<r>\r\n  </r>");
    EXPECT_EQ(doc.Record(1).firstChild, 0);
    EXPECT_FALSE(doc.DeleteElement());
    ExpectSound(doc);

    // The root of the document, with the line break after it.
    GoTo(doc, {"r"});
    ASSERT_TRUE(doc.DeleteElement());
    EXPECT_EQ(doc.Text(), "");
    EXPECT_EQ(doc.Record(0).firstChild, 0);
    EXPECT_EQ(XmlCheckIndex(doc), "");
}

TEST(RemoveElement, DeleteChildAndTheLastChild) {
    XmlDoc doc = Parsed("<r><a/><b/><c/></r>");
    GoTo(doc, {"r"});
    ASSERT_TRUE(doc.FindChild("c"));
    ASSERT_TRUE(doc.DeleteChild());
    EXPECT_EQ(doc.Text(), "<r><a/><b/></r>");
    EXPECT_EQ(doc.TagName(doc.Child()), "b");
    const int32_t first = doc.Record(1).firstChild;
    // The previous link of the first child leads to the last one, so deleting the last child has
    // to repoint it from c to b.
    EXPECT_EQ(doc.TagName(doc.Record(first).previous), "b");  // the ring's last child
    ExpectSound(doc);
    // The element r is current here but no child is, so there is nothing to delete.
    doc.SetPosition(0, 1, 0);
    EXPECT_FALSE(doc.DeleteChild());
}

TEST(DeleteNode, ALoneEndTagThatWasTheOnlyProblemClearsErrorInside) {
    XmlDoc doc;
    ASSERT_FALSE(doc.ParseText("<r><a/>t<!--c--></x><b/></r>"));
    GoTo(doc, {"r"});
    const int32_t r = doc.Element();
    ASSERT_TRUE(doc.Record(r).Has(XmlElementFlag::ErrorInside));
    ASSERT_TRUE(doc.Descend());
    ASSERT_EQ(doc.NextNode(XmlNodeType::LoneEndTag), XmlNodeType::LoneEndTag);
    ASSERT_TRUE(doc.DeleteNode());
    EXPECT_EQ(doc.Text(), "<r><a/>t<!--c--><b/></r>");
    EXPECT_FALSE(doc.Record(r).Has(XmlElementFlag::ErrorInside));
    // The current node is the one before it.
    EXPECT_EQ(doc.NodeType(), XmlNodeType::Comment);
    // The start tag of r, a and the letter t take 3 + 4 + 1 = 8 bytes, so the comment starts at 8.
    EXPECT_EQ(doc.NodeOffset(), 8);
    EXPECT_EQ(doc.NodeLength(), 8);
    EXPECT_EQ(doc.TagName(doc.Element()), "a");
    ExpectSound(doc);

    // Two stray end tags: removing one leaves the flag.
    ASSERT_FALSE(doc.ParseText("<r></x></y></r>"));
    doc.SetPosition(1, 0, 0);
    ASSERT_EQ(doc.NextNode(XmlNodeType::LoneEndTag), XmlNodeType::LoneEndTag);
    ASSERT_TRUE(doc.DeleteNode());
    // The second stray end tag is still there, so the flag has to be worked out from the remaining
    // content and not just cleared.
    EXPECT_TRUE(doc.Record(1).Has(XmlElementFlag::ErrorInside));
    EXPECT_EQ(doc.NodeType(), 0);  // nothing before it
}

TEST(DeleteNode, TheCurrentElementWithoutTheWhitespaceAfterIt) {
    XmlDoc doc = Parsed("<r><a/> <b/>\r\n<c/></r>");
    GoTo(doc, {"r", "b"});
    // With no other node selected, DeleteNode takes the current element by its tags alone.
    // DeleteElement would have taken the line break as well.
    ASSERT_TRUE(doc.DeleteNode());
    EXPECT_EQ(doc.Text(), "<r><a/> \r\n<c/></r>");
    EXPECT_EQ(doc.NodeType(), XmlNodeType::Whitespace);
    // The blank before b and the line break after it now touch and read as one whitespace node,
    // starting at 7 right after a.
    EXPECT_EQ(doc.NodeOffset(), 7);
    EXPECT_EQ(doc.TagName(doc.Element()), "a");
    ExpectSound(doc);
    doc.SetPosition(1, 0, 0);
    EXPECT_FALSE(doc.DeleteNode());
}

}  // namespace
