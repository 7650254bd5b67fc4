// Walks every record of a document and its free list once and reports the first broken
// invariant in words.
#include "xml/xml_check.h"

#include <string>
#include <vector>

#include "xml/xml_doc.h"

namespace {

// Compares a document's element index with its text and returns the first broken rule in words, or
// an empty string. XmlCheckIndex settles the range in use and record 0, looks at each further
// record by itself, follows the free list, and last walks the tree down from record 0. The order
// matters: the walk builds on offsets and tag lengths the first loop has verified, and the number
// of deleted records counted there bounds the free list and gives the total the walk must reach.
// The document is only read.
std::string At(int32_t i, const char* what) {
    return "record " + std::to_string(i) + ": " + what;
}

}  // namespace

std::string XmlCheckIndex(const XmlDoc& doc) {
    const int32_t allocated = doc.Index().Allocated();
    const int32_t used = doc.Used();
    if (allocated == 0) return used == 0 ? std::string() : "records in use without an index";
    // Once there is an index, record 0 is in use, so the count is at least 1.
    if (used < 1 || used > allocated) return "used outside the index";
    const auto length = static_cast<int64_t>(doc.Text().size());
    const XmlElement& document = doc.Record(0);
    if (document.start != 0 || document.length != length || document.StartTagLength() != 0 ||
        document.EndTagLength() != 0)
        return At(0, "does not span the text");

    int32_t deleted = 0;
    for (int32_t i = 1; i < used; ++i) {
        const XmlElement& e = doc.Record(i);
        if (e.Deleted()) {
            // A freed record must carry no flag from its earlier use.
            if (e.levelFlags != XmlElementFlag::Deleted) return At(i, "deleted with other bits");
            ++deleted;
            continue;
        }
        // Checked first, since the FirstSibling test below reads the parent's record.
        if (e.parent < 0 || e.parent >= used || doc.Record(e.parent).Deleted())
            return At(i, "parent out of range or deleted");
        // Summed in 64 bits, so that a damaged start and length cannot overflow and seem to fit.
        const int64_t start = e.start, end = int64_t{e.start} + e.length;
        if (start < 0 || e.length < 0 || end > length) return At(i, "outside the text");
        if (e.StartTagLength() + e.EndTagLength() > e.length) return At(i, "tags longer than it");
        // The tags fit the element and the element fits the text, so a start tag longer than 0
        // means there is a character at start to read.
        if (e.StartTagLength() == 0 || doc.Text()[static_cast<size_t>(start)] != '<')
            return At(i, "does not start at a '<'");
        // Its tags are where it says: one start tag of its length, empty exactly when the
        // record is an empty-element tag, and an end tag of its length.
        XmlScan scan(doc.Text().c_str(), doc.Flags());
        scan.next = e.start;
        XmlToken token;
        if (scan.ScanNode(token) != XmlScanKind::StartTag || token.length != e.StartTagLength())
            return At(i, "start tag differs from the text");
        // Having no end tag is not enough: an element that was never closed has none either, and
        // NotEnded tells the two apart.
        const bool emptyTag = e.IsEmpty() && !e.Has(XmlElementFlag::NotEnded);
        if (((token.flags & XmlToken::EmptyElement) != 0) != emptyTag)
            return At(i, "empty-element tag differs from the text");
        if (e.EndTagLength() > 0) {
            // For <a>x</a> at 0 the end is 8 and the end tag 4 long, so the scan starts at 4.
            scan.next = e.End() - e.EndTagLength();
            if (scan.ScanNode(token) != XmlScanKind::EndTag || token.length != e.EndTagLength())
                return At(i, "end tag differs from the text");
        }
        const bool first = doc.Record(e.parent).firstChild == i;
        if (first != e.Has(XmlElementFlag::FirstSibling)) return At(i, "FirstSibling wrong");
    }
    int32_t freed = 0;
    for (int32_t f = doc.FreeHead(); f != 0; f = doc.Record(f).next) {
        if (f < 0 || f >= used || !doc.Record(f).Deleted()) return At(f, "on the free list alive");
        // A list that loops never comes to 0; the count ends it.
        if (++freed > deleted) return "free list longer than the deleted records";
    }
    if (freed != deleted) return "deleted records off the free list";

    // Every live record is met once walking down from record 0, each under its own parent,
    // its siblings in text order inside the parent's content.
    std::vector<bool> seen(static_cast<size_t>(used), false);
    std::vector<int32_t> pending{0};
    // Marked from the start, so a link back to record 0 is reported too.
    seen[0] = true;
    int32_t reached = 1;
    // A stack of its own instead of recursion, so deep nesting does not use up the call stack.
    while (!pending.empty()) {
        const int32_t p = pending.back();
        pending.pop_back();
        const XmlElement& parent = doc.Record(p);
        const int64_t contentEnd = int64_t{parent.start} + parent.length - parent.EndTagLength();
        int64_t after = parent.ContentStart();
        int32_t before = 0;
        for (int32_t c = parent.firstChild; c != 0; c = doc.Record(c).next) {
            if (c < 0 || c >= used || doc.Record(c).Deleted()) return At(p, "child out of range");
            if (seen[static_cast<size_t>(c)]) return At(c, "reached twice");
            seen[static_cast<size_t>(c)] = true;
            ++reached;
            const XmlElement& e = doc.Record(c);
            if (e.parent != p) return At(c, "under another parent");
            // The first child is left out here: its previous must be the last child, which is
            // known only after the loop.
            if (before != 0 && e.previous != before)
                return At(c, "previous is not its predecessor");
            // Gaps between siblings are allowed, as text may stand there; overlaps are not.
            if (e.start < after || int64_t{e.start} + e.length > contentEnd)
                return At(c, "out of order or outside its parent's content");
            after = int64_t{e.start} + e.length;
            before = c;
            pending.push_back(c);
        }
        if (parent.firstChild != 0 && doc.Record(parent.firstChild).previous != before)
            return At(p, "first child's previous is not the last child");
    }
    // Both sides include record 0: with 5 in use and 1 deleted, the walk must have reached 4.
    if (reached != used - deleted) return "records in use that no walk reaches";
    return std::string();
}
