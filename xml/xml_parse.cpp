// The parser: one pass over the text, with nesting on an XmlNodeStack, that links a record
// for every start tag, closes elements that lack an end tag, keeps stray end tags in the
// text and notes the first problem in the result text.
#include <cassert>
#include <cstring>

#include "xml/xml_check.h"
#include "xml/xml_doc.h"

bool XmlDoc::ParseText(const char* text) {
    if (text != nullptr && std::strlen(text) > kMaxTextLength) {
        result_ = "Document too long";  // the document stays as it was
        return false;
    }
    text_.assign(text != nullptr ? text : "");
    result_.clear();
    return ParseAll();
}

bool XmlDoc::ParseText(const std::string& text) {
    if (text.size() > kMaxTextLength) {
        result_ = "Document too long";
        return false;
    }
    text_ = text;
    result_.clear();
    return ParseAll();
}

bool XmlDoc::ParseAll() {
    const std::string loaded = result_;  // what a load put there
    if (text_.size() > kMaxTextLength) {
        ResetToEmpty();
        result_ = "Document too long";
        return false;
    }
    const auto length = static_cast<int32_t>(text_.size());
    SetPosition(0, 0, 0);
    FreeMarks();
    used_ = 1;
    GrowIndex(length / 64 + 8);
    freeHead_ = 0;
    Record(0) = XmlElement{};
    if (length == 0) {
        result_ = "Empty document";
    } else {
        XmlScan scan(text_.c_str(), flags_);
        const int32_t root = ParseSubtree(0, scan);
        Record(0).length = length;
        if (root == 0) {
            result_ = "No root element";
        } else {
            Record(0).firstChild = root;
            if (Record(root).next != 0) result_ = "Root element has sibling";
        }
    }
    SetPosition(0, 0, 0);
    if (!loaded.empty()) result_ = result_.empty() ? loaded : loaded + " " + result_;
    assert(XmlCheckIndex(*this).empty());
    return WellFormed();
}

namespace {

// Whether the end tag's name (the scan's current token) closes an open element: the same
// bytes decide at once; anything else goes through the full match.
bool MatchesOpen(const XmlScan& scan, const std::string& name) {
    const int32_t n = scan.right - scan.left + 1;
    if (static_cast<size_t>(n) == name.size() &&
        std::memcmp(scan.text + scan.left, name.data(), name.size()) == 0)
        return true;
    return scan.Match(name.c_str());
}

}  // namespace

void XmlDoc::Note(std::string message) {
    if (result_.empty()) result_ = std::move(message);
}

// Closes the open elements deeper than the one an end tag matched (endTag), or all of them
// at the end of the text (endTag NULL): each keeps its start tag only, and its children move
// up to follow it as siblings.
void XmlDoc::CloseNotEnded(int32_t& cur, int32_t& depth, XmlNodeStack& stack, int32_t parseRoot,
                           const XmlScan& scan, const XmlToken* endTag) {
    Record(parseRoot).Set(XmlElementFlag::IllFormed);
    const int32_t i = cur;
    XmlElement& closed = Record(i);
    const int32_t q = closed.parent;
    XmlElement& up = Record(q);
    closed.SetEndTagLength(0);
    closed.Set(XmlElementFlag::NotEnded);
    closed.length = closed.StartTagLength();
    if (closed.Has(XmlElementFlag::ErrorInside)) {
        closed.Clear(XmlElementFlag::ErrorInside);
        up.Set(XmlElementFlag::ErrorInside);
    }
    const int32_t firstMoved = closed.firstChild;
    closed.firstChild = 0;
    if (firstMoved != 0) {
        // i is q's last child, as the element still open; its children follow it in order.
        const int32_t last = Record(firstMoved).previous;
        closed.next = firstMoved;
        int32_t before = i;
        for (int32_t c = firstMoved; c != 0; c = Record(c).next) {
            XmlElement& moved = Record(c);
            moved.parent = q;
            moved.previous = before;
            before = c;
        }
        Record(firstMoved).Clear(XmlElementFlag::FirstSibling);
        Record(up.firstChild).previous = last;
    }
    const std::string& name = stack.At(depth - 1).string;
    if (endTag == nullptr) {
        Note("Element '" + name + "' at offset " + std::to_string(closed.start) + " not ended");
    } else {
        Note("End tag '" + scan.TokenText() + "' at offset " + std::to_string(endTag->start + 1) +
             " does not match start tag '" + name + "' at offset " + std::to_string(closed.start));
    }
    cur = q;
    stack.Pop();
    --depth;
}

