/*
 * Reads the result of an ODBC statement into a packed row store and turns stored cells back into
 * VARIANTs on request. FetchAll describes the columns, settling an ADO type, a VARTYPE and a
 * packing for each, and then one of two fetch loops appends the rows: BeginRow, a null bit or
 * packed bytes per column in column order, EndRow. A stored row is a null bitmap followed by its
 * non-null cells with no offsets, so readers walk to a cell: Locate finds the row, Cell the
 * column, Value decodes it. The byte layout of a packing is known to the Pack functions, SkipCell
 * and Value alike, and the three have to change together.
 */
#include "platform/ado/ado_rowset.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/codepage/codepage.h"
#include "platform/variant/safearray.h"

namespace qx::ado {

// Signedness matters for the integer types alone. A SQL type without a case becomes adVarWChar,
// which VarTypeOf and PackingOf carry on to a text cell, so such a column is read as characters.
DataTypeEnum DataTypeFromSqlType(SQLSMALLINT sqlType, bool isUnsigned) {
    switch (sqlType) {
        case SQL_BIT:
            return adBoolean;
        case SQL_TINYINT:
            return isUnsigned ? adUnsignedTinyInt : adTinyInt;
        case SQL_SMALLINT:
            return isUnsigned ? adUnsignedSmallInt : adSmallInt;
        case SQL_INTEGER:
            return isUnsigned ? adUnsignedInt : adInteger;
        case SQL_BIGINT:
            return isUnsigned ? adUnsignedBigInt : adBigInt;
        case SQL_REAL:
            return adSingle;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return adDouble;
        case SQL_DECIMAL:
            return adDecimal;
        case SQL_NUMERIC:
            return adNumeric;
        case SQL_CHAR:
            return adChar;
        case SQL_VARCHAR:
            return adVarChar;
        case SQL_LONGVARCHAR:
            return adLongVarChar;
        case SQL_WCHAR:
            return adWChar;
        case SQL_WVARCHAR:
            return adVarWChar;
        case SQL_WLONGVARCHAR:
            return adLongVarWChar;
        case SQL_BINARY:
            return adBinary;
        case SQL_VARBINARY:
            return adVarBinary;
        case SQL_LONGVARBINARY:
            return adLongVarBinary;
        case SQL_TYPE_DATE:
        // Dates, times and timestamps have two codes, the ODBC 3 one and the older ODBC 2 one;
        // both are accepted.
        case SQL_DATE:
            return adDBDate;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return adDBTime;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return adDBTimeStamp;
        case SQL_GUID:
            return adGUID;
        default:
            return adVarWChar;
    }
}

// This choice also decides how a cell is stored, since PackingOf works from the VARTYPE. For
// example SQL_BIGINT, unsigned, becomes adUnsignedBigInt, then VT_UI8, then Packing::kUnsigned.
VARTYPE VarTypeOf(DataTypeEnum type) {
    switch (type) {
        case adBoolean:
            return VT_BOOL;
        case adTinyInt:
            return VT_I1;
        case adUnsignedTinyInt:
            return VT_UI1;
        case adSmallInt:
            return VT_I2;
        case adUnsignedSmallInt:
            return VT_UI2;
        case adInteger:
            return VT_I4;
        case adUnsignedInt:
            return VT_UI4;
        case adBigInt:
            return VT_I8;
        case adUnsignedBigInt:
            return VT_UI8;
        case adSingle:
            return VT_R4;
        case adDouble:
            return VT_R8;
        case adDecimal:
        case adNumeric:
            return VT_DECIMAL;
        case adDBDate:
        case adDBTime:
        case adDBTimeStamp:
        case adDate:
            return VT_DATE;
        case adBinary:
        case adVarBinary:
        case adLongVarBinary:
            return VT_ARRAY | VT_UI1;
        // The text types end here, and so does adGUID: a GUID is fetched and handed out as its
        // text.
        default:
            return VT_BSTR;
    }
}

namespace {

bool IsLong(DataTypeEnum type) {
    return type == adLongVarChar || type == adLongVarWChar || type == adLongVarBinary;
}

bool IsWideText(DataTypeEnum type) {
    return type == adWChar || type == adVarWChar || type == adLongVarWChar || type == adBSTR ||
           type == adGUID;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so that a leap day is the last day of its year; January and
    // February therefore belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399. An era is 400 years, or
    // 146097 days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The day of the March-based year, from 0. For 1899-12-30 December is month 9, giving 275 + 29
    // = 304; with era 4 and yoe 299 the result is -25569, the distance between the automation
    // epoch and 1970.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// An automation date: whole days from 1899-12-30, the time of day as a fraction whose sign
// does not follow the day's (so -1.25 is 1899-12-29 06:00).
DATE ToDate(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
            unsigned second) {
    const double days =
        static_cast<double>(DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30));
    const double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    return days < 0 ? days - fraction : days + fraction;
}

// ---- Packing ----------------------------------------------------------------------------

Packing PackingOf(VARTYPE vt) {
    // Signed integers and the unsigned ones up to 32 bits fit an int64_t and share one packing;
    // VT_UI8 does not fit and has its own. A DATE is a double in memory, so it is stored as one
    // and Value restores the type from the column.
    switch (vt) {
        case VT_BOOL:
            return Packing::kBool;
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_I8:
            return Packing::kInteger;
        case VT_UI8:
            return Packing::kUnsigned;
        case VT_R4:
            return Packing::kSingle;
        case VT_R8:
        case VT_DATE:
            return Packing::kDouble;
        case VT_ARRAY | VT_UI1:
            return Packing::kBinary;
        case VT_DECIMAL:
            return Packing::kDecimal;
        default:
            return Packing::kText;
    }
}

bool IsFixed(Packing packing) {
    // Fixed refers to the driver's C buffer, not to the stored size: an integer counts as fixed
    // although it is stored in one to ten bytes. Decimals are left out because they are fetched as
    // text.
    return packing != Packing::kText && packing != Packing::kBinary && packing != Packing::kDecimal;
}

// Seven bits a byte, lowest first, with the high bit set while more follow. 300 becomes AC 02: the
// low seven bits 2C with the high bit added, then 300 >> 7 = 2.
void PutVarint(ByteBuffer& out, uint64_t value) {
    // Ten bytes of seven bits are enough for 64 bits.
    unsigned char bytes[10];
    size_t n = 0;
    for (; value >= 0x80; value >>= 7)
        bytes[n++] = static_cast<unsigned char>(value | 0x80);
    bytes[n++] = static_cast<unsigned char>(value);
    std::memcpy(out.Append(n), bytes, n);
}

void PutBytes(ByteBuffer& out, const void* bytes, size_t length) {
    // An empty value may come with a null pointer, which memcpy does not allow even for zero
    // bytes.
    if (length != 0) std::memcpy(out.Append(length), bytes, length);
}

// Leaves *at just past the number. It has to start on the first byte of a number written by
// PutVarint, because a byte below 0x80 is what ends the loop.
uint64_t GetVarint(const unsigned char** at) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char byte = *(*at)++;
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return value;
    }
}

