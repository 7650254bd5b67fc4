// Editing in the one document text: the splice, the walk that moves the records after an
// edit, where inserted markup goes (opening an empty parent), and the edits of element text,
// node text and inner markup.
#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>

#include "xml/xml_doc.h"
#include "xml/xml_markup.h"

// Gives a document without records its record 0, spanning the whole current text. used_ becomes 1,
// so the next new record gets number 1 and 0 stays free to mean no element. Does nothing once
// records exist.
void XmlDoc::EnsureRecords() {
    if (HasRecords()) return;
    GrowIndex(8);
    used_ = 1;
    freeHead_ = 0;
    Record(0) = XmlElement{};
    Record(0).length = static_cast<int32_t>(text_.size());
}

// The gap runs from the end of e, or the start of the content when e is 0, to the next child, or
// to parent's end tag when none follows. With content starting at 3 and a first child at 5, a node
// at offset 3 fits with length 2 but not with 3. e must be 0 or a child of parent.
bool XmlDoc::NodeFits(int32_t parent, int32_t e, int32_t offset, int32_t length) const {
    const XmlElement& p = Record(parent);
    const int64_t low = e != 0 ? Record(e).End() : (parent != 0 ? p.ContentStart() : 0);
    const int32_t next = e != 0 ? Record(e).next : p.firstChild;
    const int64_t high = next != 0     ? Record(next).start
                         : parent != 0 ? p.End() - p.EndTagLength()
                                       : static_cast<int64_t>(text_.size());
    // Summed in 64 bits, since offset plus length could pass the 32-bit range.
    return offset >= low && int64_t{offset} + length <= high;
}

std::string XmlDoc::EndTagName(int32_t i) const {
    // The name as the parser reads it, up to whitespace, '/' or '>': an end tag of exactly
    // these bytes closes the element, where the shorter name token of TagName may not.
    const XmlElement& e = Record(i);
    const size_t from = static_cast<size_t>(e.start) + 1;
    const size_t end = text_.find_first_of(" \t\n\r/>", from);
    return text_.substr(from, (end == std::string::npos ? text_.size() : end) - from);
}

// Changes the text alone: records after the edit point at the wrong bytes until the caller shifts
// them.
void XmlDoc::Splice(int32_t offset, int32_t length, const std::string& text) {
    const size_t size = text_.size() + text.size() - static_cast<size_t>(length);
    // Half again plus 128 bytes, so that a run of edits reallocates rarely.
    if (size > text_.capacity()) text_.reserve(size + size / 2 + 128);
    text_.replace(static_cast<size_t>(offset), static_cast<size_t>(length), text);
}

// Walks in document order from i and adjusts each record it arrives at, but not i itself, so a
// caller whose element i grew must add delta to its length. Example: a is 15 bytes long and holds
// b at 3 and c at 7, 4 bytes each. Shifting from b by 2 moves c to 9, makes a 17 long and record 0
// two bytes longer.
void XmlDoc::ShiftOffsets(int32_t i, int32_t delta, bool skipChildren) {
    if (!LiveRecord(i) || delta == 0) return;
    int32_t cur = i;
    int32_t top = Record(i).parent;  // the lowest ancestor not grown yet
    bool first = true;
    // Record 0 and a fragment's temporary parent have no start tag: the walk ends there.
    while (Record(cur).StartTagLength() != 0) {
        // An ancestor reached from below has its children done: only its next sibling or its own
        // parent can follow.
        const bool up = cur == top;
        if (up) top = Record(cur).parent;
        const XmlElement& c = Record(cur);
        if (c.firstChild != 0 && !up && !(first && skipChildren)) {
            cur = c.firstChild;
        } else if (c.next != 0) {
            cur = c.next;
        } else {
            // Climbs out of finished subtrees until an element with a next sibling turns up or top
            // is reached.
            do {
                cur = Record(cur).parent;
            } while (cur != top && cur != 0 && Record(cur).next == 0);
            if (cur != top) {
                if (cur == 0) return;  // a broken tree: never walk in circles
                cur = Record(cur).next;
            }
        }
        first = false;
        // An ancestor of i contains the edit, so it grows and keeps its start; other records lie
        // after the edit, so they move and keep their length.
        if (cur == top)
            Record(top).length += delta;
        else
            Record(cur).start += delta;
    }
}

