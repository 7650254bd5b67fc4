// XmlIndex: the element records of a document in segments of 65,536, so that growing the
// index never moves a full segment: only the last one is reallocated.
#pragma once

#include <cstdint>
#include <memory>

#include "xml/xml_element.h"

class XmlIndex {
  public:
    static constexpr int32_t kSegmentBits = 16;
    static constexpr int32_t kSegmentSize = 1 << kSegmentBits;

    XmlIndex() = default;
    XmlIndex(const XmlIndex&) = delete;
    XmlIndex& operator=(const XmlIndex&) = delete;

    XmlElement& Record(int32_t i) {
        assert(i >= 0 && i < allocated_);
        return segments_[i >> kSegmentBits][i & (kSegmentSize - 1)];
    }
    const XmlElement& Record(int32_t i) const {
        assert(i >= 0 && i < allocated_);
        return segments_[i >> kSegmentBits][i & (kSegmentSize - 1)];
    }

    int32_t Allocated() const { return allocated_; }
    // Slots of the segment-pointer array.
    int32_t Capacity() const { return capacity_; }
    int32_t SegmentsInUse() const {
        return allocated_ == 0 ? 0 : ((allocated_ - 1) >> kSegmentBits) + 1;
    }

    // Room for target records, at most one segment more per call; new records are zeroed.
    void Grow(int32_t target);
    // Room for max(used, 8) records, exactly sized, holding the first used records of source.
    void CopyFrom(const XmlIndex& source, int32_t used);
    void Release();

  private:
    int32_t SegmentLength(int32_t segment) const;

    std::unique_ptr<std::unique_ptr<XmlElement[]>[]> segments_;
    int32_t allocated_ = 0;
    int32_t capacity_ = 0;
};