template <class T>
void PutFixed(ByteBuffer& out, const T& value) {
    // Cells follow one another without padding, so a fixed value may lie at an unaligned address;
    // it is copied bytewise here and in GetFixed instead of being accessed through a typed
    // pointer.
    std::memcpy(out.Append(sizeof value), &value, sizeof value);
}

template <class T>
T GetFixed(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void PutText(ByteBuffer& out, const char* text, size_t length) {
    // One number holds the byte length and, in its lowest bit, whether the text goes beyond ASCII:
    // "abc" gets 6, a two-byte UTF-8 character gets 5. Readers can then choose the fast path
    // without scanning the text again.
    PutVarint(out, static_cast<uint64_t>(length) << 1 | !qx::IsAscii(text, length));
    PutBytes(out, text, length);
}

// ASCII widens in place into the BSTR; anything else goes through the UTF-8 decoder.
BSTR TextToBstr(const char* text, size_t length, bool ascii) {
    // MultiByteToWideChar takes its length as an int. Value reports the null result as
    // E_OUTOFMEMORY, while PackBytes takes it as text that is no decimal.
    if (length > INT32_MAX) return nullptr;
    if (ascii) return QxSysAllocStringWiden(text, static_cast<UINT>(length));
    // The first call counts the UTF-16 units, the second, below, writes them into a string of
    // exactly that length.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0);
    BSTR made = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (made != nullptr && units > 0)
        MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), made, units);
    return made;
}

// The same into *target's own memory where it fits; false without memory, *target as it was.
bool TextIntoBstr(const char* text, size_t length, bool ascii, BSTR* target) {
    if (length > INT32_MAX) return false;
    if (ascii) return QxSysReAllocStringWiden(target, text, static_cast<UINT>(length));
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0);
    // A null source resizes the string without copying text into it; the decoder then overwrites
    // the contents. Because the allocation may move, *target has to be read again afterwards.
    if (!SysReAllocStringLen(target, nullptr, static_cast<UINT>(units))) return false;
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), *target, units);
    return true;
}

// The integer in the width of vt; a value that does not fit stays 64-bit, since SQLite keeps
// any integer in any column.
void SetInteger(VARIANT* v, VARTYPE vt, int64_t n) {
    // Each narrow case needs both the column's type and a value in range, and what is left becomes
    // VT_I8. A VT_UI1 column gives 200 as VT_UI1 but 300 as VT_I8, so callers have to look at the
    // vt of the value and not rely on the column's.
    const auto fits = [n](int64_t lo, int64_t hi) { return n >= lo && n <= hi; };
    v->vt = vt;
    if (vt == VT_I1 && fits(INT8_MIN, INT8_MAX))
        v->cVal = static_cast<CHAR>(n);
    else if (vt == VT_UI1 && fits(0, UINT8_MAX))
        v->bVal = static_cast<BYTE>(n);
    else if (vt == VT_I2 && fits(INT16_MIN, INT16_MAX))
        v->iVal = static_cast<SHORT>(n);
    else if (vt == VT_UI2 && fits(0, UINT16_MAX))
        v->uiVal = static_cast<USHORT>(n);
    else if (vt == VT_I4 && fits(INT32_MIN, INT32_MAX))
        v->lVal = static_cast<LONG>(n);
    else if (vt == VT_UI4 && fits(0, UINT32_MAX))
        v->ulVal = static_cast<ULONG>(n);
    else {
        v->vt = VT_I8;
        v->llVal = n;
    }
}

