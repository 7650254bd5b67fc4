// Attributes of the current element, and the pseudo-attributes of the current processing
// instruction: read, and written in place in double quotes.
#include <string>

#include "xml/xml_doc.h"
#include "xml/xml_markup.h"

bool XmlDoc::AttributeTag(int32_t i, std::string& tag, int32_t& offset, int32_t& skip) const {
    if (!HasRecords()) return false;
    // A copy of the tag alone: a search never runs past its end.
    if (nodeType_ == XmlNodeType::Element && i != 0 && LiveRecord(i)) {
        const XmlElement& e = Record(i);
        offset = e.start;
        skip = 1;
        tag = text_.substr(static_cast<size_t>(e.start), static_cast<size_t>(e.StartTagLength()));
        return true;
    }
    if (nodeType_ == XmlNodeType::ProcessingInstruction && i == element_ && nodeLength_ > 0 &&
        NodeFits(parent_, element_, nodeOffset_, nodeLength_)) {
        offset = nodeOffset_;
        skip = 2;
        tag = text_.substr(static_cast<size_t>(nodeOffset_), static_cast<size_t>(nodeLength_));
        return true;
    }
    return false;
}

std::string XmlDoc::GetAttr(int32_t i, const char* name) const {
    std::string tag;
    int32_t offset = 0, skip = 0;
    if (name == nullptr || !AttributeTag(i, tag, offset, skip)) return std::string();
    XmlScan scan(tag.c_str(), flags_);
    scan.next = skip;
    if (!scan.FindAttr(name, 0)) return std::string();
    return DecodeEntities(tag.c_str() + scan.left, scan.right - scan.left + 1);
}

bool XmlDoc::SetAttr(int32_t i, const char* name, const char* value, int32_t flags) {
    std::string tag;
    int32_t offset = 0, skip = 0;
    if (!xmlmarkup::IsAttributeName(name) || !AttributeTag(i, tag, offset, skip)) return false;
    const bool instruction = skip == 2;
    XmlScan scan(tag.c_str(), flags_);
    scan.next = skip;
    const std::string quoted =
        "\"" + EncodeEntities(value, flags | XmlEditFlag::EscapeQuotes) + "\"";
    int32_t at;
    int32_t replaced = 0;
    std::string inserted;
    if (scan.FindAttr(name, 0)) {
        if (scan.left == scan.preSpaceStart + scan.preSpaceLength) {
            // Written without value: the name stays, and the value follows it.
            at = scan.right + 1;
            inserted = "=" + quoted;
        } else if (scan.flags & XmlScan::QuotedValue) {
            at = scan.left - 1;  // the value together with its quotes
            replaced = scan.right - scan.left + 3;
            inserted = quoted;
        } else {
            at = scan.left;
            replaced = scan.right - scan.left + 1;
            inserted = quoted;
        }
    } else {
        at = scan.next;  // after the last attribute, before the space that ends the tag
        inserted = " " + std::string(name) + "=" + quoted;
    }
    if (at < skip || replaced < 0 || static_cast<size_t>(at + replaced) > tag.size()) return false;

    // The tag as it will be must scan as the same kind of tag with the same name: one start
    // tag, empty exactly when it was, or one processing instruction. (A name such as "x?"
    // would lose its "?" to an attribute put after the "x" that the search reads.)
    std::string edited = tag;
    edited.replace(static_cast<size_t>(at), static_cast<size_t>(replaced), inserted);
    XmlScan before(tag.c_str(), flags_);
    XmlToken old;
    before.ScanNode(old);
    XmlScan check(edited.c_str(), flags_);
    XmlToken token;
    const int32_t kind = check.ScanNode(token);
    if (static_cast<size_t>(check.next) != edited.size() || token.string != old.string)
        return false;
    if (instruction) {
        if (kind != XmlNodeType::ProcessingInstruction) return false;
    } else {
        const XmlElement& e = Record(i);
        const bool wasEmptyTag = e.IsEmpty() && !e.Has(XmlElementFlag::NotEnded);
        if (kind != XmlScanKind::StartTag ||
            ((token.flags & XmlToken::EmptyElement) != 0) != wasEmptyTag)
            return false;
    }
    const int32_t delta = static_cast<int32_t>(inserted.size()) - replaced;
    if (!CanGrowBy(delta)) return false;

    Splice(offset + at, replaced, inserted);
    if (instruction) {
        ShiftAfterNode(parent_, element_, delta);
        nodeLength_ += delta;
    } else {
        XmlElement& e = Record(i);
        e.AddStartTagLength(delta);
        e.length += delta;
        ShiftOffsets(i, delta, false);
    }
    return true;
}

bool XmlDoc::SetAttrInt(int32_t i, const char* name, int32_t value, int32_t flags) {
    return SetAttr(i, name, std::to_string(value).c_str(), flags);
}
