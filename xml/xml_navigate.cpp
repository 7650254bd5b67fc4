// Navigation: moving the current position through the elements and the other nodes under
// the current parent, and naming what is found, straight from the document text.
#include <string>

#include "xml/xml_doc.h"

// The scan runs over the whole text from offset, so the positions it yields are document offsets
// and compare directly with record starts and ends.
XmlScan XmlDoc::ScanAt(int32_t offset) const {
    XmlScan scan(text_.c_str(), flags_);
    scan.next = offset;
    return scan;
}

// The name token after skip other tokens from offset; empty when a delimiter or nothing
// stands there.
std::string XmlDoc::NameTokenAt(int32_t offset, int32_t skip) const {
    XmlScan scan = ScanAt(offset);
    for (int32_t k = 0; k < skip; ++k)
        if (!scan.NextToken()) return std::string();
    if (!scan.NextToken()) return std::string();
    const std::string token = scan.TokenText();
    static constexpr std::string_view kDelimiters(" \t\n\r<>=\\/?!\"';");
    // Only a one-byte token can be a delimiter; a longer one is a name.
    if (token.size() == 1 && kDelimiters.find(token[0]) != std::string_view::npos)
        return std::string();
    return token;
}

// Searches the children of parent that follow after, or all of them when after is 0. An empty name
// takes the next one whatever it is called. Returns 0 when nothing is found or a record is not
// live.
int32_t XmlDoc::FindNamedElement(int32_t parent, int32_t after, const char* name) const {
    if (!LiveRecord(parent) || (after != 0 && !LiveRecord(after))) return 0;
    int32_t candidate = after != 0 ? Record(after).next : Record(parent).firstChild;
    if (name == nullptr || *name == 0) return candidate;
    for (; candidate != 0; candidate = Record(candidate).next) {
        // Records hold no name, so it is read from the text just past the '<'.
        XmlScan scan = ScanAt(Record(candidate).start + 1);
        if (scan.NextToken() && scan.Match(name)) return candidate;
    }
    return 0;
}

// Looks only behind the current element and does not wrap round, so repeated calls walk through
// the matches. A miss leaves the position alone.
bool XmlDoc::FindElement(const char* name) {
    if (!HasRecords()) return false;
    const int32_t found = FindNamedElement(parent_, element_, name);
    if (found == 0) return false;
    SetPosition(parent_, found, 0);
    return true;
}

bool XmlDoc::FindChild(const char* name) {
    if (!HasRecords()) return false;
    const int32_t parent = parent_, element = element_, child = child_;
    const int32_t type = nodeType_, offset = nodeOffset_, length = nodeLength_;
    // Without a current element the first one under the parent is entered, which is why the
    // position is saved beforehand.
    if (element_ == 0 && !FindElement(nullptr)) return false;
    const int32_t found = FindNamedElement(element_, child_, name);
    if (found == 0) {
        // A failed search leaves the position as it was, the first element included.
        parent_ = parent;
        element_ = element;
        child_ = child;
        nodeType_ = type;
        nodeOffset_ = offset;
        nodeLength_ = length;
        return false;
    }
    const int32_t up = Record(found).parent;
    SetPosition(Record(up).parent, up, found);
    return true;
}