// ---- Reading from the driver --------------------------------------------------------------

// The C type a column is read in, and its buffer size for one row.
struct Binding {
    SQLSMALLINT cType = SQL_C_CHAR;
    size_t bytes = 0;
};

// Small first: a driver may pad the whole buffer it is given (SQLite's copies with strncpy).
constexpr size_t kFirstPiece = 256;
// Once the first piece has shown a value to be long, bigger pieces save driver calls.
constexpr size_t kPiece = 8192;

// The sizes here are also the spacing of rows in FetchBound's arrays, and PackFixed reads the
// buffer back as the same C type, so a change of type has to be made in both functions.
Binding BindingOf(const Column& column) {
    switch (column.vt) {
        case VT_BOOL:
            return {SQL_C_BIT, sizeof(unsigned char)};
        case VT_UI8:
            return {SQL_C_UBIGINT, sizeof(SQLUBIGINT)};
        case VT_R4:
            return {SQL_C_FLOAT, sizeof(float)};
        case VT_R8:
            return {SQL_C_DOUBLE, sizeof(double)};
        case VT_DATE:
            // Dates and timestamps share the timestamp structure, for which the driver fills in
            // midnight when there is a date alone. PackFixed makes the same distinction on
            // adDBTime.
            return column.type == adDBTime
                       ? Binding{SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT)}
                       : Binding{SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)};
        case VT_ARRAY | VT_UI1:
            return {SQL_C_BINARY, kFirstPiece};
        default:
            // Integers of the kInteger packing are fetched in 64 bits whatever the declared width,
            // so an oversized value arrives uncut and SetInteger can widen its type.
            if (column.packing == Packing::kInteger) return {SQL_C_SBIGINT, sizeof(SQLBIGINT)};
            return {SQL_C_CHAR, kFirstPiece + 1};  // text, and decimals as text for an exact value
    }
}

// Reads a text or binary column in pieces until the driver has given all of it, into buffer,
// which keeps its size between calls so that no piece is zero-filled again; *length: bytes read.
// *first: the length or indicator the first piece reported.
SQLRETURN ReadPieces(const OdbcHandle& st, SQLUSMALLINT col, SQLSMALLINT cType,
                     std::vector<char>* buffer, size_t* length, bool* isNull, SQLLEN* first) {
    // The driver ends each piece of character data with a NUL. It needs room in the buffer but is
    // not counted in *length, so the next piece is written over it.
    const size_t terminator = cType == SQL_C_CHAR ? 1 : 0;
    *length = 0;
    *isNull = false;
    // A text of 10000 bytes comes in three calls, of 256, 8192 and 1552 bytes.
    for (size_t piece = kFirstPiece;; piece = kPiece) {
        const size_t start = *length;
        // Grows the buffer and leaves the earlier pieces in place. Its size may exceed the
        // value's, so callers go by *length.
        if (buffer->size() < start + piece + terminator) buffer->resize(start + piece + terminator);
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(st.get(), col, cType, buffer->data() + start,
                                        static_cast<SQLLEN>(piece + terminator), &indicator);
        // FetchBound compares this with the bound column's indicator to learn where the driver
        // began reading.
        if (start == 0) *first = rc == SQL_NO_DATA ? 0 : indicator;
        // Nothing is left to read. On the first call this gives an empty value, not a failure and
        // not a null.
        if (rc == SQL_NO_DATA) return SQL_SUCCESS;
        if (!Succeeded(rc)) return rc;
        if (indicator == SQL_NULL_DATA) {
            *length = 0;
            *isNull = true;
            return SQL_SUCCESS;
        }
        // The indicator tells what was left before this call, or that the driver does not know.
        // With 300 bytes left and a piece of 256 the buffer is full and 256 are counted; the next
        // call reports 44.
        const bool full = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > piece;
        *length = start + (full ? piece : static_cast<size_t>(indicator));
        // Plain success means nothing was cut off. Success with information ends the loop as well
        // if the piece was not full, since the information then concerns something other than
        // truncation.
        if (rc == SQL_SUCCESS || !full) return SQL_SUCCESS;
    }
}