int32_t XmlDoc::ParseSubtree(int32_t p, XmlScan& scan) {
    result_.clear();
    scan.next = 0;
    const int32_t base = Record(p).Level();
    XmlNodeStack stack;
    stack.Push();
    int32_t depth = 0;
    int32_t cur = p;  // the innermost open element
    int32_t first = 0;
    for (;;) {
        XmlToken& token = stack.Top();
        const int32_t kind = scan.ScanNode(token);
        if (kind == XmlScanKind::StartTag) {
            const int32_t i = NewRecord();  // may move the last segment: references after it
            if (first == 0) first = i;
            XmlElement& e = Record(i);
            XmlElement& parent = Record(cur);
            e.parent = cur;
            e.next = 0;
            if (parent.firstChild != 0) {
                XmlElement& head = Record(parent.firstChild);
                e.previous = head.previous;
                Record(head.previous).next = i;
                head.previous = i;
                e.levelFlags = 0;
            } else {
                parent.firstChild = i;
                e.previous = i;
                e.levelFlags = XmlElementFlag::FirstSibling;
            }
            const int32_t level = base + depth;
            e.SetLevel(level);
            e.firstChild = 0;
            e.start = token.start;
            e.tagLengths = 0;
            e.SetStartTagLength(token.length);
            e.length = token.length;
            if (token.flags & XmlToken::EmptyElement) continue;
            if (level >= int32_t{XmlElement::kMaxLevel}) {
                // Its children would pass the 16 bits of a level: it is closed at once.
                e.Set(XmlElementFlag::NotEnded);
                Record(p).Set(XmlElementFlag::IllFormed);
                Record(cur).Set(XmlElementFlag::ErrorInside);
                Note("Element '" + token.string + "' at offset " + std::to_string(token.start) +
                     " nested too deeply");
                continue;
            }
            cur = i;
            ++depth;
            stack.Push();
        } else if (kind == XmlScanKind::EndTag) {
            int32_t k = depth;
            int32_t e = cur;
            while (k > 0 && !MatchesOpen(scan, stack.At(k - 1).string)) {
                e = Record(e).parent;
                --k;
            }
            if (k == 0) {
                Record(p).Set(XmlElementFlag::IllFormed);
                Record(cur).Set(XmlElementFlag::ErrorInside);
                Note("No start tag for end tag '" + scan.TokenText() + "' at offset " +
                     std::to_string(token.start));
                continue;
            }
            XmlElement& matched = Record(e);
            matched.length = token.start - matched.start + token.length;
            matched.SetEndTagLength(token.length);
            const XmlToken endTag = {token.type, token.start, token.length, token.flags, {}};
            while (depth > k)
                CloseNotEnded(cur, depth, stack, p, scan, &endTag);
            cur = matched.parent;
            stack.Pop();
            --depth;
        } else if (kind == XmlScanKind::Error) {
            Record(p).Set(XmlElementFlag::IllFormed);
            Record(cur).Set(XmlElementFlag::ErrorInside);
            Note(token.string);
        } else if (kind == XmlScanKind::EndOfText) {
            while (depth > 0)
                CloseNotEnded(cur, depth, stack, p, scan, nullptr);
            return first;
        }
    }
}