// Moves to the next node under the current parent whose type is in typeMask, 0 meaning any type.
// It scans the text and follows the element records in step with it. On a return of 0 the position
// has not changed.
int32_t XmlDoc::NextNode(int32_t typeMask) {
    if (!LiveRecord(parent_)) return 0;
    const XmlElement& parent = Record(parent_);
    if (parent_ != 0 && parent.IsEmpty()) return 0;
    int32_t from;
    if (nodeType_ == 0 || nodeType_ == XmlNodeType::Element) {
        // An element is passed whole, with its content; any other node by its own length. With no
        // current node the scan starts at the parent's content.
        if (element_ != 0)
            from = Record(element_).End();
        else
            from = parent_ != 0 ? parent.ContentStart() : 0;
    } else {
        from = nodeOffset_ + nodeLength_;
    }
    const int32_t parentEndTag = parent.End() - parent.EndTagLength();
    XmlScan scan = ScanAt(from);
    XmlToken token;
    int32_t e = element_;
    for (;;) {
        const int32_t kind = scan.ScanNode(token);
        int32_t type;
        if (kind == XmlScanKind::EndOfText) {
            return 0;
        } else if (kind == XmlScanKind::Error) {
            type = XmlNodeType::NodeError;
        } else if (kind == XmlScanKind::EndTag) {
            // Only the end tag at this exact offset closes the parent; any other is a stray one
            // and counts as a node.
            if (parent_ != 0 && token.start == parentEndTag) return 0;
            type = XmlNodeType::LoneEndTag;
        } else if (kind == XmlScanKind::StartTag) {
            // Start tags met at this level come in the order of the sibling links, so the next
            // link is the record of this tag.
            e = e != 0 ? Record(e).next : parent.firstChild;
            if (e == 0) return 0;
            if (typeMask == 0 || (typeMask & XmlNodeType::Element)) {
                SetPosition(parent_, e, 0);
                return XmlNodeType::Element;
            }
            // Skipping the content keeps the scan at this level; otherwise the element's children
            // would be taken for its siblings.
            scan.next = Record(e).End();  // over the element and its content
            continue;
        } else {
            type = kind;
        }
        if (typeMask == 0 || (typeMask & type)) {
            // The element passed last stays current beside the node, so the next call knows where
            // to go on in the links. In "<r>a<b/>c</r>", a text search that reaches "c" leaves
            // element_ at b.
            element_ = e;
            child_ = 0;
            nodeOffset_ = token.start;
            nodeLength_ = token.length;
            nodeType_ = type;
            return type;
        }
    }
}

// The current element becomes the parent and the current child the element. Ascend shifts them
// back, so the pair returns to the same element and child.
bool XmlDoc::Descend() {
    if (element_ == 0 || nodeType_ != XmlNodeType::Element || !LiveRecord(element_)) return false;
    SetPosition(element_, child_, 0);
    return true;
}

bool XmlDoc::Ascend() {
    if (parent_ == 0 || !LiveRecord(parent_)) return false;
    SetPosition(Record(parent_).parent, parent_, element_);
    return true;
}

std::string XmlDoc::GetName() const {
    if (nodeType_ != 0 && nodeType_ != XmlNodeType::Element) {
        switch (nodeType_) {
            case XmlNodeType::Text:
            case XmlNodeType::Whitespace:
                return "#text";
            case XmlNodeType::CData:
                return "#cdata-section";
            case XmlNodeType::Comment:
                return "#comment";
            case XmlNodeType::ProcessingInstruction:
            case XmlNodeType::LoneEndTag:
                // Two bytes skip the "<?" or "</" before the name.
                return NameTokenAt(nodeOffset_ + 2, 0);
            case XmlNodeType::DocType:
                return NameTokenAt(nodeOffset_ + 2, 1);  // after the word DOCTYPE
            default:
                return std::string();
        }
    }
    return element_ != 0 ? TagName(element_) : std::string();
}

std::string XmlDoc::TagName(int32_t i) const {
    if (i == 0 || !LiveRecord(i)) return std::string();
    return NameTokenAt(Record(i).start + 1, 0);
}

// Attributes are looked up by their number n, in the current element's start tag or in a
// processing instruction; other nodes have none.
std::string XmlDoc::GetAttrName(int32_t n) const {
    int32_t from;
    if (nodeType_ == XmlNodeType::Element && element_ != 0 && LiveRecord(element_))
        from = Record(element_).start + 1;
    else if (nodeType_ == XmlNodeType::ProcessingInstruction)
        from = nodeOffset_ + 2;
    else
        return std::string();
    XmlScan scan = ScanAt(from);
    return scan.FindAttr(nullptr, n) ? scan.TokenText() : std::string();
}

// Builds the path from the element up to the root, putting each step in front. The position counts
// siblings of the same name from 1 and is written only above 1: the first b under a gives "/a/b",
// the second "/a/b[2]".
std::string XmlDoc::ElementPath(int32_t i) const {
    if (i == 0 || !LiveRecord(i)) return std::string();
    std::string path;
    for (; i != 0; i = Record(i).parent) {
        const std::string name = TagName(i);
        const int32_t parent = Record(i).parent;
        int32_t position = 1;
        // The search restarts behind each match until it reaches i itself.
        for (int32_t c = FindNamedElement(parent, 0, name.c_str()); c != 0 && c != i;
             c = FindNamedElement(parent, c, name.c_str()))
            ++position;
        std::string step = "/" + name;
        if (position > 1) step += "[" + std::to_string(position) + "]";
        path.insert(0, step);
    }
    return path;
}