// A cell the driver has given as bytes (text, decimal as text, binary) into the row.
void PackBytes(const Column& column, const char* bytes, size_t length, ByteBuffer& out) {
    if (column.packing == Packing::kBinary) {
        // Binary has its plain length in front, without the flag bit that text headers carry.
        PutVarint(out, length);
        PutBytes(out, bytes, length);
        return;
    }
    if (column.packing == Packing::kDecimal) {
        // An exact number where the text is one; the text itself where it is not.
        qx::Variant value;
        // The Variant owns the string, so it is released whether or not the conversion succeeds.
        VARIANT* v = value.Out();
        v->vt = VT_BSTR;
        v->bstrVal = TextToBstr(bytes, length, qx::IsAscii(bytes, length));
        // Converts in place. A decimal cell starts with a tag byte: 0 is followed by the DECIMAL
        // structure itself.
        if (v->bstrVal != nullptr && SUCCEEDED(VariantChangeType(v, v, 0, VT_DECIMAL))) {
            out.Put(0);
            PutFixed(out, v->decVal);
            return;
        }
        // Tag 1 says that a text cell follows, written by the call below; SkipCell and Value go on
        // to their text case when they see it.
        out.Put(1);
    }
    PutText(out, bytes, length);
}

// A fixed-size cell from its C type's buffer into the row.
void PackFixed(const Column& column, const unsigned char* buffer, ByteBuffer& out) {
    switch (column.packing) {
        case Packing::kBool:
            out.Put(*buffer != 0);
            return;
        case Packing::kInteger: {
            const int64_t n = GetFixed<SQLBIGINT>(buffer);
            // Zigzag order, 0, -1, 1, -2 becoming 0, 1, 2, 3, keeps small negative numbers short.
            // Here -3 becomes 5 and takes one byte, where its plain two's complement form would
            // take ten.
            PutVarint(out, (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63));
            return;
        }
        case Packing::kUnsigned:
            PutVarint(out, GetFixed<SQLUBIGINT>(buffer));
            return;
        case Packing::kSingle:
            PutFixed(out, GetFixed<float>(buffer));
            return;
        default:
            break;
    }
    // What remains is Packing::kDouble, which covers real doubles and the dates that have to be
    // converted to one.
    if (column.vt != VT_DATE) {
        PutFixed(out, GetFixed<double>(buffer));
    } else if (column.type == adDBTime) {
        const auto t = GetFixed<SQL_TIME_STRUCT>(buffer);
        // 1899-12-30 is day zero of an automation date, so a time alone comes out as the bare
        // fraction: 06:00 is 0.25.
        PutFixed(out, ToDate(1899, 12, 30, t.hour, t.minute, t.second));
    } else {
        const auto t = GetFixed<SQL_TIMESTAMP_STRUCT>(buffer);
        PutFixed(out, ToDate(t.year, t.month, t.day, t.hour, t.minute, t.second));
    }
}

// Has to come straight after the failing call, because ODBC discards a statement's diagnostics
// when the next function is called on it.
SQLRETURN Fail(const OdbcHandle& st, ErrorList* errors) {
    *errors = Diagnostics(st, DB_E_ERRORSINCOMMAND);
    return SQL_ERROR;
}

// Every cell by SQLGetData.
SQLRETURN FetchEveryCell(const OdbcHandle& st, Rowset* rowset, ErrorList* errors) {
    const std::vector<Column>& columns = rowset->columns;
    // Shared by fixed cells, read straight into it, and by ReadPieces, which may enlarge it. The
    // starting size has to cover the largest fixed C type.
    std::vector<char> scratch(std::max<size_t>(kFirstPiece + 1, sizeof(SQL_TIMESTAMP_STRUCT)));
    for (;;) {
        const SQLRETURN rc = SQLFetch(st.get());
        if (rc == SQL_NO_DATA) return SQL_SUCCESS;
        if (!Succeeded(rc)) return Fail(st, errors);
        rowset->rows.BeginRow();
        // Ascending column order is needed twice: by the store, which has no other record of which
        // cell is which, and by drivers whose SQLGetData cannot go back to an earlier column.
        for (size_t c = 0; c < columns.size(); ++c) {
            const Binding binding = BindingOf(columns[c]);
            // ODBC numbers result columns from 1.
            const auto col = static_cast<SQLUSMALLINT>(c + 1);
            if (IsFixed(columns[c].packing)) {
                SQLLEN indicator = 0;
                if (!Succeeded(SQLGetData(st.get(), col, binding.cType, scratch.data(),
                                          static_cast<SQLLEN>(binding.bytes), &indicator)))
                    return Fail(st, errors);
                if (indicator == SQL_NULL_DATA)
                    rowset->rows.SetNull(c);
                else
                    PackFixed(columns[c], reinterpret_cast<unsigned char*>(scratch.data()),
                              rowset->rows.Bytes());
                continue;
            }
            size_t length = 0;
            bool isNull = false;
            SQLLEN first = 0;
            if (!Succeeded(ReadPieces(st, col, binding.cType, &scratch, &length, &isNull, &first)))
                return Fail(st, errors);
            if (isNull)
                rowset->rows.SetNull(c);
            else
                PackBytes(columns[c], scratch.data(), length, rowset->rows.Bytes());
        }
        rowset->rows.EndRow();
    }
}

