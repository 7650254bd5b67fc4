// Adding elements, markup fragments and other nodes at the current position, and removing
// elements and nodes, through the splice, offset shift and insertion placement of editing.
#include <cassert>
#include <string>
#include <vector>

#include "xml/xml_doc.h"
#include "xml/xml_markup.h"

namespace {

// The XmlNodeType of what ScanNode found.
int32_t NodeTypeOfKind(int32_t kind) {
    // Start tags, end tags and errors have scan kinds of their own; the other kinds already equal
    // the node type.
    switch (kind) {
        case XmlScanKind::Error:
            return XmlNodeType::NodeError;
        case XmlScanKind::EndTag:
            return XmlNodeType::LoneEndTag;
        case XmlScanKind::StartTag:
            return XmlNodeType::Element;
        default:
            return kind;
    }
}

}  // namespace

// Builds the markup and checks it before InsertMarkup changes the text; the record is made
// afterwards, because its start is the place that InsertMarkup leaves in token.start. On success
// the new element becomes the current one, or with AsChild the current child.
bool XmlDoc::AddElement(const char* name, const char* value, int32_t flags) {
    flags &= ~XmlEditFlag::ReplaceContent;  // it would drop the parent's children from the text
    const bool hasValue = value != nullptr && *value != 0;
    const bool asChild = (flags & XmlEditFlag::AsChild) != 0;
    const bool noEndTag = (flags & XmlEditFlag::NoEndTag) != 0;
    // A child needs a current element to go under, and a value needs an end tag to close it.
    if ((asChild && element_ == 0) || (noEndTag && hasValue)) return false;
    if (!xmlmarkup::IsElementName(name)) return false;
    EnsureRecords();
    const int32_t parent = asChild ? element_ : parent_;
    // The sibling to insert beside, 0 when there is none.
    int32_t after = asChild ? child_ : element_;
    if (!LiveRecord(parent) || (after != 0 && !LiveRecord(after))) return false;
    XmlToken token;
    if (!asChild && nodeLength_ > 0) {
        token.start = nodeOffset_;  // the current node is the reference
        token.length = nodeLength_;
    }

    const std::string n(name);
    const auto nameLength = static_cast<int32_t>(n.size());
    // For the name "item" the forms are <item> with 6 characters, <item /> with 8 and <item/> with
    // 7. With the value "ab" the whole is 2 + 2 * 4 + 5 = 15, of which the start tag takes 6 and
    // the end tag 7.
    int32_t startTag, endTag = 0, length;
    if (!hasValue) {
        if (noEndTag) {
            token.string = "<" + n + ">";
            startTag = nameLength + 2;
        } else if (flags & XmlEditFlag::SpaceBeforeSlash) {
            token.string = "<" + n + " />";
            startTag = nameLength + 4;
        } else {
            token.string = "<" + n + "/>";
            startTag = nameLength + 3;
        }
        length = startTag;
    } else {
        const std::string v =
            (flags & XmlEditFlag::Cdata) ? CdataMarkup(value) : EncodeEntities(value, flags);
        // The new record gets no children, so a value that would read back as more than text is
        // refused while the text is untouched.
        if (!xmlmarkup::ScansAsText(v)) return false;
        token.string = "<" + n + ">" + v + "</" + n + ">";
        startTag = nameLength + 2;
        endTag = nameLength + 3;
        length = static_cast<int32_t>(v.size()) + 2 * nameLength + 5;
    }
    // A record stores its tag lengths in fields with a limit of their own, apart from the total
    // length.
    if (startTag > int32_t{XmlElement::kMaxStartTagLength} ||
        endTag > int32_t{XmlElement::kMaxEndTagLength})
        return false;
    token.flags = static_cast<uint32_t>(flags);
    // The count of characters the insertion took out of the text, negative when it was refused.
    const int32_t replaced = InsertMarkup(parent, after, token);
    if (replaced < 0) return false;

    const int32_t i = NewRecord();
    XmlElement& e = Record(i);
    e = XmlElement{};
    e.start = token.start;
    e.length = length;
    e.SetStartTagLength(startTag);
    e.SetEndTagLength(endTag);
    e.levelFlags = noEndTag ? XmlElementFlag::NotEnded : 0;
    LinkElement(parent, after, i);
    // Uses the size of token.string after the insertion, which may have gained line breaks, while
    // the record's length covers the element alone.
    ShiftOffsets(i, static_cast<int32_t>(token.string.size()) - replaced, false);
    if (asChild)
        SetPosition(parent_, element_, i);
    else
        SetPosition(parent, i, 0);
    return true;
}

