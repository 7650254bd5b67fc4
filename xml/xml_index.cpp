// Growth and copying of the segmented element index.
#include "xml/xml_index.h"

#include <algorithm>
#include <cstring>

namespace {

std::unique_ptr<XmlElement[]> NewSegment(int32_t records, const XmlElement* keep, int32_t kept) {
    auto segment = std::make_unique<XmlElement[]>(static_cast<size_t>(records));  // zeroed
    if (kept > 0) std::memcpy(segment.get(), keep, sizeof(XmlElement) * static_cast<size_t>(kept));
    return segment;
}

}  // namespace

// Segments before the last are full, so only the last has a length of its own: with 65,546 records
// allocated, segment 0 holds 65,536 and segment 1 holds 10.
int32_t XmlIndex::SegmentLength(int32_t segment) const {
    const int32_t last = SegmentsInUse() - 1;
    return segment < last ? kSegmentSize : allocated_ - kSegmentSize * last;
}

void XmlIndex::Grow(int32_t target) {
    if (allocated_ >= target) return;
    const int32_t last = allocated_ == 0 ? 0 : (allocated_ - 1) >> kSegmentBits;
    int32_t newLast = (target - 1) >> kSegmentBits;
    // With 100 records allocated and a target of 200,000, the target drops to 131,072 and newLast
    // to 1. A caller that needs more has to check Allocated() and call again.
    if (newLast > last + 1) {  // one new segment per call
        target = (last + 2) << kSegmentBits;
        newLast = last + 1;
    }
    if (capacity_ <= newLast) {
        const int32_t capacity = 2 * newLast + 4;
        auto segments =
            std::make_unique<std::unique_ptr<XmlElement[]>[]>(static_cast<size_t>(capacity));
        // SegmentsInUse() and SegmentLength() derive from allocated_, which therefore keeps its
        // old value until the last statement.
        for (int32_t s = 0; s < SegmentsInUse(); ++s)
            segments[s] = std::move(segments_[s]);
        segments_ = std::move(segments);
        capacity_ = capacity;
    }
    // The old last segment; with nothing allocated, an empty segment 0.
    const int32_t oldLength = allocated_ == 0 ? 0 : SegmentLength(last);
    int32_t keptInLast = 0;
    if (newLast != last) {
        // A segment that is left behind is full from now on.
        if (oldLength < kSegmentSize)
            segments_[last] = NewSegment(kSegmentSize, segments_[last].get(), oldLength);
    } else {
        keptInLast = oldLength;
    }
    // The old segment is freed by the assignment, after its records were copied. For a newly
    // opened segment keptInLast is 0 and nothing is read from the null slot.
    segments_[newLast] =
        NewSegment(target - kSegmentSize * newLast, segments_[newLast].get(), keptInLast);
    allocated_ = target;
}

// Releases its own records first, so source must be another index.
void XmlIndex::CopyFrom(const XmlIndex& source, int32_t used) {
    Release();
    const int32_t records = std::max(used, 8);
    const int32_t segments = ((records - 1) >> kSegmentBits) + 1;
    segments_ = std::make_unique<std::unique_ptr<XmlElement[]>[]>(static_cast<size_t>(segments));
    capacity_ = segments;
    allocated_ = records;
    for (int32_t s = 0; s < segments; ++s) {
        const int32_t first = s << kSegmentBits;
        // For 70,000 used records segment 0 copies 65,536 and segment 1 copies 4,464. With none
        // used nothing is copied, and source.Record, which asserts its range, is not called.
        const int32_t copied = std::clamp(used - first, 0, kSegmentSize);
        segments_[s] =
            NewSegment(SegmentLength(s), copied > 0 ? &source.Record(first) : nullptr, copied);
    }
}

void XmlIndex::Release() {
    segments_.reset();
    allocated_ = 0;
    capacity_ = 0;
}