// Into bound buffers, column by column, rows at a time.
SQLRETURN FetchBound(const OdbcHandle& st, Rowset* rowset, ErrorList* errors) {
    const std::vector<Column>& columns = rowset->columns;
    const bool allFixed = std::all_of(columns.begin(), columns.end(),
                                      [](const Column& c) { return IsFixed(c.packing); });
    // A long value in a row array could not be completed: arrays only where none can be long.
    constexpr SQLULEN kArrayRows = 64;
    SQLULEN arrayRows = 1;
    // A driver may grant a smaller array than it was asked for, so the size in force is read back
    // before the buffers are laid out by it.
    if (allFixed && Succeeded(SQLSetStmtAttr(st.get(), SQL_ATTR_ROW_ARRAY_SIZE,
                                             reinterpret_cast<SQLPOINTER>(kArrayRows), 0))) {
        SQLULEN granted = 1;
        if (Succeeded(SQLGetStmtAttr(st.get(), SQL_ATTR_ROW_ARRAY_SIZE, &granted, 0, nullptr)))
            arrayRows = std::max<SQLULEN>(granted, 1);
    }
    // The statement keeps the addresses of fetched and of the status array and writes to them
    // during SQLFetch, so neither may move or be resized while rows are being read.
    SQLULEN fetched = 0;
    std::vector<SQLUSMALLINT> status(arrayRows, SQL_ROW_SUCCESS);
    // Without the row count a short last block could not be told from a full one, and without the
    // status a failed row would pass for data. If either is refused, rows are fetched singly.
    if (arrayRows > 1 &&
        (!Succeeded(SQLSetStmtAttr(st.get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)) ||
         !Succeeded(SQLSetStmtAttr(st.get(), SQL_ATTR_ROW_STATUS_PTR, status.data(), 0)))) {
        SQLSetStmtAttr(st.get(), SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(st.get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}),
                       0);
        arrayRows = 1;
    }

    std::vector<Binding> bindings;
    std::vector<std::vector<unsigned char>> buffers(columns.size());
    std::vector<std::vector<SQLLEN>> indicators(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        bindings.push_back(BindingOf(columns[c]));
        // Column-wise binding: one array per column with a slot for each row, and a parallel array
        // of indicators. The driver holds pointers into both, so they are sized before SQLBindCol
        // and left alone afterwards.
        buffers[c].resize(bindings[c].bytes * arrayRows);
        indicators[c].resize(arrayRows);
        if (!Succeeded(SQLBindCol(st.get(), static_cast<SQLUSMALLINT>(c + 1), bindings[c].cType,
                                  buffers[c].data(), static_cast<SQLLEN>(bindings[c].bytes),
                                  indicators[c].data())))
            return Fail(st, errors);
    }
    std::vector<char> scratch;
    for (;;) {
        const SQLRETURN rc = SQLFetch(st.get());
        if (rc == SQL_NO_DATA) break;
        if (!Succeeded(rc)) return Fail(st, errors);
        // The last block is usually short: 100 rows in arrays of 64 arrive as 64 and then 36.
        const SQLULEN rows = arrayRows > 1 ? fetched : 1;
        for (SQLULEN r = 0; r < rows; ++r) {
            // With arrays SQLFetch can succeed as a whole although a single row failed, which
            // shows in that row's status alone.
            if (arrayRows > 1 && status[r] == SQL_ROW_ERROR) return Fail(st, errors);
            rowset->rows.BeginRow();
            for (size_t c = 0; c < columns.size(); ++c) {
                const SQLLEN indicator = indicators[c][r];
                if (indicator == SQL_NULL_DATA) {
                    rowset->rows.SetNull(c);
                    continue;
                }
                // Slots lie bytes apart, so for an eight-byte type row 3 begins at offset 24.
                const unsigned char* cell = buffers[c].data() + r * bindings[c].bytes;
                if (IsFixed(columns[c].packing)) {
                    PackFixed(columns[c], cell, rowset->rows.Bytes());
                    continue;
                }
                const size_t room = kFirstPiece;  // the bound piece, its terminator aside
                // An indicator above the room means the bound slot holds just the first 256 bytes
                // of the value.
                const bool whole =
                    indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) <= room;
                if (whole) {
                    PackBytes(columns[c], reinterpret_cast<const char*>(cell),
                              static_cast<size_t>(indicator), rowset->rows.Bytes());
                    continue;
                }
                // The rest of a long value: a bound column is read again from its start; a
                // driver that goes on from the bound piece tells by the length left.
                size_t length = 0;
                bool isNull = false;
                SQLLEN first = 0;
                if (!Succeeded(ReadPieces(st, static_cast<SQLUSMALLINT>(c + 1), bindings[c].cType,
                                          &scratch, &length, &isNull, &first)))
                    return Fail(st, errors);
                // Take a value of 1000 bytes. A driver that starts again reports 1000, and scratch
                // already holds everything. One that goes on reports 744, which is 1000 - 256, and
                // the bound piece has to be put in front.
                if (indicator != SQL_NO_TOTAL && first != SQL_NO_TOTAL &&
                    first == indicator - static_cast<SQLLEN>(room)) {
                    scratch.insert(scratch.begin(), cell, cell + room);
                    length += room;
                }
                PackBytes(columns[c], scratch.data(), length, rowset->rows.Bytes());
            }
            rowset->rows.EndRow();
        }
    }
    // The buffers are locals of this function, so the statement has to let go of their addresses
    // before returning; the same goes for status and fetched below.
    SQLFreeStmt(st.get(), SQL_UNBIND);
    if (arrayRows > 1) {
        SQLSetStmtAttr(st.get(), SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(st.get(), SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    }
    return SQL_SUCCESS;
}

}  // namespace

