// oraclient::column: one select-list item of a result set, with the array buffers that hold
// its values for a whole block of rows, read at the result set's current row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oraclient/datetime.h"
#include "oraclient/oci.h"

namespace oraclient {

class resultset;

enum column_kind : uint32_t {
    CK_NUMBER = 1,
    CK_DATE = 2,
    CK_TEXT = 3,
};

class column {
  public:
    // Maps the described type to a kind, fetch type and element size (raising error 1009
    // naming the column for any other type) and allocates the buffers for fetchSize rows
    // (error 1002 when that fails). Only numbers keep the described scale.
    column(resultset& owner, const char* name, ub4 nameLength, ub2 ociType, int16_t scale, ub4 size,
           uint16_t fetchSize);
    column(const column&) = delete;
    column& operator=(const column&) = delete;

    // Defines the buffers at this position of the owner's statement.
    void define(ub4 position);
    // True when some row of the first count slots came back longer than its buffer.
    bool truncated_in(uint32_t count) const;

    bool is_null() const;
    const char* as_string() const;
    double as_double() const;
    int32_t as_long() const;
    datetime as_datetime() const;

    uint32_t get_type() const { return kind_; }
    int16_t get_scale() const { return scale_; }
    const char* get_name() const { return nameText_; }
    uint32_t get_size() const { return elementSize_; }
    const char* get_string() const { return as_string(); }
    datetime get_datetime() const { return as_datetime(); }
    ub2 get_oci_type() const { return ociType_; }
    ub2 get_fetch_type() const { return fetchType_; }

  private:
    // The slot of the current row; raises error 1006 when no row is current.
    uint16_t Slot() const;
    // The slot of the current row when it holds a value of this kind, else error 1006.
    uint16_t ValueSlot(column_kind kind) const;

    const char* nameText_ = nullptr;
    std::string name_;
    uint32_t kind_ = 0;
    ub2 fetchType_ = 0;
    int16_t scale_ = 0;
    ub2 ociType_ = 0;
    uint32_t elementSize_ = 0;
    std::vector<sb2> indicators_;
    std::vector<ub2> lengths_;
    std::vector<unsigned char> data_;
    OCIDefine* define_ = nullptr;
    resultset* owner_;
};

}  // namespace oraclient