void XmlDoc::ShiftAfterNode(int32_t parent, int32_t e, int32_t delta) {
    if (e != 0) {
        // The node comes after e's whole subtree, so e's children stay where they are.
        ShiftOffsets(e, delta, true);
    } else if (const int32_t first = Record(parent).firstChild; first != 0) {
        // ShiftOffsets leaves its starting record alone, yet the first child lies after the node
        // too, so its start moves here. The walk then grows parent on its way up.
        Record(first).start += delta;
        ShiftOffsets(first, delta, false);
    } else {
        // Without children no walk passes through parent, so it grows here. For parent 0 the walk
        // then ends at once, as record 0 has no start tag.
        Record(parent).length += delta;
        ShiftOffsets(parent, delta, true);
    }
}

// Works in two stages: first the place, the sibling and the final bytes are computed and refusals
// made, then the record, the caller's values and the text change. The total length of element i
// and the offsets of the records after it are left to the caller, who shifts by the size of
// token.string less the returned count.
int32_t XmlDoc::InsertMarkup(int32_t i, int32_t& after, XmlToken& t) {
    const uint32_t flags = t.flags;
    const XmlElement& parent = Record(i);
    const bool iEmpty = i != 0 && parent.IsEmpty();
    const bool iNoContent = i != 0 && parent.ContentLength() == 0;
    const bool lineBreak = !(flags & XmlEditFlag::NoLineBreak);
    const bool before = (flags & XmlEditFlag::InsertBefore) != 0;
    const bool replace = (flags & XmlEditFlag::ReplaceContent) != 0;
    const auto size = static_cast<int32_t>(text_.size());
    if (t.length > 0 && !NodeFits(i, after, t.start, t.length)) return -1;

    // pos is where the caller's own markup will start; at, further down, is where the splice
    // begins. They differ when a '>' or a line break goes in front of the markup.
    int32_t pos;
    if (t.length > 0)
        pos = before ? t.start : t.start + t.length;
    else if (after != 0)
        pos = before ? Record(after).start : Record(after).End();
    else if (iEmpty)
        pos = parent.Has(XmlElementFlag::NotEnded) ? parent.End() : parent.End() - 1;
    else if (replace || before)
        pos = i != 0 ? parent.ContentStart() : 0;
    else
        pos = i != 0 ? parent.End() - parent.EndTagLength() : size;
    if (!replace && lineBreak && !iEmpty) pos = xmlmarkup::PastWhitespaceToTag(text_, pos);

    // With a reference node, after already names the element that node follows and stays as it is.
    int32_t settled = after;
    if (t.length == 0) {
        // A first child's previous holds the last child, so appending finds its sibling without a
        // walk. For the same reason, inserting before the first child must give 0 instead of
        // following that link.
        if (after == 0 && !before && parent.firstChild != 0)
            settled = Record(parent.firstChild).previous;  // the last child
        else if (after != 0 && before)
            settled = Record(after).Has(XmlElementFlag::FirstSibling) ? 0 : Record(after).previous;
    }

    // Taken before line breaks and tags are added: token.length covers the caller's markup only,
    // while token.string becomes all the inserted bytes.
    const auto length = static_cast<int32_t>(t.string.size());
    std::string s = t.string;
    if (lineBreak) {
        if (iEmpty || iNoContent) pos += 2;  // a line break will precede the markup
        s += "\r\n";
    }
    int32_t at = pos;
    int32_t replaced = 0;
    int32_t endTag = 0;
    // The old '>' stays in the text and closes the new end tag, so s ends without one. When a
    // 4-byte empty b closed by "/>" receives "hi" without line breaks, the 6 bytes ">hi</b"
    // replace the slash: 4 + 6 - 1 = 9 bytes, with a start tag of 3 and an end tag of 4.
    if (iEmpty) {
        const std::string name = EndTagName(i);
        // The 3 counts "</" and ">".
        endTag = static_cast<int32_t>(name.size()) + 3;
        if (endTag > int32_t{XmlElement::kMaxEndTagLength}) return -1;
        s = (lineBreak ? ">\r\n" : ">") + s + "</" + name;
        if (parent.Has(XmlElementFlag::NotEnded)) {
            at = parent.End() - 1;  // before the '>' of the start tag
        } else {
            at = parent.End() - 2;  // over the '/' of "/>"
            replaced = 1;
        }
    } else if (replace) {
        at = i != 0 ? parent.ContentStart() : 0;
        replaced = i != 0 ? parent.ContentLength() : size;
    } else if (iNoContent) {
        if (lineBreak) s.insert(0, "\r\n");
        at = parent.ContentStart();
    }
    if (!CanGrowBy(static_cast<int64_t>(s.size()) - replaced)) return -1;

    // Nothing has changed so far; from here the insertion happens.
    if (iEmpty) {
        // A NotEnded start tag already ends in a plain '>' and keeps its length; the other form
        // loses its slash and is one byte shorter.
        XmlElement& opened = Record(i);
        if (opened.Has(XmlElementFlag::NotEnded))
            opened.Clear(XmlElementFlag::NotEnded);
        else
            opened.AddStartTagLength(-1);
        opened.SetEndTagLength(endTag);
    }
    // Written only past the last refusal, so a caller that gets -1 still holds the after and token
    // it passed.
    after = settled;
    t.length = length;
    t.start = pos;
    Splice(at, replaced, s);
    t.string = std::move(s);
    return replaced;
}