// ---- The row store -------------------------------------------------------------------------

RowStore::RowStore(std::vector<Packing> packings)
    : packings_(std::move(packings)), bitmapBytes_((packings_.size() + 7) / 8) {}

// Hands out a copy of exactly the used size and keeps the larger working buffer for the next
// block, so finished blocks carry no spare room.
std::unique_ptr<unsigned char[]> ByteBuffer::Take() {
    auto block = std::make_unique_for_overwrite<unsigned char[]>(size_);
    if (size_ != 0) std::memcpy(block.get(), data_.get(), size_);
    size_ = 0;
    return block;
}

void ByteBuffer::Grow(size_t bytes) {
    // bytes is the room wanted beyond what is in use. With 250 of 256 bytes used and 600 wanted
    // this takes 850, since doubling would give just 512. Pointers into the old memory are invalid
    // afterwards.
    const size_t capacity = std::max({capacity_ * 2, size_ + bytes, size_t{256}});
    auto grown = std::make_unique_for_overwrite<unsigned char[]>(capacity);
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
}

void RowStore::BeginRow() {
    // A full block is sealed when the next row begins, so block b starts with row b *
    // kRowsPerBlock, which Locate depends on. The test for emptiness keeps the very first row from
    // sealing a block with nothing in it.
    if (rows_ % kRowsPerBlock == 0 && !building_.empty()) blocks_.push_back(building_.Take());
    // Kept as an offset, because packing the cells may move the buffer.
    rowStart_ = building_.size();
    // Cleared bits mean that the cells are present; SetNull marks the exceptions.
    std::memset(building_.Append(bitmapBytes_), 0, bitmapBytes_);
}

void RowStore::SetNull(size_t column) {
    // A null takes no bytes among the cells, so this call stands in place of packing one. Column
    // 10 is bit 2 of byte 1.
    building_.data()[rowStart_ + column / 8] |= static_cast<unsigned char>(1u << (column % 8));
}

void RowStore::EndRow() {
    // The count decides where blocks begin, so it goes up once per row, after the row's last cell.
    ++rows_;
}

// Expects the start of a cell that is present; callers test the null bit first, since a null has
// no bytes to skip.
const unsigned char* RowStore::SkipCell(const unsigned char* at, size_t column) const {
    switch (packings_[column]) {
        case Packing::kBool:
            return at + 1;
        case Packing::kInteger:
        case Packing::kUnsigned:
            // The last byte of a number is the first one below 0x80, and the increment has already
            // stepped over it.
            while (*at++ >= 0x80) {
            }
            return at;
        case Packing::kSingle:
            return at + 4;
        case Packing::kDouble:
            return at + 8;
        case Packing::kDecimal:
            // Either way the tag byte is now behind; after tag 1 the position is at a text header,
            // as the text case expects.
            if (*at++ == 0) return at + sizeof(DECIMAL);
            [[fallthrough]];
        case Packing::kText: {
            const uint64_t header = GetVarint(&at);
            // The lowest bit is the ASCII flag, the rest the length in bytes.
            return at + (header >> 1);
        }
        case Packing::kBinary: {
            const uint64_t length = GetVarint(&at);
            return at + length;
        }
    }
    return at;
}

const unsigned char* RowStore::SkipRow(const unsigned char* row) const {
    // The end of a row is the start of the next one in the same block. It does not lead from one
    // block to the next, as those are separate allocations.
    const unsigned char* at = row + bitmapBytes_;
    for (size_t c = 0; c < packings_.size(); ++c)
        if ((row[c / 8] & (1u << (c % 8))) == 0) at = SkipCell(at, c);
    return at;
}

RowStore::Place RowStore::Locate(size_t row, const Place* hint, size_t column,
                                 const unsigned char* at) const {
    // Moves to the following row by walking just the rest of the hinted one: at is where cell
    // column of that row starts. If a reader stopped at the last of ten columns, one cell is
    // skipped instead of ten. The shortcut fails at a block's first row, where the hint points
    // into other memory. This overload needs a hint that is not null.
    if (hint->row + 1 != row || row % kRowsPerBlock == 0 || column >= packings_.size())
        return Locate(row, hint);
    const unsigned char* bitmap = hint->cells;
    for (; column < packings_.size(); ++column)
        if ((bitmap[column / 8] & (1u << (column % 8))) == 0) at = SkipCell(at, column);
    return {row, at};
}