bool XmlDoc::AddElementInt(const char* name, int32_t value, int32_t flags) {
    return AddElement(name, std::to_string(value).c_str(), flags);
}

// Parses the fragment under a temporary root, inserts its text, then hangs the parsed top elements
// under the real parent. True means exactly one well-formed element. Flawed markup or several top
// elements are inserted too but return false, so false does not by itself mean that the document
// is unchanged.
bool XmlDoc::AddMarkup(const char* markup, int32_t flags) {
    flags &= ~XmlEditFlag::ReplaceContent;
    const bool asChild = (flags & XmlEditFlag::AsChild) != 0;
    if (asChild && element_ == 0) return false;
    EnsureRecords();
    const int32_t parent = asChild ? element_ : parent_;
    int32_t after = asChild ? child_ : element_;
    if (!LiveRecord(parent) || (after != 0 && !LiveRecord(after))) return false;
    XmlToken token;
    if (!asChild && nodeLength_ > 0) {
        token.start = nodeOffset_;
        token.length = nodeLength_;
    }
    const std::string text(markup != nullptr ? markup : "");
    // What could refuse the insertion is known before the fragment is parsed.
    if (token.length > 0 && !NodeFits(parent, after, token.start, token.length)) return false;
    const std::string parentName = parent != 0 ? EndTagName(parent) : std::string();
    // An empty-element parent has to be given an end tag, its name plus 3 characters, and that
    // length must fit its record. Both limits are settled here because the insertion below is only
    // asserted to succeed.
    if (!CanGrowBy(static_cast<int64_t>(text.size()) + static_cast<int64_t>(parentName.size()) +
                   8) ||
        (parent != 0 && Record(parent).IsEmpty() &&
         parentName.size() + 3 > XmlElement::kMaxEndTagLength))
        return false;

    // Until they are shifted below, the offsets under this root count from the start of the
    // fragment, not of the document.
    const int32_t t = NewFragmentRoot(parent);
    XmlScan scan(text.c_str(), flags_);
    const int32_t first = ParseSubtree(t, scan);
    bool wellFormed = first != 0 && !Record(t).Has(XmlElementFlag::IllFormed);
    // The temporary root is freed at the end, so its error mark has to be handed to the parent.
    if (Record(t).Has(XmlElementFlag::ErrorInside)) Record(parent).Set(XmlElementFlag::ErrorInside);
    // The previous link of a first child leads to the last child, which saves a walk along the
    // siblings.
    const int32_t last = first != 0 ? Record(first).previous : 0;
    int32_t stretchStart = 0;
    if (wellFormed) {
        // From the first element to the end of the last: text around them is dropped.
        stretchStart = Record(first).start;
        // For a fragment of two spaces, <a/>, <b/> and one space, the first element starts at 2
        // and the last ends at 10, so the 8 characters between are inserted.
        token.string = text.substr(static_cast<size_t>(stretchStart),
                                   static_cast<size_t>(Record(last).End() - stretchStart));
        if (first != last) wellFormed = false;
    } else {
        // Markup with a flaw, or with no element at all, goes in whole, so stretchStart stays 0.
        token.string = text;
        flags |= XmlEditFlag::NoLineBreak;
    }
    token.flags = static_cast<uint32_t>(flags);
    // Collected before any linking, since LinkElement changes the sibling links this walk follows.
    std::vector<int32_t> tops;
    for (int32_t c = first; c != 0; c = Record(c).next)
        tops.push_back(c);

    const int32_t replaced = InsertMarkup(parent, after, token);
    assert(replaced >= 0);
    if (first != 0) {
        // With the stretch starting at 2 and inserted at 100, the shift is 98. ShiftOffsets moves
        // what lies inside and after first but not first itself, whose start is therefore moved
        // separately. This comes before the linking, after which the shift would reach the new
        // siblings too.
        const int32_t shift = token.start - stretchStart;
        ShiftOffsets(first, shift, false);
        Record(first).start += shift;
    }
    // Each element is linked after the one before it, which keeps the order of the fragment.
    for (const int32_t c : tops) {
        LinkElement(parent, after, c);
        after = c;
    }
    FreeRecord(t);
    const int32_t delta = static_cast<int32_t>(token.string.size()) - replaced;
    // The inserted elements already have their final offsets, so only what follows the last of
    // them moves.
    if (first != 0)
        ShiftOffsets(last, delta, true);
    else
        ShiftAfterNode(parent, after, delta);
    if (asChild)
        SetPosition(parent_, parent, first);
    else
        SetPosition(parent, first, 0);
    return wellFormed;
}

