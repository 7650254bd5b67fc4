// Marks: named positions kept in numbered hash maps of bucket arrays, their copy with a
// document, and the pruning of marks whose element was deleted.
#include <algorithm>
#include <cstring>

#include "xml/xml_doc.h"

// Picks the bucket by the sum of the name's bytes: "ab" in 7 buckets gives (97 + 98) % 7 = 6.
// Bytes above 0x7F count as negative and wrap in the unsigned sum, so the result still lies in 0
// to count - 1. An empty name lands in bucket 0.
int32_t XmlDoc::NameHash(const char* name, int32_t count) {
    if (name == nullptr || count < 1) return 0;
    uint32_t sum = 0;
    for (const char* p = name; *p != 0; ++p)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return static_cast<int32_t>(sum % static_cast<uint32_t>(count));
}

// The array ends at its first NULL, so there must be no gaps between maps.
int32_t XmlDoc::MarkMapCount() const {
    int32_t n = 0;
    if (marks_ != nullptr)
        while (marks_[n] != nullptr)
            ++n;
    return n;
}

const XmlMarkMap* XmlDoc::MarkMap(int32_t map) const {
    return map >= 0 && map < MarkMapCount() ? marks_[map].get() : nullptr;
}

// Returns the map and whether this call made it. An existing map comes back with the bucket count
// it has, whatever buckets says.
std::pair<XmlMarkMap*, bool> XmlDoc::MarkMapAt(int32_t k, int32_t buckets) {
    // A map number beyond the limit or a bucket count below 1 makes no map.
    if (k < 0 || k > kMaxMarkMap) return {nullptr, false};
    const int32_t existing = MarkMapCount();
    if (k < existing) return {marks_[k].get(), false};
    if (buckets < 1) return {nullptr, false};
    auto maps = std::make_unique<std::unique_ptr<XmlMarkMap>[]>(static_cast<size_t>(k) + 2);
    for (int32_t m = 0; m < existing; ++m)
        maps[m] = std::move(marks_[m]);
    // Lower numbers that are still missing get maps too, because a NULL between them would end the
    // count early. With one map present and k = 3, maps 1, 2 and 3 are made in an array of 5
    // slots.
    for (int32_t m = existing; m <= k; ++m)
        maps[m] = std::make_unique<XmlMarkMap>(buckets);
    marks_ = std::move(maps);  // slot k + 1 stays NULL
    return {marks_[k].get(), true};
}

// Saves the most specific position there is: the child, else the element, else the parent. The
// flag records which, so that GotoMark can rebuild the other two from the record's links. A mark
// of the same name is replaced.
bool XmlDoc::SetMark(const char* name, int32_t k) {
    if (name == nullptr) return false;
    XmlMarkMap* map = MarkMapAt(k, XmlMarkMap::kDefaultBuckets).first;
    if (map == nullptr) return false;
    XmlMark mark;
    mark.name = name;
    if (child_ != 0) {
        mark.position = child_;
        mark.flags = XmlMarkFlag::ChildSaved;
    } else if (element_ != 0) {
        mark.position = element_;
        mark.flags = XmlMarkFlag::ElementSaved;
    } else {
        mark.position = parent_;
    }
    mark.flags |= XmlMarkFlag::Used;

    std::unique_ptr<XmlMark[]>& bucket = map->buckets[NameHash(name, map->count)];
    if (bucket == nullptr) {
        bucket = std::make_unique<XmlMark[]>(2);
        bucket[1].flags = XmlMarkFlag::LastSlot;
        bucket[0] = std::move(mark);
        return true;
    }
    for (int32_t i = 0;; ++i) {
        XmlMark& slot = bucket[i];
        // Marks are packed at the front, so the first free slot proves that the name is not
        // further on.
        if (!(slot.flags & XmlMarkFlag::Used) || slot.name == mark.name) {
            // The slot is overwritten whole; without carrying LastSlot over, later walks would run
            // past the end of the array.
            mark.flags |= slot.flags & XmlMarkFlag::LastSlot;
            slot = std::move(mark);
            return true;
        }
        if (slot.flags & XmlMarkFlag::LastSlot) {
            // A full bucket of 2 slots (i = 1) grows to 14, and the new mark goes into slot 2.
            const int32_t slots = 2 * i + 12;
            auto grown = std::make_unique<XmlMark[]>(static_cast<size_t>(slots));
            for (int32_t j = 0; j <= i; ++j)
                grown[j] = std::move(bucket[j]);
            // The old end flag moved along with its mark and would hide everything behind it.
            grown[i].flags &= ~XmlMarkFlag::LastSlot;
            grown[slots - 1].flags = XmlMarkFlag::LastSlot;
            grown[i + 1] = std::move(mark);
            bucket = std::move(grown);
            return true;
        }
    }
}

