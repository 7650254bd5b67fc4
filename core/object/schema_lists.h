// The schema lists an object keeps for its host: an array of TableEntry or FieldDef records
// that the host reads in place until it clears the list, with the strings of each record owned
// by the list and freed with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/object/schema_records.h"
#include "platform/variant/variant.h"

template <class Record>
class SchemaList {
  public:
    SchemaList() = default;
    ~SchemaList() { Free(); }
    SchemaList(const SchemaList&) = delete;
    SchemaList& operator=(const SchemaList&) = delete;
    SchemaList(SchemaList&& other) noexcept : records_(std::move(other.records_)) {
        other.records_.clear();
    }
    SchemaList& operator=(SchemaList&& other) noexcept {
        if (this != &other) {
            Free();
            records_.swap(other.records_);
        }
        return *this;
    }

    // count zero-filled records (the old ones freed). Throws std::bad_alloc without memory.
    void Allocate(size_t count) {
        Free();
        records_.assign(count, Record{});
    }
    // Frees every record's strings and the array: no list, count 0.
    void Free() {
        for (Record& record : records_)
            FreeStrings(record);
        records_.clear();
        records_.shrink_to_fit();
    }

    // The array the host reads; null when the list is empty.
    Record* data() { return records_.empty() ? nullptr : records_.data(); }
    int32_t count() const { return static_cast<int32_t>(records_.size()); }
    size_t size() const { return records_.size(); }
    Record& operator[](size_t i) { return records_[i]; }

  private:
    static void FreeStrings(TableEntry& entry) {
        SysFreeString(entry.name);
        SysFreeString(entry.type);
        entry.name = entry.type = nullptr;
    }
    static void FreeStrings(FieldDef& column) {
        SysFreeString(column.name);
        column.name = nullptr;
    }

    std::vector<Record> records_;
};

using TableList = SchemaList<TableEntry>;
using ColumnList = SchemaList<FieldDef>;

// A value as the lists' text: a string's own text (a new copy when copy is true, else the
// value's own string), anything else as VarFormat gives it with no format pattern, first day
// and first week 0 and VAR_FORMAT_NOSUBSTITUTE; null when VarFormat fails.
BSTR VariantToBstr(const VARIANT& value, bool copy);