// Inserts one node after the current node or, without one, after the current element, and makes it
// current. Only an element gets a record; a node of another type is known just by its offset and
// length, with element_ naming the element before it.
bool XmlDoc::AddNode(int32_t nodeType, const char* text, int32_t flags) {
    flags &= ~XmlEditFlag::ReplaceContent;
    // Beside text or CDATA an added line break would itself become content.
    if (nodeType != XmlNodeType::ProcessingInstruction && nodeType != XmlNodeType::Comment &&
        nodeType != XmlNodeType::DocType)
        flags |= XmlEditFlag::NoLineBreak;
    std::string markup;
    // Markup that would not scan back as the one node it was written as (a comment text with
    // "-->", nothing at all) is refused.
    if (!NodeMarkup(nodeType, text, markup) || !xmlmarkup::ScansAsOneNode(markup, nodeType))
        return false;
    EnsureRecords();
    const int32_t parent = parent_;
    int32_t after = element_;
    if (!LiveRecord(parent) || (after != 0 && !LiveRecord(after))) return false;
    XmlToken token;
    if (nodeLength_ > 0) {
        token.start = nodeOffset_;
        token.length = nodeLength_;
    }
    token.flags = static_cast<uint32_t>(flags);
    token.string = markup;
    const int32_t replaced = InsertMarkup(parent, after, token);
    if (replaced < 0) return false;
    int32_t report = after;  // the element before the new node
    // The markup was checked to be a single node, so the start tag spans the whole element.
    if (nodeType == XmlNodeType::Element) {
        const int32_t i = NewRecord();
        XmlElement& e = Record(i);
        e = XmlElement{};
        e.start = token.start;
        e.length = static_cast<int32_t>(markup.size());
        e.SetStartTagLength(e.length);
        LinkElement(parent, after, i);
        report = i;
    }
    ShiftAfterNode(parent, report, static_cast<int32_t>(token.string.size()) - replaced);
    element_ = report;
    child_ = 0;
    nodeType_ = nodeType;
    // A node span left over here would be taken as the reference by the next insertion, which
    // tests nodeLength_ before it looks at the element.
    if (nodeType == XmlNodeType::Element) {
        nodeOffset_ = 0;
        nodeLength_ = 0;
    } else {
        nodeOffset_ = token.start;
        nodeLength_ = static_cast<int32_t>(markup.size());
    }
    return true;
}

// Takes in the whitespace after the element, the same stretch that RemoveElement cuts out.
std::string XmlDoc::GetElementMarkup(int32_t i) const {
    if (i == 0 || !LiveRecord(i)) return std::string();
    const XmlElement& e = Record(i);
    const int32_t end = xmlmarkup::PastWhitespaceToTag(text_, e.End());
    return text_.substr(static_cast<size_t>(e.start), static_cast<size_t>(end - e.start));
}

// Returns the sibling before the removed element, 0 when there is none. The whitespace after it
// goes as well: removing the first element of <a/>, two spaces and <b/> cuts 6 characters.
int32_t XmlDoc::RemoveElement(int32_t i) {
    if (i == 0 || !LiveRecord(i)) return 0;
    const XmlElement& e = Record(i);
    const int32_t start = e.start;
    const int32_t stretch = xmlmarkup::PastWhitespaceToTag(text_, e.End()) - start;
    Splice(start, stretch, std::string());
    // Done while i is still linked, because the shift starts from its place in the tree.
    ShiftOffsets(i, -stretch, true);
    const int32_t previous = UnlinkElement(i);
    PruneMarks();
    return previous;
}

bool XmlDoc::DeleteElement() {
    // The sibling before becomes the current element.
    if (element_ == 0 || nodeType_ != XmlNodeType::Element || !LiveRecord(element_)) return false;
    const int32_t parent = parent_;
    SetPosition(parent, RemoveElement(element_), 0);
    return true;
}