// A refusal leaves markup untouched. NULL text counts as empty for the types built from body.
bool XmlDoc::NodeMarkup(int32_t nodeType, const char* text, std::string& markup) {
    const std::string_view body(text != nullptr ? text : "");
    switch (nodeType) {
        case XmlNodeType::Element:
            markup = "<" + std::string(body) + "/>";
            return true;
        case XmlNodeType::Text:
        case XmlNodeType::Whitespace:
            markup = EncodeEntities(text, 0);
            return true;
        case XmlNodeType::CData:
            if (body.find("]]>") != std::string_view::npos) return false;
            markup = "<![CDATA[" + std::string(body) + "]]>";
            return true;
        case XmlNodeType::ProcessingInstruction:
            markup = "<?" + std::string(body) + "?>";
            return true;
        case XmlNodeType::Comment:
            markup = "<!--" + std::string(body) + "-->";
            return true;
        case XmlNodeType::DocType:
            // Here the text is the whole declaration, delimiters included.
            markup = body;
            return true;
        case XmlNodeType::LoneEndTag:
            return false;
        // Other types give empty markup and still count as success.
        default:
            markup.clear();
            return true;
    }
}

// The text "a]]>b" becomes two sections, holding "a]]" and ">b".
std::string XmlDoc::CdataMarkup(const char* text) {
    const std::string_view body(text != nullptr ? text : "");
    std::string out = "<![CDATA[";
    // 9 bytes of opening and 3 of closing; each split adds 12 more.
    out.reserve(body.size() + 12);
    for (size_t from = 0;;) {
        const size_t at = body.find("]]>", from);
        if (at == std::string_view::npos) {
            out.append(body.substr(from));
            break;
        }
        // "]]" ends one section, ">" begins the next: they read back joined.
        out.append(body.substr(from, at - from));
        out += "]]]]><![CDATA[>";
        from = at + 3;
    }
    out += "]]>";
    return out;
}