// Looks only in the bucket that the name hashes to. Asking for a map number that is within the
// limit but not yet made creates that map, empty, and then fails.
bool XmlDoc::GotoMark(const char* name, int32_t k) {
    if (name == nullptr) return false;
    XmlMarkMap* map = MarkMapAt(k, XmlMarkMap::kDefaultBuckets).first;
    if (map == nullptr) return false;
    const XmlMark* bucket = map->buckets[NameHash(name, map->count)].get();
    if (bucket == nullptr) return false;
    for (int32_t i = 0;; ++i) {
        const XmlMark& slot = bucket[i];
        if (!(slot.flags & XmlMarkFlag::Used)) return false;
        if (slot.name == name) {
            const int32_t p = slot.position;
            // A mark whose record was deleted, or that a new parse left behind, leads nowhere.
            if (!LiveRecord(p)) return false;
            if (slot.flags & XmlMarkFlag::ChildSaved) {
                if (p == 0) return false;
                // Parents are read from the records now, not when the mark was set, so the
                // position follows the element's present place in the tree.
                const int32_t up = Record(p).parent;
                SetPosition(Record(up).parent, up, p);
            } else if (slot.flags & XmlMarkFlag::ElementSaved) {
                if (p == 0) return false;
                SetPosition(Record(p).parent, p, 0);
            } else {
                SetPosition(p, 0, 0);
            }
            return true;
        }
        if (slot.flags & XmlMarkFlag::LastSlot) return false;
    }
}

// True only when this call makes the map. An existing one is not resized, since its marks sit in
// buckets chosen by the old count.
bool XmlDoc::SetMarkBuckets(int32_t count, int32_t k) {
    if (count < 1) return false;
    return MarkMapAt(k, count).second;
}

// Drops marks whose record is out of range or deleted and closes the gaps, without reallocating
// any bucket.
void XmlDoc::PruneMarks() {
    for (int32_t m = 0, maps = MarkMapCount(); m < maps; ++m) {
        XmlMarkMap& map = *marks_[m];
        for (int32_t b = 0; b < map.count; ++b) {
            XmlMark* bucket = map.buckets[b].get();
            if (bucket == nullptr) continue;
            const int32_t last = XmlMarkMap::LastSlotOf(bucket);
            int32_t kept = 0;
            for (int32_t i = 0; i <= last; ++i) {
                if (!(bucket[i].flags & XmlMarkFlag::Used)) continue;
                const int32_t p = bucket[i].position;
                const bool alive = HasRecords() && p >= 0 && p < used_ && !Record(p).Deleted();
                if (!alive) continue;
                // With slots A, dead, C, the mark C moves from slot 2 to slot 1. It may come from
                // the final slot, so LastSlot is taken off it; the array still ends where it did.
                if (kept != i) {
                    bucket[kept] = std::move(bucket[i]);
                    bucket[kept].flags &= ~XmlMarkFlag::LastSlot;
                }
                ++kept;
            }
            for (int32_t i = kept; i <= last; ++i) {
                bucket[i].name.clear();
                bucket[i].flags &= XmlMarkFlag::LastSlot;  // free; the final slot stays last
            }
            bucket[last].flags |= XmlMarkFlag::LastSlot;
        }
    }
}

// Frees its own marks first, so source must be another document. Bucket counts are kept, so each
// name hashes to the same bucket in the copy.
void XmlDoc::CopyMarksFrom(const XmlDoc& source) {
    FreeMarks();
    const int32_t maps = source.MarkMapCount();
    if (maps == 0) return;
    marks_ = std::make_unique<std::unique_ptr<XmlMarkMap>[]>(static_cast<size_t>(maps) + 1);
    for (int32_t m = 0; m < maps; ++m) {
        const XmlMarkMap& from = *source.marks_[m];
        auto map = std::make_unique<XmlMarkMap>(from.count);
        for (int32_t b = 0; b < from.count; ++b) {
            const XmlMark* bucket = from.buckets[b].get();
            if (bucket == nullptr) continue;
            // The leading marks in use, the last of them the last slot.
            int32_t inUse = 0;
            for (const int32_t last = XmlMarkMap::LastSlotOf(bucket);
                 inUse <= last && (bucket[inUse].flags & XmlMarkFlag::Used);)
                ++inUse;
            // A bucket without marks stays NULL, which lookups take as empty; an array of no slots
            // could not carry LastSlot.
            if (inUse == 0) continue;
            // The copy has no free slot, so the next new name in this bucket makes SetMark grow
            // it.
            auto copy = std::make_unique<XmlMark[]>(static_cast<size_t>(inUse));
            for (int32_t i = 0; i < inUse; ++i) {
                copy[i] = bucket[i];
                copy[i].flags &= ~XmlMarkFlag::LastSlot;
            }
            copy[inUse - 1].flags |= XmlMarkFlag::LastSlot;
            map->buckets[b] = std::move(copy);
        }
        marks_[m] = std::move(map);
    }
}