bool XmlDoc::DeleteChild() {
    // The current element stays, and the child before becomes the current child.
    if (child_ == 0 || !LiveRecord(child_)) return false;
    const int32_t parent = parent_, element = element_;
    SetPosition(parent, element, RemoveElement(child_));
    return true;
}

bool XmlDoc::DeleteNode() {
    // A nonzero element_ is not enough: with a comment or text as the current node it names the
    // element before that node.
    const bool element = element_ != 0 && nodeType_ == XmlNodeType::Element;
    if (!HasRecords() || (!element && nodeLength_ == 0)) return false;
    // RemoveNodeMarkup returns silently on a span that does not fit, so the failure has to be
    // found here to be reported.
    if (!element && !NodeFits(parent_, element_, nodeOffset_, nodeLength_)) return false;
    // The position members go in by reference and come back describing the node before the removed
    // one.
    RemoveNodeMarkup(parent_, element_, nodeType_, nodeOffset_, nodeLength_);
    child_ = 0;
    return true;
}

// Cuts one node out of the text and moves the caller's e, type, offset and length back to the node
// before it. When a check fails, they and the document stay as they were.
void XmlDoc::RemoveNodeMarkup(int32_t parent, int32_t& e, int32_t& type, int32_t& offset,
                              int32_t& length) {
    if (!LiveRecord(parent) || (e != 0 && !LiveRecord(e))) return;
    if (type == XmlNodeType::Element && e == 0) return;
    if (type != XmlNodeType::Element && (length <= 0 || !NodeFits(parent, e, offset, length)))
        return;
    int32_t previous = e;
    if (type == XmlNodeType::Element) {
        // The element alone, without the whitespace after it.
        offset = Record(e).start;
        length = Record(e).length;
        // The offset and length were read first, since the record is no longer usable after this.
        previous = UnlinkElement(e);
        PruneMarks();
    }

    // The node before: the last one that ends before offset, scanning from the element before.
    const XmlElement& p = Record(parent);
    // With nothing in between, the node before is the previous element, or type 0 at the start of
    // the content.
    int32_t beforeType = previous != 0 ? XmlNodeType::Element : 0;
    int32_t beforeOffset = 0, beforeLength = 0;
    XmlScan scan(text_.c_str(), flags_);
    scan.next = previous != 0 ? Record(previous).End() : (parent != 0 ? p.ContentStart() : 0);
    XmlToken token;
    // In <a/>text<!--c--> the comment starts at 8. The scan begins at 4, where <a/> ends, finds
    // the text with length 4 and stops at 8, so the text becomes the current node.
    while (scan.next < offset) {
        const int32_t kind = scan.ScanNode(token);
        if (kind == XmlScanKind::EndOfText || token.start + token.length > offset) break;
        beforeType = NodeTypeOfKind(kind);
        beforeOffset = token.start;
        beforeLength = token.length;
    }

    Splice(offset, length, std::string());
    ShiftAfterNode(parent, previous, -length);
    // Only these two types can have been the reason for the parent's ErrorInside flag, so only
    // their removal calls for a new look.
    if (type == XmlNodeType::LoneEndTag || type == XmlNodeType::NodeError) {
        // Whether a problem is left in the parent's content, its child elements skipped whole.
        const XmlElement& q = Record(parent);
        // Computed after the splice and the shift, so the end is that of the shortened text.
        const int32_t end =
            parent != 0 ? q.End() - q.EndTagLength() : static_cast<int32_t>(text_.size());
        XmlScan rescan(text_.c_str(), flags_);
        rescan.next = parent != 0 ? q.ContentStart() : 0;
        bool problem = false;
        for (int32_t child = 0; rescan.next < end && !problem;) {
            const int32_t kind = rescan.ScanNode(token);
            if (kind == XmlScanKind::EndOfText) break;
            if (kind == XmlScanKind::EndTag || kind == XmlScanKind::Error) problem = true;
            if (kind == XmlScanKind::StartTag) {
                // Start tags turn up in the same order as the child records, so each one advances
                // one record and the scan jumps to that child's end. Problems deeper down do not
                // count for this parent.
                child = child != 0 ? Record(child).next : q.firstChild;
                if (child == 0)
                    problem = true;  // a tag without its record: leave the flag
                else
                    rescan.next = Record(child).End();
            }
        }
        if (!problem) Record(parent).Clear(XmlElementFlag::ErrorInside);
    }
    e = previous;
    type = beforeType;
    offset = beforeOffset;
    length = beforeLength;
}