// Reads the current node when i is the current element and a non-element node is current,
// otherwise the content of element i.
std::string XmlDoc::GetText(int32_t i) const {
    if (!HasRecords()) return std::string();
    if (i == element_ && nodeType_ > XmlNodeType::Element && nodeLength_ > 0) {
        // Bytes of the node's delimiters: a comment of 12 bytes gives 12 - 4 - 3 = 5 bytes of
        // text. Types without a case of their own keep 0 and 0 and come back whole.
        int32_t head = 0, tail = 0;
        switch (nodeType_) {
            case XmlNodeType::Comment:
                head = 4;
                tail = 3;
                break;
            case XmlNodeType::ProcessingInstruction:
                head = 2;
                tail = 2;
                break;
            case XmlNodeType::CData:
                head = 9;
                tail = 3;
                break;
            case XmlNodeType::LoneEndTag:
                head = 2;
                tail = 1;
                break;
            case XmlNodeType::Text:
                return DecodeEntities(text_.data() + nodeOffset_, nodeLength_);
            default:
                break;
        }
        // Going on with a negative length would, as size_t, take the rest of the document.
        if (nodeLength_ <= head + tail) return std::string();
        return text_.substr(static_cast<size_t>(nodeOffset_ + head),
                            static_cast<size_t>(nodeLength_ - head - tail));
    }
    if (!LiveRecord(i)) return std::string();
    const XmlElement& e = Record(i);
    if (e.firstChild != 0 || e.IsEmpty()) return std::string();
    const std::string content = text_.substr(static_cast<size_t>(e.ContentStart()),
                                             static_cast<size_t>(std::max(0, e.ContentLength())));
    if (content.find('<') == std::string::npos)
        return DecodeEntities(content.c_str(), static_cast<int32_t>(content.size()));
    // Text and CDATA sections; comments, whitespace runs and the rest give nothing.
    std::string out;
    XmlScan scan(content.c_str(), flags_);
    XmlToken token;
    for (;;) {
        const int32_t kind = scan.ScanNode(token);
        if (kind == XmlScanKind::EndOfText) break;
        // Token offsets count from the start of content, not of the document. CDATA bytes are
        // taken undecoded, less 9 of opening and 3 of closing, so a section of 12 bytes adds
        // nothing.
        if (kind == XmlNodeType::Text)
            out += DecodeEntities(content.c_str() + token.start, token.length);
        else if (kind == XmlNodeType::CData && token.length > 12)
            out.append(content, static_cast<size_t>(token.start + 9),
                       static_cast<size_t>(token.length - 12));
    }
    return out;
}

bool XmlDoc::SetText(int32_t i, const char* text, int32_t flags) {
    if (!HasRecords()) return false;
    if (i == element_ && nodeType_ > XmlNodeType::Element && nodeLength_ > 0) {
        // The current node's markup is written again around the new text.
        std::string markup;
        // The checks come before the splice, so a refused text leaves the document unchanged.
        if (!NodeMarkup(nodeType_, text, markup) || !xmlmarkup::ScansAsOneNode(markup, nodeType_) ||
            !NodeFits(parent_, i, nodeOffset_, nodeLength_))
            return false;
        const int32_t delta = static_cast<int32_t>(markup.size()) - nodeLength_;
        if (!CanGrowBy(delta)) return false;
        Splice(nodeOffset_, nodeLength_, markup);
        ShiftAfterNode(parent_, i, delta);
        // The edit begins at the node, so its offset stays and only its length changes.
        nodeLength_ = static_cast<int32_t>(markup.size());
        return true;
    }
    // Replacing content that holds child elements would leave their records pointing at text that
    // is gone.
    if (i == 0 || !LiveRecord(i) || Record(i).firstChild != 0) return false;
    XmlToken token;
    token.flags = XmlEditFlag::ReplaceContent | XmlEditFlag::NoLineBreak;
    token.string = (flags & XmlEditFlag::Cdata) ? CdataMarkup(text) : EncodeEntities(text, flags);
    // A double-byte lead byte at the end would swallow the end of a CDATA section.
    if (!xmlmarkup::ScansAsText(token.string)) return false;
    int32_t after = 0;
    const int32_t replaced = InsertMarkup(i, after, token);
    if (replaced < 0) return false;
    // Counts the bytes that opening an empty element added as well, since token.string now
    // includes them.
    const int32_t delta = static_cast<int32_t>(token.string.size()) - replaced;
    ShiftOffsets(i, delta, false);
    XmlElement& e = Record(i);
    // ShiftOffsets grew the ancestors but not its starting record.
    e.length += delta;
    e.Clear(XmlElementFlag::ErrorInside);
    return true;
}

