// The element index and the record operations: segmented growth, the children ring through
// linking and unlinking, freeing, well-formedness and the copy of a document.
#include <gtest/gtest.h>

#include <vector>

#include "tests/xml/xml_test_util.h"
#include "xml/xml_check.h"
#include "xml/xml_doc.h"

namespace {

using xmltest::Shape;

TEST(XmlIndexGrowth, MovesIntoANewSegmentByFillingTheOldOne) {
    XmlIndex index;
    index.Grow(65000);
    ASSERT_EQ(index.SegmentsInUse(), 1);
    index.Record(64999).start = 7;
    // The default growth of 65,000 records in use: 97,500.
    index.Grow(65000 + 65000 / 2);
    EXPECT_EQ(index.Allocated(), 97500);
    EXPECT_EQ(index.SegmentsInUse(), 2);
    EXPECT_EQ(index.Record(64999).start, 7);
    // Segment 0 is full now and segment 1 holds exactly 31,964 (ASan sees the ends).
    index.Record(65535).start = 1;
    index.Record(97499).start = 2;
    EXPECT_EQ(index.Record(65536).start, 0);  // new records are zeroed
}

TEST(XmlIndexGrowth, OneSegmentMorePerCall) {
    XmlIndex index;
    index.Grow(10);
    EXPECT_EQ(index.Capacity(), 4);
    index.Grow(200000);
    EXPECT_EQ(index.Allocated(), 131072);
    index.Grow(200000);
    EXPECT_EQ(index.Allocated(), 196608);
    index.Grow(200000);
    EXPECT_EQ(index.Allocated(), 200000);
    EXPECT_EQ(index.SegmentsInUse(), 4);
    index.Grow(100);  // never shrinks
    EXPECT_EQ(index.Allocated(), 200000);
    // Past the segment-pointer array's 4 slots it becomes 2 × 4 + 4 long.
    index.Grow(5 * 65536);
    EXPECT_EQ(index.Capacity(), 12);
}

TEST(XmlIndexGrowth, FromNothingStraightIntoTheSecondSegment) {
    XmlIndex index;
    index.Grow(65536 + 8);
    index.Record(0).start = 1;
    index.Record(65543).start = 2;
    EXPECT_EQ(index.SegmentsInUse(), 2);
}

// Children a, b, c under r; record numbers 2, 3, 4.
class Records : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(doc.ParseText("<r><a><x/></a><b/><c/></r>")); }
    std::vector<int32_t> Children(int32_t p) {
        std::vector<int32_t> out;
        for (int32_t c = doc.Record(p).firstChild; c != 0; c = doc.Record(c).next)
            out.push_back(c);
        return out;
    }
    XmlDoc doc;
    static constexpr int32_t r = 1, a = 2, x = 3, b = 4, c = 5;
};

TEST_F(Records, UnlinkingTheFirstChildMovesFirstSiblingAndTheRing) {
    EXPECT_EQ(doc.UnlinkElement(a), 0);
    EXPECT_EQ(Children(r), (std::vector<int32_t>{b, c}));
    EXPECT_TRUE(doc.Record(b).Has(XmlElementFlag::FirstSibling));
    EXPECT_EQ(doc.Record(b).previous, c);
    // a's subtree is freed: a and x flagged Deleted, on the free list, never handed out.
    EXPECT_EQ(doc.Record(a).levelFlags, XmlElementFlag::Deleted);
    EXPECT_EQ(doc.Record(x).levelFlags, XmlElementFlag::Deleted);
    EXPECT_EQ(doc.FreeHead(), a);
    EXPECT_EQ(doc.Record(a).next, x);
    EXPECT_EQ(doc.NewRecord(), 6);
}

TEST_F(Records, UnlinkingTheLastChildMakesItsPredecessorTheLast) {
    EXPECT_EQ(doc.UnlinkElement(c), b);
    EXPECT_EQ(Children(r), (std::vector<int32_t>{a, b}));
    EXPECT_EQ(doc.Record(a).previous, b);
    EXPECT_EQ(doc.Record(b).next, 0);
    EXPECT_EQ(doc.UnlinkElement(b), a);
    EXPECT_EQ(doc.UnlinkElement(a), 0);
    EXPECT_EQ(doc.Record(r).firstChild, 0);
    EXPECT_EQ(XmlCheckIndex(doc), "");
}

TEST_F(Records, LinkingFirstLastAndAfterKeepsTheRing) {
    const int32_t first = doc.NewRecord(), middle = doc.NewRecord(), last = doc.NewRecord();
    doc.LinkElement(r, 0, first);
    doc.LinkElement(r, c, last);
    doc.LinkElement(r, a, middle);
    EXPECT_EQ(Children(r), (std::vector<int32_t>{first, a, middle, b, c, last}));
    EXPECT_TRUE(doc.Record(first).Has(XmlElementFlag::FirstSibling));
    EXPECT_FALSE(doc.Record(a).Has(XmlElementFlag::FirstSibling));
    EXPECT_EQ(doc.Record(first).previous, last);
    EXPECT_EQ(doc.Record(middle).previous, a);
    EXPECT_EQ(doc.Record(b).previous, middle);
    EXPECT_EQ(doc.Record(middle).Level(), doc.Record(r).Level() + 1);
    // Into an element without children.
    const int32_t only = doc.NewRecord();
    doc.LinkElement(b, 0, only);
    EXPECT_EQ(doc.Record(only).previous, only);
    EXPECT_EQ(doc.Record(only).next, 0);
    EXPECT_EQ(doc.Record(b).firstChild, only);
}