RowStore::Place RowStore::Locate(size_t row, const Place* hint) const {
    // Cheapest way first: the same row, then the next row of the same block, then a walk from the
    // start of the block, which bounds the cost by kRowsPerBlock rows. row has to be one the store
    // holds.
    if (hint != nullptr && hint->row == row) return *hint;
    const size_t block = row / kRowsPerBlock;
    if (hint != nullptr && hint->row + 1 == row && row % kRowsPerBlock != 0)
        return {row, SkipRow(hint->cells)};
    // The rows after the last sealed block are still in the building buffer.
    const unsigned char* at = block < blocks_.size() ? blocks_[block].get() : building_.data();
    for (size_t r = block * kRowsPerBlock; r < row; ++r)
        at = SkipRow(at);
    return {row, at};
}

bool RowStore::Cell(const Place& place, size_t column, size_t* from,
                    const unsigned char** at) const {
    const unsigned char* bitmap = place.cells;
    // *from and *at are the caller's cursor, *at being the start of cell *from in this row. It
    // moves forward; for an earlier column it starts over. After a change of row the caller has to
    // pass a null *at, as the old position belongs to another row.
    if (*at == nullptr || *from > column) {
        *at = place.cells + bitmapBytes_;
        *from = 0;
    }
    for (; *from < column; ++*from)
        if ((bitmap[*from / 8] & (1u << (*from % 8))) == 0) *at = SkipCell(*at, *from);
    // False means null. The cursor then stands where the cell would have been, so a later column
    // can still be reached from it.
    return (bitmap[column / 8] & (1u << (column % 8))) == 0;
}

HRESULT Rowset::Value(const RowStore::Place& place, size_t column, size_t* from,
                      const unsigned char** at, VARIANT* value) const {
    // Overwrites without clearing, so *value must not own anything when it comes in; ValueInto is
    // the one for a value in use.
    VariantInit(value);
    if (!rows.Cell(place, column, from, at)) {
        value->vt = VT_NULL;
        return S_OK;
    }
    const Column& c = columns[column];
    // Decoding moves this copy, which leaves the caller's cursor at the start of the cell, as Cell
    // expects next time.
    const unsigned char* cell = *at;
    switch (c.packing) {
        case Packing::kBool:
            value->vt = VT_BOOL;
            value->boolVal = *cell ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case Packing::kInteger: {
            const uint64_t zigzag = GetVarint(&cell);
            // Undoes the zigzag step: 5 gives 2 ^ -1 = -3.
            SetInteger(value, c.vt,
                       static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1));
            return S_OK;
        }
        case Packing::kUnsigned:
            value->vt = VT_UI8;
            value->ullVal = GetVarint(&cell);
            return S_OK;
        case Packing::kSingle:
            value->vt = VT_R4;
            value->fltVal = GetFixed<float>(cell);
            return S_OK;
        case Packing::kDouble:
            // Either VT_R8 or VT_DATE; both are a double in the same place of the VARIANT.
            value->vt = c.vt;
            value->dblVal = GetFixed<double>(cell);
            return S_OK;
        case Packing::kBinary: {
            const size_t length = GetVarint(&cell);
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length));
            // The type is set after the allocation, so on this failure *value is still empty.
            if (array == nullptr) return E_OUTOFMEMORY;
            if (length != 0) std::memcpy(array->pvData, cell, length);
            value->vt = VT_ARRAY | VT_UI1;
            value->parray = array;
            return S_OK;
        }
        case Packing::kDecimal:
            if (*cell++ == 0) {
                value->decVal = GetFixed<DECIMAL>(cell);
                value->vt = VT_DECIMAL;  // after: the DECIMAL's first word is the type's place
                return S_OK;
            }
            // Tag 1 has been stepped over, so cell is at the text header and is decoded with the
            // ordinary text below.
            break;
        case Packing::kText:
            break;
    }
    const uint64_t header = GetVarint(&cell);
    BSTR text = TextToBstr(reinterpret_cast<const char*>(cell), header >> 1, (header & 1) == 0);
    if (text == nullptr) return E_OUTOFMEMORY;
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
}

HRESULT Rowset::ValueInto(const RowStore::Place& place, size_t column, size_t* from,
                          const unsigned char** at, VARIANT* value) const {
    // The string is reused if there is one and the new cell is text and not null. Cell comes last
    // in the test, so a null leaves the cursor at the right column and Value's own lookup has
    // nothing to walk.
    if (value->vt == VT_BSTR && value->bstrVal != nullptr &&
        columns[column].packing == Packing::kText && rows.Cell(place, column, from, at)) {
        const unsigned char* cell = *at;
        const uint64_t header = GetVarint(&cell);
        if (TextIntoBstr(reinterpret_cast<const char*>(cell), header >> 1, (header & 1) == 0,
                         &value->bstrVal))
            return S_OK;
        // The old text would otherwise remain and could be taken for the new cell's.
        VariantClear(value);
        return E_OUTOFMEMORY;
    }
    // Numbers, nulls, binary data and decimals take this way: release the old contents, then build
    // afresh.
    VariantClear(value);
    return Value(place, column, from, at, value);
}