bool XmlDoc::SetTextInt(int32_t i, int32_t value) {
    return SetText(i, std::to_string(value).c_str(), 0);
}

// Returns the content undecoded, markup of child elements included.
std::string XmlDoc::GetInnerMarkup(int32_t i) const {
    if (i == 0 || !LiveRecord(i)) return std::string();
    const XmlElement& e = Record(i);
    if (e.ContentLength() <= 0) return std::string();
    return text_.substr(static_cast<size_t>(e.ContentStart()),
                        static_cast<size_t>(e.ContentLength()));
}

// The zeroed record has no start tag, which is what stops ShiftOffsets from walking out of the
// fragment into the document. The caller frees it.
int32_t XmlDoc::NewFragmentRoot(int32_t parent) {
    const int32_t level = std::min<int32_t>(Record(parent).Level() + 1, XmlElement::kMaxLevel);
    const int32_t t = NewRecord();  // may move the last segment: no reference across it
    Record(t) = XmlElement{};
    Record(t).SetLevel(level);
    return t;
}

bool XmlDoc::SetInnerMarkup(const char* markup) {
    if (element_ == 0 || nodeType_ != XmlNodeType::Element || !LiveRecord(element_)) return false;
    const int32_t e = element_;
    // Copied before anything changes, so markup may even point into this document's own text.
    const std::string text(markup != nullptr ? markup : "");
    // What could refuse the insertion is known before anything changes: the text's limit, and
    // the end tag that opening an empty element adds.
    const std::string name = EndTagName(e);
    if (!CanGrowBy(static_cast<int64_t>(text.size()) + static_cast<int64_t>(name.size()) + 4) ||
        (Record(e).IsEmpty() && name.size() + 3 > XmlElement::kMaxEndTagLength))
        return false;

    bool hadChildren = false;
    // FreeSubtree returns the sibling it read before freeing, as a freed record's next becomes a
    // free-list link.
    for (int32_t c = Record(e).firstChild; c != 0; c = FreeSubtree(c))
        hadChildren = true;
    // InsertMarkup reads firstChild, which must not lead to a freed record.
    Record(e).firstChild = 0;
    // Runs after the freeing, because marks are dropped by their record's Deleted flag.
    if (hadChildren) PruneMarks();

    // The markup is parsed on its own first, with offsets counted from 0, and moved into place
    // after the insertion.
    const int32_t t = NewFragmentRoot(e);
    XmlScan scan(text.c_str(), flags_);
    const int32_t first = ParseSubtree(t, scan);
    // Read now, since freeing t overwrites its flags.
    const bool wellFormed = !Record(t).Has(XmlElementFlag::IllFormed);
    if (Record(t).Has(XmlElementFlag::ErrorInside))
        Record(e).Set(XmlElementFlag::ErrorInside);
    else
        Record(e).Clear(XmlElementFlag::ErrorInside);

    XmlToken token;
    token.flags = XmlEditFlag::ReplaceContent | XmlEditFlag::NoLineBreak;
    token.string = text;
    int32_t after = 0;
    const int32_t replaced = InsertMarkup(e, after, token);
    assert(replaced >= 0);
    if (first != 0) {
        // The new records count from the markup's start.
        ShiftOffsets(first, token.start, false);
        Record(first).start += token.start;
    }
    Record(e).firstChild = first;
    // Only the top-level elements change parent; deeper ones already have the right one.
    for (int32_t c = first; c != 0; c = Record(c).next)
        Record(c).parent = e;
    // Frees the one record and not its subtree, whose elements now belong to e.
    FreeRecord(t);
    const int32_t delta = static_cast<int32_t>(token.string.size()) - replaced;
    // The new children already have their final offsets, so they are skipped.
    ShiftOffsets(e, delta, true);
    Record(e).length += delta;
    // The old child position could name a freed record, so it is cleared.
    SetPosition(parent_, e, 0);
    return wellFormed;
}
