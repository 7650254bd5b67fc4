// Saved positions of a document: XmlMark slots in bucket arrays of an XmlMarkMap. A bucket
// array keeps its marks packed at the front; its final slot carries LastSlot, which is how
// its length is known.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace XmlMarkFlag {
inline constexpr uint32_t ElementSaved = 1;  // the position is the current element
inline constexpr uint32_t ChildSaved = 2;    // the position is the current child
inline constexpr uint32_t Used = 4;          // the slot holds a mark
inline constexpr uint32_t LastSlot = 8;      // the slot is the last of its bucket array
}  // namespace XmlMarkFlag

struct XmlMark {
    std::string name;
    int32_t position = 0;  // record index saved
    uint32_t flags = 0;
};

struct XmlMarkMap {
    static constexpr int32_t kDefaultBuckets = 7;

    explicit XmlMarkMap(int32_t count)
        : buckets(std::make_unique<std::unique_ptr<XmlMark[]>[]>(static_cast<size_t>(count))),
          count(count) {}

    // Index of the slot that carries LastSlot in a non-empty bucket.
    static int32_t LastSlotOf(const XmlMark* bucket) {
        int32_t i = 0;
        while (!(bucket[i].flags & XmlMarkFlag::LastSlot))
            ++i;
        return i;
    }

    std::unique_ptr<std::unique_ptr<XmlMark[]>[]> buckets;  // NULL or an array of slots each
    int32_t count;
};