TEST_F(Records, FreeSubtreeWalksDeepTreesWithoutRecursion) {
    std::string text = "<r><a/>";
    for (int i = 0; i < 5000; ++i)
        text += "<d><e/>";
    for (int i = 0; i < 5000; ++i)
        text += "</d>";
    text += "<z/></r>";
    ASSERT_TRUE(doc.ParseText(text));
    const int32_t top = doc.Record(doc.Record(1).firstChild).next;  // the outer d
    EXPECT_EQ(doc.FreeSubtree(top), doc.Used() - 1);                // z follows it
    int32_t freed = 0;
    for (int32_t f = doc.FreeHead(); f != 0; f = doc.Record(f).next)
        ++freed;
    EXPECT_EQ(freed, 10000);
    EXPECT_EQ(doc.FreeHead(), top);  // freed last, after everything under it
}

TEST(WellFormed, NeedsRecordsARootAndNoSibling) {
    XmlDoc doc;
    EXPECT_FALSE(doc.WellFormed());
    EXPECT_EQ(doc.Index().Allocated(), 0);
    doc.ParseText("<a/><b/>");
    EXPECT_FALSE(doc.WellFormed());
    doc.ParseText("<a/>");
    EXPECT_TRUE(doc.WellFormed());
    // Record operations on a document that never had records do nothing.
    XmlDoc empty;
    EXPECT_EQ(empty.UnlinkElement(1), 0);
    EXPECT_EQ(empty.FreeRecord(1), 0);
    EXPECT_EQ(empty.FindNamedElement(0, 0, nullptr), 0);
}

TEST(Assign, CopiesPositionFlagsRecordsAndTheMarksInUse) {
    XmlDoc source;
    source.SetFlags(XmlDocFlag::IgnoreCase);
    source.ParseText("<R><A/><b/><c/></R>");
    ASSERT_TRUE(source.SetMarkBuckets(1, 1));
    ASSERT_TRUE(source.FindChild("a"));
    ASSERT_TRUE(source.SetMark("a", 1));
    ASSERT_TRUE(source.FindChild("b"));
    ASSERT_TRUE(source.SetMark("b", 1));
    ASSERT_TRUE(source.FindChild("c"));
    ASSERT_TRUE(source.SetMark("c", 1));  // the bucket grows to 14 slots
    source.UnlinkElement(3);
    source.PruneMarks();

    XmlDoc copy;
    copy.ParseText("<old/>");
    copy = source;
    EXPECT_EQ(copy.Text(), source.Text());
    EXPECT_EQ(copy.Flags(), XmlDocFlag::IgnoreCase);
    EXPECT_EQ(std::make_tuple(copy.Parent(), copy.Element(), copy.Child()),
              std::make_tuple(source.Parent(), source.Element(), source.Child()));
    EXPECT_EQ(copy.Used(), source.Used());
    EXPECT_EQ(copy.FreeHead(), 3);
    EXPECT_EQ(copy.Index().Allocated(), 8);  // max(used, 8), exactly sized
    EXPECT_EQ(Shape(copy), Shape(source));
    EXPECT_EQ(XmlCheckIndex(copy), "");
    // Map 0 came with map 1; only the two marks in use are copied, the last one last.
    ASSERT_EQ(copy.MarkMapCount(), 2);
    const XmlMark* bucket = copy.MarkMap(1)->buckets[0].get();
    EXPECT_EQ(XmlMarkMap::LastSlotOf(bucket), 1);
    EXPECT_EQ(bucket[1].name, "c");
    ASSERT_TRUE(copy.GotoMark("a", 1));
    EXPECT_EQ(copy.TagName(copy.Child()), "A");
    EXPECT_FALSE(copy.GotoMark("b", 1));
    // The copy stands alone: editing the source's records leaves it as it was.
    source.UnlinkElement(2);
    EXPECT_EQ(XmlCheckIndex(copy), "");
    EXPECT_TRUE(copy.GotoMark("a", 1));

    const XmlDoc& itself = copy;
    copy = itself;  // unchanged
    EXPECT_EQ(copy.Used(), source.Used());
    const XmlDoc empty;
    copy = empty;
    EXPECT_EQ(copy.Index().Allocated(), 0);
    EXPECT_FALSE(copy.WellFormed());
    EXPECT_EQ(copy.MarkMapCount(), 0);
}

}  // namespace
