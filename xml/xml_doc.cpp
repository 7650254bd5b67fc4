// The document's state and the record operations every other part rests on: position,
// growth of the index, linking, unlinking and freeing records, and the copy of a document.
#include "xml/xml_doc.h"

#include <algorithm>

void XmlDoc::Assign(const XmlDoc& source) {
    if (&source == this) return;
    parent_ = source.parent_;
    element_ = source.element_;
    child_ = source.child_;
    used_ = source.used_;
    freeHead_ = source.freeHead_;
    nodeType_ = source.nodeType_;
    nodeOffset_ = source.nodeOffset_;
    nodeLength_ = source.nodeLength_;
    text_ = source.text_;
    result_ = source.result_;
    flags_ = source.flags_;
    // A document that never had records stays without them, so that no uninitialised
    // record 0 is taken for a document.
    if (source.HasRecords())
        index_.CopyFrom(source.index_, used_);
    else
        index_.Release();
    CopyMarksFrom(source);
}

void XmlDoc::ResetToEmpty() {
    SetPosition(0, 0, 0);
    FreeMarks();
    index_.Release();
    used_ = 0;
    freeHead_ = 0;
}

bool XmlDoc::WellFormed() const {
    if (!HasRecords() || used_ < 1) return false;
    const XmlElement& document = Record(0);
    if (document.Has(XmlElementFlag::IllFormed) || document.firstChild == 0) return false;
    return Record(document.firstChild).next == 0;
}

void XmlDoc::SetPosition(int32_t parent, int32_t element, int32_t child) {
    parent_ = parent;
    element_ = element;
    child_ = child;
    nodeOffset_ = 0;
    nodeLength_ = 0;
    nodeType_ = element != 0 ? XmlNodeType::Element : 0;
}

bool XmlDoc::GrowIndex(int32_t target) {
    if (target == 0) target = used_ + used_ / 2;
    index_.Grow(target);
    return true;
}

void XmlDoc::MakeRoom() {
    GrowIndex(0);
    // Half of fewer than two records is nothing: a tiny index still gains room.
    if (used_ == index_.Allocated()) GrowIndex(used_ + 8);
}

void XmlDoc::LinkElement(int32_t parent, int32_t after, int32_t i) {
    if (!LiveRecord(parent) || !LiveRecord(i) || i == 0 || (after != 0 && !LiveRecord(after)))
        return;
    XmlElement& e = Record(i);
    XmlElement& p = Record(parent);
    e.parent = parent;
    if (after != 0) {
        XmlElement& a = Record(after);
        e.Clear(XmlElementFlag::FirstSibling);
        e.next = a.next;
        if (e.next != 0)
            Record(e.next).previous = i;
        else
            Record(p.firstChild).previous = i;  // i is the new last child
        a.next = i;
        e.previous = after;
    } else {
        e.Set(XmlElementFlag::FirstSibling);
        if (p.firstChild != 0) {
            XmlElement& old = Record(p.firstChild);
            e.next = p.firstChild;
            e.previous = old.previous;
            old.previous = i;
            old.Clear(XmlElementFlag::FirstSibling);
        } else {
            e.next = 0;
            e.previous = i;
        }
        p.firstChild = i;
    }
    // The level has 16 bits: below the deepest level an element takes that level.
    if (parent != 0) e.SetLevel(std::min<int32_t>(p.Level() + 1, XmlElement::kMaxLevel));
}

int32_t XmlDoc::UnlinkElement(int32_t i) {
    if (!LiveRecord(i) || i == 0) return 0;
    XmlElement& e = Record(i);
    XmlElement& p = Record(e.parent);
    int32_t result = 0;
    if (e.Has(XmlElementFlag::FirstSibling)) {
        if (e.next != 0) {
            XmlElement& n = Record(e.next);
            p.firstChild = e.next;
            n.previous = e.previous;
            n.Set(XmlElementFlag::FirstSibling);
        } else {
            p.firstChild = 0;
        }
    } else {
        result = e.previous;
        Record(result).next = e.next;
        if (e.next != 0)
            Record(e.next).previous = result;
        else
            Record(p.firstChild).previous = result;
    }
    FreeSubtree(i);
    return result;
}

int32_t XmlDoc::FreeRecord(int32_t i) {
    if (!LiveRecord(i) || i == 0) return 0;
    XmlElement& e = Record(i);
    const int32_t next = e.next;
    e.next = freeHead_;
    e.levelFlags = XmlElementFlag::Deleted;
    freeHead_ = i;
    return next;
}

int32_t XmlDoc::FreeSubtree(int32_t i) {
    if (!LiveRecord(i) || i == 0) return 0;
    const int32_t result = Record(i).next;
    // Post-order without recursion: down to a leaf, free it, go on at its next sibling, or
    // climb and free the parent once its last child is freed.
    int32_t cur = i;
    for (;;) {
        while (Record(cur).firstChild != 0)
            cur = Record(cur).firstChild;
        for (;;) {
            const int32_t next = Record(cur).next;
            const int32_t parent = Record(cur).parent;
            FreeRecord(cur);
            if (cur == i) return result;
            if (next != 0) {
                cur = next;
                break;
            }
            cur = parent;
        }
    }
}
