// Navigation and marks: the finds and walks over elements and nodes, names and paths, and
// named positions kept while the position moves.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/xml/xml_test_util.h"
#include "xml/xml_doc.h"

namespace {

// Checks that moving through a parsed XmlDoc visits the right places and that saved places can be
// revisited. The tests parse a text, set the current position (a parent, element and child record,
// plus the node last met), step with NextNode, FindElement, FindChild, Descend and Ascend, then
// compare names, offsets or record indexes. Steps go forward from the current position, so the
// tests rewind with SetPosition before searching the same range again. The mark tests save
// positions by name in numbered maps, move away and return, then look at how the maps' buckets
// grow and pack.
constexpr const char* kDocument =
    "<?xml version=\"1.0\"?>\r\n"
    "<!DOCTYPE root SYSTEM \"r.dtd\">\r\n"
    "<root a=\"1\" b='2' c>"
    "text &amp; more"
    "<!-- note -->"
    "<x id=\"1\"/>"
    "<![CDATA[raw]]>"
    "<y><z/></y>"
    "</stray>"
    "<x id=\"2\">two</x>"
    "  "
    "<?pi target?>"
    "</root>\r\n";

// The nodes NextNode(0) meets from the current position on, as type and name.
std::vector<std::pair<int32_t, std::string>> Walk(XmlDoc& doc) {
    // The mask 0 accepts a node of whatever type, and NextNode returns 0 once the current parent
    // has no more. GetName names the node just met, so it has to be read before the next step.
    // Afterwards the position stays on the last node met; a caller that wants to start over must
    // call SetPosition.
    std::vector<std::pair<int32_t, std::string>> nodes;
    for (int32_t type; (type = doc.NextNode(0)) != 0;)
        nodes.emplace_back(type, doc.GetName());
    return nodes;
}

TEST(NextNode, MeetsEveryNodeInDocumentOrderAndStopsAtTheParentsEndTag) {
    XmlDoc doc;
    // ParseText returns false for a malformed text but still leaves a tree that can be walked.
    // Here the unmatched end tag turns up below as a LoneEndTag node between y and the second x.
    ASSERT_FALSE(doc.ParseText(kDocument));  // the stray end tag
    using N = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(Walk(doc), (N{{XmlNodeType::ProcessingInstruction, "xml"},
                            {XmlNodeType::Whitespace, "#text"},
                            {XmlNodeType::DocType, "root"},
                            {XmlNodeType::Whitespace, "#text"},
                            {XmlNodeType::Element, "root"},
                            {XmlNodeType::Whitespace, "#text"}}));
    // Walk left the position at the end of the top level, where a search for root would find
    // nothing more. Three zeros mean the top level with nothing met yet.
    doc.SetPosition(0, 0, 0);
    ASSERT_TRUE(doc.FindElement("root"));
    ASSERT_TRUE(doc.Descend());
    // An element counts as one node at this level: y is listed once and its child z is not,
    // because only Descend goes inside. The closing tag of root ends the walk, so the whitespace
    // after it is not listed.
    EXPECT_EQ(Walk(doc), (N{{XmlNodeType::Text, "#text"},
                            {XmlNodeType::Comment, "#comment"},
                            {XmlNodeType::Element, "x"},
                            {XmlNodeType::CData, "#cdata-section"},
                            {XmlNodeType::Element, "y"},
                            {XmlNodeType::LoneEndTag, "stray"},
                            {XmlNodeType::Element, "x"},
                            {XmlNodeType::Whitespace, "#text"},
                            {XmlNodeType::ProcessingInstruction, "pi"}}));
}

TEST(NextNode, MeetsRejectedMarkupAsAnErrorNode) {
    XmlDoc doc;
    // Offsets in this text: r's tag takes 0 to 2, the rejected <1> takes 3 to 5, the text t stands
    // at 6 and the rejected <!x> starts at 7. The text node therefore has offset 6 further down.
    ASSERT_FALSE(doc.ParseText("<r><1>t<!x></r>"));
    ASSERT_TRUE(doc.FindElement(nullptr));
    ASSERT_TRUE(doc.Descend());
    EXPECT_EQ(Walk(doc),
              (std::vector<std::pair<int32_t, std::string>>{{XmlNodeType::NodeError, ""},
                                                            {XmlNodeType::Text, "#text"},
                                                            {XmlNodeType::NodeError, ""}}));
    // The root element is record 1, the first one the parser makes. Naming it as parent with no
    // element current has the same effect as finding it and calling Descend.
    doc.SetPosition(1, 0, 0);
    ASSERT_EQ(doc.NextNode(XmlNodeType::Text), XmlNodeType::Text);
    EXPECT_EQ(doc.NodeOffset(), 6);
}

TEST(NextNode, KeepsTheNodeAndTheElementBeforeIt) {
    XmlDoc doc;
    doc.ParseText(kDocument);
    ASSERT_TRUE(doc.FindElement("root"));
    const int32_t root = doc.Element();
    ASSERT_TRUE(doc.Descend());
    ASSERT_EQ(doc.NextNode(XmlNodeType::Comment), XmlNodeType::Comment);
    EXPECT_EQ(doc.Text().substr(doc.NodeOffset(), doc.NodeLength()), "<!-- note -->");
    EXPECT_EQ(doc.Element(), 0);  // the comment comes before every element
    // The search passes the first x on its way to the CDATA section. Element() then gives the last
    // element before the node, so a later element search knows where to go on.
    ASSERT_EQ(doc.NextNode(XmlNodeType::CData), XmlNodeType::CData);
    EXPECT_EQ(doc.TagName(doc.Element()), "x");
    EXPECT_EQ(doc.Parent(), root);
    EXPECT_EQ(doc.Child(), 0);
    // No further comment: 0, and the CDATA node stays current.
    const int32_t offset = doc.NodeOffset();
    EXPECT_EQ(doc.NextNode(XmlNodeType::Comment), 0);
    EXPECT_EQ(doc.NodeOffset(), offset);
    EXPECT_EQ(doc.NodeType(), XmlNodeType::CData);
    // From a node, the next element is the one after it.
    ASSERT_EQ(doc.NextNode(XmlNodeType::Element), XmlNodeType::Element);
    EXPECT_EQ(doc.TagName(doc.Element()), "y");
    // An element met by NextNode has node length 0; its extent is kept in its record instead, so
    // NodeLength can't be used to cut an element out of the text.
    EXPECT_EQ(doc.NodeLength(), 0);
}

TEST(NextNode, ATextWithAGreaterThanSignInItsMiddleIsTwoTextNodes) {
    XmlDoc doc;
    // A text node ends right after a '>', so the run is cut behind each one: "a>", then "b \r\n>",
    // then the remaining "c" up to the end tag.
    ASSERT_TRUE(doc.ParseText("<r>a>b \r\n>c</r>"));
    ASSERT_TRUE(doc.FindElement(nullptr));
    ASSERT_TRUE(doc.Descend());
    std::vector<std::string> texts;
    while (doc.NextNode(0) != 0)
        texts.push_back(doc.Text().substr(doc.NodeOffset(), doc.NodeLength()));
    EXPECT_EQ(texts, (std::vector<std::string>{"a>", "b \r\n>", "c"}));
    // A whitespace run that a '>' turns into text goes on past that '>'.
    ASSERT_TRUE(doc.ParseText("<r> >c</r>"));
    doc.FindElement(nullptr);
    doc.Descend();
    // The node starts as a whitespace run, but the '>' makes it text, and it then continues to the
    // end tag: space, '>' and c give the length 3.
    ASSERT_EQ(doc.NextNode(0), XmlNodeType::Text);
    EXPECT_EQ(doc.NodeLength(), 3);
}

TEST(NextNode, UnderAnEmptyParentFindsNothing) {
    XmlDoc doc;
    doc.ParseText("<r><e/><p>text</r>");  // p has no end tag: its text follows it under r
    ASSERT_TRUE(doc.FindChild("e"));
    // Both elements have no content of their own, e because of its empty-element tag and p because
    // it was never ended. Descend still succeeds on them, and the walk must stop at once instead
    // of running on into the text that belongs to r.
    for (const char* name : {"e", "p"}) {
        doc.SetPosition(1, 0, 0);
        ASSERT_TRUE(doc.FindElement(name));
        ASSERT_TRUE(doc.Descend());
        EXPECT_EQ(doc.NextNode(0), 0) << name;
    }
    doc.SetPosition(1, 0, 0);
    ASSERT_TRUE(doc.FindElement("p"));
    // Stepping on from p, rather than descending into it, reaches the text, which shows that it is
    // a sibling of p under r.
    ASSERT_EQ(doc.NextNode(0), XmlNodeType::Text);
    EXPECT_EQ(doc.Text().substr(doc.NodeOffset(), doc.NodeLength()), "text");
}

TEST(FindElement, StepsThroughTheElementsAndMatchesTheTagNameAlone) {
    XmlDoc doc;
    doc.ParseText(kDocument);
    doc.FindElement("root");
    doc.Descend();
    std::vector<std::string> all;
    while (doc.FindElement(nullptr))
        all.push_back(doc.TagName(doc.Element()));
    EXPECT_EQ(all, (std::vector<std::string>{"x", "y", "x"}));
    // A path step or an index after the name still matches the tag name.
    for (const char* name : {"x", "x[2]", "x/y", "x y", "x=1"}) {
        // Rewinds to before root's first child while keeping root as parent. The failed third
        // search of the previous name left the second x current, so without this the next name
        // would find nothing.
        doc.SetPosition(doc.Parent(), 0, 0);
        ASSERT_TRUE(doc.FindElement(name)) << name;
        EXPECT_EQ(doc.GetAttrName(0), "id");
        ASSERT_TRUE(doc.FindElement(name)) << name;
        EXPECT_FALSE(doc.FindElement(name)) << name;
    }
    // The failed searches below move nothing, so this one rewind serves all of them. The last
    // search for X differs from the one before it only by the IgnoreCase flag.
    doc.SetPosition(doc.Parent(), 0, 0);
    EXPECT_FALSE(doc.FindElement("xx"));
    EXPECT_FALSE(doc.FindElement("X"));
    doc.SetFlags(XmlDocFlag::IgnoreCase);
    EXPECT_TRUE(doc.FindElement("X"));
}

TEST(FindElement, NextNodeWithTheElementMaskStepsAlike) {
    XmlDoc doc;
    doc.ParseText(kDocument);
    doc.FindElement("root");
    doc.Descend();
    std::vector<int32_t> byFind, byNode;
    while (doc.FindElement(nullptr))
        byFind.push_back(doc.Element());
    // Both loops must start at the same place for their record indexes to be comparable. The mask
    // makes NextNode pass over text, comments and the stray end tag, leaving the three children x,
    // y and x.
    doc.SetPosition(doc.Parent(), 0, 0);
    while (doc.NextNode(XmlNodeType::Element) == XmlNodeType::Element)
        byNode.push_back(doc.Element());
    EXPECT_EQ(byFind, byNode);
    EXPECT_EQ(byFind.size(), 3u);
}

TEST(FindChild, DescendAndAscendMoveTheTriple) {
    XmlDoc doc;
    doc.ParseText(kDocument);
    // No element current: the first element is taken first.
    ASSERT_TRUE(doc.FindChild("y"));
    const int32_t root = doc.Element(), y = doc.Child();
    EXPECT_EQ(doc.Parent(), 0);
    EXPECT_EQ(doc.TagName(y), "y");
    // Descend shifts the triple down one level: (0, root, y) becomes (root, y, 0). Ascend shifts
    // it back, so the parent becomes the element, the element becomes the child, and the child z
    // found in between is dropped.
    ASSERT_TRUE(doc.Descend());
    EXPECT_EQ(std::make_tuple(doc.Parent(), doc.Element(), doc.Child()),
              std::make_tuple(root, y, 0));
    ASSERT_TRUE(doc.FindChild("z"));
    ASSERT_TRUE(doc.Ascend());
    EXPECT_EQ(std::make_tuple(doc.Parent(), doc.Element(), doc.Child()),
              std::make_tuple(0, root, y));
    // At the top level the parent is 0, so there is nothing to go up to. The call fails and leaves
    // the triple as it was, as the comparison below confirms.
    EXPECT_FALSE(doc.Ascend());
    // A failed search moves nothing.
    EXPECT_FALSE(doc.FindChild("nothing"));
    EXPECT_EQ(std::make_tuple(doc.Parent(), doc.Element(), doc.Child()),
              std::make_tuple(0, root, y));
    doc.SetPosition(0, 0, 0);
    // With no element current, FindChild first takes the first element and searches under it. When
    // that search fails, the element must not stay current either.
    EXPECT_FALSE(doc.FindChild("nothing"));
    EXPECT_EQ(doc.Element(), 0);
    EXPECT_FALSE(doc.Descend());
}

TEST(Names, AttributesPathsAndNodeNames) {
    XmlDoc doc;
    doc.ParseText(kDocument);
    ASSERT_EQ(doc.NextNode(0), XmlNodeType::ProcessingInstruction);
    EXPECT_EQ(doc.GetAttrName(0), "version");  // pseudo-attributes of the declaration
    EXPECT_EQ(doc.GetName(), "xml");
    ASSERT_TRUE(doc.FindElement("root"));
    EXPECT_EQ(doc.GetAttrName(0), "a");
    EXPECT_EQ(doc.GetAttrName(1), "b");
    EXPECT_EQ(doc.GetAttrName(2), "c");  // written without value
    EXPECT_EQ(doc.GetAttrName(3), "");
    EXPECT_EQ(doc.GetAttrName(-1), "");
    doc.Descend();
    ASSERT_TRUE(doc.FindElement("x"));
    const int32_t first = doc.Element();
    ASSERT_TRUE(doc.FindElement("y"));
    // Taken straight from the records, z never becomes current; ElementPath works from any record
    // index.
    const int32_t z = doc.Record(doc.Element()).firstChild;
    ASSERT_TRUE(doc.FindElement("x"));
    EXPECT_EQ(doc.ElementPath(first), "/root/x");
    // The index counts only siblings of the same name, so the y in between doesn't matter, and the
    // first x gets no index.
    EXPECT_EQ(doc.ElementPath(doc.Element()), "/root/x[2]");
    EXPECT_EQ(doc.ElementPath(z), "/root/y/z");
    EXPECT_EQ(doc.ElementPath(0), "");
    EXPECT_EQ(doc.TagName(0), "");
    // Nothing to name on an empty document.
    XmlDoc empty;
    EXPECT_EQ(empty.GetName(), "");
    EXPECT_FALSE(empty.FindElement(nullptr));
    EXPECT_EQ(empty.NextNode(0), 0);
}

// From every element of a document, the walks under it meet exactly its child records, in
// order, whichever way they step.
class EveryPosition : public testing::TestWithParam<const char*> {};

TEST_P(EveryPosition, WalksUnderEachElementMeetItsChildren) {
    XmlDoc doc;
    doc.ParseText(GetParam());
    int32_t visited = 0;
    // Record 0 stands for the document itself and its children are the top-level elements, so the
    // loop covers the top level as well.
    for (int32_t p = 0; p < doc.Used(); ++p) {
        std::vector<int32_t> links;
        for (int32_t c = doc.Record(p).firstChild; c != 0; c = doc.Record(c).next)
            links.push_back(c);
        visited += static_cast<int32_t>(links.size());
        std::vector<int32_t> byFind, byNode, byChild;
        doc.SetPosition(p, 0, 0);
        while (doc.FindElement(nullptr))
            byFind.push_back(doc.Element());
        doc.SetPosition(p, 0, 0);
        for (int32_t t; (t = doc.NextNode(0)) != 0;)
            if (t == XmlNodeType::Element) byNode.push_back(doc.Element());
        if (p != 0) {
            // FindChild looks under the current element, so p goes into the element place here,
            // whereas the other two walks take it as parent.
            doc.SetPosition(doc.Record(p).parent, p, 0);
            while (doc.FindChild(nullptr))
                byChild.push_back(doc.Child());
        } else {
            // Record 0 can't be a current element: FindChild would take the first element and
            // search under that. The expected list is copied instead, so the comparison of byChild
            // says nothing for p = 0.
            byChild = links;
        }
        EXPECT_EQ(byFind, links) << "under " << p;
        EXPECT_EQ(byNode, links) << "under " << p;
        EXPECT_EQ(byChild, links) << "under " << p;
    }
    // Each record except record 0 must be the child of exactly one other, so the child lists
    // together hold Used() - 1 entries. A record linked twice or not at all would change the sum.
    EXPECT_EQ(visited, doc.Used() - 1);
}

// The texts add unended elements, stray end tags, a '>' inside a quoted value, and tags inside a
// comment and a CDATA section, which must not count as elements.
INSTANTIATE_TEST_SUITE_P(Documents, EveryPosition,
                         testing::Values(kDocument, "<html><body><p>one<p>two<br></body></html>",
                                         "<r><a><b></a><c/></x><d>t</r>",
                                         "<a x='>'><b/><!-- <c/> --><![CDATA[<d/>]]><e></e></a>"));

TEST(Marks, RestoreTheSavedPositionWhileTheDocumentIsNavigated) {
    XmlDoc doc;
    doc.ParseText(kDocument);
    ASSERT_TRUE(doc.FindChild("y"));
    const auto atChild = std::make_tuple(doc.Parent(), doc.Element(), doc.Child());
    ASSERT_TRUE(doc.SetMark("child", 0));
    ASSERT_TRUE(doc.Descend());
    ASSERT_TRUE(doc.FindChild("z"));
    ASSERT_TRUE(doc.Descend());
    const auto atZ = std::make_tuple(doc.Parent(), doc.Element(), doc.Child());
    ASSERT_TRUE(doc.SetMark("element", 1));
    doc.SetPosition(doc.Element(), 0, 0);
    const int32_t z = doc.Parent();
    ASSERT_TRUE(doc.SetMark("parent", 0));
    doc.SetPosition(0, 0, 0);
    // Leaves the position on a node at the top level, so each GotoMark has to replace a position
    // unlike the saved one.
    doc.NextNode(0);

    ASSERT_TRUE(doc.GotoMark("child", 0));
    EXPECT_EQ(std::make_tuple(doc.Parent(), doc.Element(), doc.Child()), atChild);
    ASSERT_TRUE(doc.GotoMark("element", 1));
    EXPECT_EQ(std::make_tuple(doc.Parent(), doc.Element(), doc.Child()), atZ);
    ASSERT_TRUE(doc.GotoMark("parent", 0));
    EXPECT_EQ(std::make_tuple(doc.Parent(), doc.Element(), doc.Child()), std::make_tuple(z, 0, 0));
    // Names belong to their map; a name set again moves.
    EXPECT_FALSE(doc.GotoMark("element", 0));
    EXPECT_FALSE(doc.GotoMark("never", 0));
    EXPECT_FALSE(doc.GotoMark(nullptr, 0));
    EXPECT_FALSE(doc.SetMark(nullptr, 0));
    doc.SetPosition(0, 0, 0);
    ASSERT_TRUE(doc.SetMark("child", 0));
    doc.FindElement(nullptr);
    ASSERT_TRUE(doc.GotoMark("child", 0));
    EXPECT_EQ(doc.Element(), 0);
}

TEST(Marks, ADeletedElementsMarkIsGoneAfterPruning) {
    XmlDoc doc;
    doc.ParseText("<r><a/><b/><c/></r>");
    ASSERT_TRUE(doc.SetMarkBuckets(1, 0));  // one bucket: every mark in one array
    for (const char* name : {"a", "b", "c"}) {
        doc.SetPosition(0, 1, 0);
        ASSERT_TRUE(doc.FindChild(name));
        ASSERT_TRUE(doc.SetMark(name, 0));
    }
    doc.SetPosition(0, 1, 0);
    ASSERT_TRUE(doc.FindChild("b"));
    doc.UnlinkElement(doc.Child());
    doc.PruneMarks();
    EXPECT_FALSE(doc.GotoMark("b", 0));
    ASSERT_TRUE(doc.GotoMark("c", 0));
    EXPECT_EQ(doc.TagName(doc.Child()), "c");
    // The marks left moved up and stay packed; the final slot is still the last.
    const XmlMark* bucket = doc.MarkMap(0)->buckets[0].get();
    EXPECT_EQ(bucket[0].name, "a");
    EXPECT_EQ(bucket[1].name, "c");
    EXPECT_FALSE(bucket[1].flags & XmlMarkFlag::LastSlot);
    EXPECT_FALSE(bucket[2].flags & XmlMarkFlag::Used);
    // Slots are counted from 0, so 13 means 14 slots: the third mark made the bucket grow from 2,
    // and pruning doesn't shrink it.
    EXPECT_EQ(XmlMarkMap::LastSlotOf(bucket), 13);
}

TEST(Marks, ABucketGrowsFromTwoSlotsTo14And38) {
    XmlDoc doc;
    doc.ParseText("<r/>");
    ASSERT_TRUE(doc.SetMarkBuckets(1, 2));
    // Fetches the bucket anew on each call, since a pointer kept from before a growth could refer
    // to the old array.
    auto lastSlot = [&] { return XmlMarkMap::LastSlotOf(doc.MarkMap(2)->buckets[0].get()); };
    std::vector<int32_t> sizes;
    for (int i = 1; i <= 15; ++i) {
        ASSERT_TRUE(doc.SetMark(("m" + std::to_string(i)).c_str(), 2));
        sizes.push_back(lastSlot() + 1);
    }
    // With a single bucket all names land together. m1 and m2 fill the 2 slots, m3 brings 14,
    // which last through m14, and m15 brings 38.
    EXPECT_EQ(sizes,
              (std::vector<int32_t>{2, 2, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 38}));
    for (int i = 1; i <= 15; ++i)
        EXPECT_TRUE(doc.GotoMark(("m" + std::to_string(i)).c_str(), 2));
    // The maps below 2 came into being with it, with the same count.
    EXPECT_EQ(doc.MarkMapCount(), 3);
    EXPECT_EQ(doc.MarkMap(0)->count, 1);
}

TEST(Marks, MapsAndBucketCounts) {
    XmlDoc doc;
    doc.ParseText("<r/>");
    ASSERT_TRUE(doc.SetMark("m", 0));
    EXPECT_FALSE(doc.SetMarkBuckets(3, 0));  // the map exists: its 7 buckets stay
    EXPECT_EQ(doc.MarkMap(0)->count, 7);
    EXPECT_TRUE(doc.SetMarkBuckets(3, 1));
    EXPECT_EQ(doc.MarkMap(1)->count, 3);
    EXPECT_FALSE(doc.SetMarkBuckets(0, 2));
    EXPECT_FALSE(doc.SetMark("m", -1));
    EXPECT_FALSE(doc.SetMark("m", XmlDoc::kMaxMarkMap + 1));
    // The refused calls create no map: only map 0, made by SetMark, and map 1, made by
    // SetMarkBuckets, exist.
    EXPECT_EQ(doc.MarkMapCount(), 2);
    // The hash is the sum of the bytes modulo the bucket count: 97 + 98 = 195, and 195 % 7 = 6.
    EXPECT_EQ(XmlDoc::NameHash("ab", 7), (97 + 98) % 7);
    // Bytes count as signed: 0xE4 adds -28.
    EXPECT_EQ(XmlDoc::NameHash("a\xE4", 1000), 97 - 28);
}

}  // namespace