LONG ActualSizeOf(const Column& column, const VARIANT& value) {
    switch (value.vt) {
        case VT_NULL:
        case VT_EMPTY:
            return 0;
        case VT_BSTR: {
            // Bytes, as ADO counts them: two a character for wide text, the ANSI form's for
            // narrow text (what a host's buffer for it needs).
            const std::u16string_view text(value.bstrVal, SysStringLen(value.bstrVal));
            // "abc" counts 6 in a wide column and 3 in a narrow one.
            if (IsWideText(column.type)) return static_cast<LONG>(text.size() * 2);
            return static_cast<LONG>(qx::WideToAnsi(text).size());
        }
        case VT_ARRAY | VT_UI1:
            // The elements are single bytes, so their number is the size.
            return static_cast<LONG>(value.parray->rgsabound[0].cElements);
        case VT_BOOL:
            return 2;
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
            return 4;
        case VT_DECIMAL:
            return 16;
        // The eight-byte types: 64-bit integers, doubles and dates. As the value's own type
        // counts, an integer that SetInteger had to widen gives 8 whatever its column says.
        default:
            return 8;
    }
}

FetchMode FetchModeOf(SQLUINTEGER getDataExtensions) {
    // FetchBound finishes long values with SQLGetData on columns that are bound, possibly with
    // other bound columns after them. The first flag permits the one, the second the other; a
    // driver lacking either gets the cell-by-cell loop.
    constexpr SQLUINTEGER kNeeded = SQL_GD_BOUND | SQL_GD_ANY_COLUMN;
    return (getDataExtensions & kNeeded) == kNeeded ? FetchMode::kBound : FetchMode::kEveryCell;
}

HRESULT FetchAll(const OdbcHandle& st, FetchMode mode, Rowset* rowset, ErrorList* errors) {
    // Starts from nothing, so columns and rows of an earlier fetch do not outlast a failure. Rows
    // read before a failure may remain, so the rowset counts as complete on S_OK alone.
    rowset->columns.clear();
    rowset->rows = RowStore();
    SQLSMALLINT count = 0;
    if (!Succeeded(SQLNumResultCols(st.get(), &count))) {
        *errors = Diagnostics(st, DB_E_ERRORSINCOMMAND);
        return DB_E_ERRORSINCOMMAND;
    }
    std::vector<Packing> packings;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        SQLCHAR name[768] = {};
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!Succeeded(SQLDescribeCol(st.get(), i, name, sizeof name, &nameLength, &sqlType, &size,
                                      &digits, &nullable))) {
            *errors = Diagnostics(st, DB_E_ERRORSINCOMMAND);
            return DB_E_ERRORSINCOMMAND;
        }
        // Stays false if the driver does not answer, so the column then counts as signed.
        SQLLEN isUnsigned = SQL_FALSE;
        SQLColAttribute(st.get(), i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        Column column;
        // The reported length is that of the full name, which may be longer than the buffer; 767
        // is what fits beside the terminator.
        column.name = FromDriverText(name, nameLength < 767 ? nameLength : 767);
        column.sqlType = sqlType;
        column.type = DataTypeFromSqlType(sqlType, isUnsigned == SQL_TRUE);
        column.vt = VarTypeOf(column.type);
        column.packing = PackingOf(column.vt);
        // Long columns can report sizes beyond a LONG and are held at its maximum. Precision and
        // scale are held at 255 in the same way, so a text column of 4000 has precision 255.
        column.definedSize = size > static_cast<SQLULEN>(std::numeric_limits<LONG>::max())
                                 ? std::numeric_limits<LONG>::max()
                                 : static_cast<LONG>(size);
        column.precision = static_cast<BYTE>(size > 255 ? 255 : size);
        column.scale = static_cast<BYTE>(digits < 0 ? 0 : digits > 255 ? 255 : digits);
        // A driver that cannot tell whether nulls occur is taken to allow them.
        if (nullable != SQL_NO_NULLS) column.attributes |= adFldMayBeNull | adFldIsNullable;
        if (IsLong(column.type)) column.attributes |= adFldLong;
        packings.push_back(column.packing);
        rowset->columns.push_back(std::move(column));
    }
    // The store finds a packing by column index, so this list has to keep the order of
    // rowset->columns.
    rowset->rows = RowStore(std::move(packings));
    const SQLRETURN rc = mode == FetchMode::kBound ? FetchBound(st, rowset, errors)
                                                   : FetchEveryCell(st, rowset, errors);
    return Succeeded(rc) ? S_OK : DB_E_ERRORSINCOMMAND;
}

}  // namespace qx::ado
