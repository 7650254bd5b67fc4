// XmlElement: the fixed-size record of one element, eight 32-bit words of offsets into the
// document text and of record indices, with the bit fields of word 3 (tag lengths) and word 4
// (level and flags) behind accessors.
#pragma once

#include <cassert>
#include <cstdint>

#include "xml/xml_types.h"

struct XmlElement {
    static constexpr uint32_t kStartTagBits = 22;
    static constexpr uint32_t kMaxStartTagLength = (1u << kStartTagBits) - 1;       // 4,194,303
    static constexpr uint32_t kMaxEndTagLength = (1u << (32 - kStartTagBits)) - 1;  // 1,023
    static constexpr uint32_t kMaxLevel = 0xFFFF;

    int32_t start;        // offset of the '<' of the start tag
    int32_t length;       // to the end of the end tag, or of the start tag when there is none
    uint32_t tagLengths;  // start-tag length in the low 22 bits, end-tag length above
    uint32_t levelFlags;  // level in the low 16 bits, XmlElementFlag bits above
    int32_t parent;       // 0 = document level
    int32_t firstChild;   // 0 = none
    int32_t next;         // next sibling, 0 = last; the free list's link once deleted
    int32_t previous;     // previous sibling; the first child's holds the last child

    int32_t StartTagLength() const { return static_cast<int32_t>(tagLengths & kMaxStartTagLength); }
    int32_t EndTagLength() const { return static_cast<int32_t>(tagLengths >> kStartTagBits); }
    void SetStartTagLength(int32_t n) {
        assert(n >= 0 && static_cast<uint32_t>(n) <= kMaxStartTagLength);
        tagLengths =
            (tagLengths & ~kMaxStartTagLength) | (static_cast<uint32_t>(n) & kMaxStartTagLength);
    }
    // Grows the start-tag length within its 22 bits; the end-tag length stays as it is.
    void AddStartTagLength(int32_t delta) {
        const uint32_t grown = (tagLengths + static_cast<uint32_t>(delta)) & kMaxStartTagLength;
        tagLengths = (tagLengths & ~kMaxStartTagLength) | grown;
    }
    void SetEndTagLength(int32_t n) {
        assert(n >= 0 && static_cast<uint32_t>(n) <= kMaxEndTagLength);
        tagLengths =
            (tagLengths & kMaxStartTagLength) | (static_cast<uint32_t>(n) << kStartTagBits);
    }

    int32_t Level() const { return static_cast<int32_t>(levelFlags & kMaxLevel); }
    void SetLevel(int32_t level) {
        assert(level >= 0 && static_cast<uint32_t>(level) <= kMaxLevel);
        levelFlags = (levelFlags & ~kMaxLevel) | (static_cast<uint32_t>(level) & kMaxLevel);
    }
    bool Has(uint32_t flag) const { return (levelFlags & flag) != 0; }
    void Set(uint32_t flag) { levelFlags |= flag; }
    void Clear(uint32_t flag) { levelFlags &= ~flag; }
    bool Deleted() const { return Has(XmlElementFlag::Deleted); }

    int32_t ContentStart() const { return start + StartTagLength(); }
    int32_t ContentLength() const { return length - StartTagLength() - EndTagLength(); }
    int32_t End() const { return start + length; }
    // An empty-element tag, or a start tag without end tag.
    bool IsEmpty() const { return StartTagLength() == length; }
};
static_assert(sizeof(XmlElement) == 32, "an element record is eight 32-bit words");
