// The rows of a client-side static cursor: every row of a result is read at open, so counts,
// moves in both directions and clones need no further driver calls. The rows are packed one
// after another into blocks of a few dozen rows each, every value in the form it has for its
// column's type; a cell becomes a VARIANT only when it is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/ado_types.h"
#include "platform/ado/odbc_link.h"
#include "platform/variant/variant.h"

namespace qx::ado {

// How the values of a column are packed.
enum class Packing : uint8_t {
    kBool,      // one byte
    kInteger,   // a signed integer as a zigzag varint
    kUnsigned,  // an unsigned 64-bit integer as a varint
    kSingle,    // four bytes
    kDouble,    // eight bytes; dates too, as automation dates
    kText,      // UTF-8: a varint of length * 2 + 1 when not all ASCII, the bytes
    kBinary,    // a varint length, the bytes
    kDecimal,   // a flag byte: 0, then a DECIMAL; 1, then text as kText (not a number)
};

struct Column {
    std::u16string name;
    DataTypeEnum type = adEmpty;
    SQLSMALLINT sqlType = 0;
    LONG definedSize = 0;
    BYTE precision = 0;
    BYTE scale = 0;
    LONG attributes = 0;    // FieldAttributeEnum bits
    VARTYPE vt = VT_EMPTY;  // of a value that is not NULL
    Packing packing = Packing::kText;
};

// Bytes appended at the end, growing as a vector does but without filling what it grows by.
class QX_EXPORT ByteBuffer {
  public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&&) noexcept = default;
    ByteBuffer& operator=(ByteBuffer&&) noexcept = default;

    unsigned char* Append(size_t bytes) {
        if (capacity_ - size_ < bytes) Grow(bytes);
        unsigned char* at = data_.get() + size_;
        size_ += bytes;
        return at;
    }
    void Put(unsigned char byte) { *Append(1) = byte; }
    unsigned char* data() const { return data_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The bytes in a block of their own size; the buffer is left empty.
    std::unique_ptr<unsigned char[]> Take();

  private:
    void Grow(size_t bytes);

    std::unique_ptr<unsigned char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The packed rows: per row a bitmap of its NULL cells, then the other cells in column order.
class QX_EXPORT RowStore {
  public:
    // Where a row's cells start.
    struct Place {
        size_t row = SIZE_MAX;
        const unsigned char* cells = nullptr;
    };

    explicit RowStore(std::vector<Packing> packings = {});
    size_t size() const { return rows_; }
    bool empty() const { return rows_ == 0; }

    // The place of a row; from hint when it is that row or the one before.
    Place Locate(size_t row, const Place* hint = nullptr) const;
    // The same, where a cell of hint's row is known: column's cell starts at at (as Cell leaves
    // them), so that only the rest of that row is walked to reach the next.
    Place Locate(size_t row, const Place* hint, size_t column, const unsigned char* at) const;
    // The cell of column at place, walking on from the cell of column `from` at *at (or from
    // the row's first cell when *at is null); *at is left at the cell found. False for NULL.
    bool Cell(const Place& place, size_t column, size_t* from, const unsigned char** at) const;

    // Filling, during the fetch: a row's cells are appended to Bytes() in column order, with
    // nothing for a NULL one.
    void BeginRow();
    void SetNull(size_t column);
    ByteBuffer& Bytes() { return building_; }
    void EndRow();

  private:
    static constexpr size_t kRowsPerBlock = 64;
    const unsigned char* SkipCell(const unsigned char* at, size_t column) const;
    const unsigned char* SkipRow(const unsigned char* row) const;

    std::vector<Packing> packings_;
    size_t bitmapBytes_ = 0;
    size_t rows_ = 0;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    ByteBuffer building_;  // the block being filled
    size_t rowStart_ = 0;  // of the row being filled, in building_
};

struct QX_EXPORT Rowset {
    std::vector<Column> columns;
    RowStore rows;
    // The cell of a row as a VARIANT, made anew on every call (VT_NULL for NULL): *from and
    // *at as RowStore::Cell takes them. E_OUTOFMEMORY without memory.
    HRESULT Value(const RowStore::Place& place, size_t column, size_t* from,
                  const unsigned char** at, VARIANT* value) const;
    // The same into *value, which holds an earlier value: a string there takes text in its own
    // memory where it fits, anything else is cleared first. *value is empty after a failure.
    HRESULT ValueInto(const RowStore::Place& place, size_t column, size_t* from,
                      const unsigned char** at, VARIANT* value) const;
};

// ADO's type for an ODBC SQL type (SQL_* codes); text types the map does not know become
// adVarWChar. Exported so the mapping can be checked for driver types no local driver reports.
QX_EXPORT DataTypeEnum DataTypeFromSqlType(SQLSMALLINT sqlType, bool isUnsigned);

// The VARIANT type a value of an ADO type arrives in.
QX_EXPORT VARTYPE VarTypeOf(DataTypeEnum type);

// The field's ActualSize for a value, in bytes: of binary as it is, of wide text two a
// character, of narrow text its form in the ANSI code page; the fixed width of a number or
// date; 0 for NULL.
LONG ActualSizeOf(const Column& column, const VARIANT& value);

// How the rows come from the driver. kBound: into bound buffers, a row array at a time where
// every column has a fixed size, else a row at a time with a long value completed by
// SQLGetData, which the driver must allow on a bound column (SQL_GD_BOUND). kEveryCell: each
// cell by SQLGetData, for drivers that do not.
enum class FetchMode { kBound, kEveryCell };

// The mode a driver allows, from its SQL_GETDATA_EXTENSIONS.
FetchMode FetchModeOf(SQLUINTEGER getDataExtensions);

// Reads the columns and every row of the open result on statement. On a failure errors holds
// the driver's diagnostics.
QX_EXPORT HRESULT FetchAll(const OdbcHandle& statement, FetchMode mode, Rowset* rowset,
                           ErrorList* errors);

}  // namespace qx::ado
