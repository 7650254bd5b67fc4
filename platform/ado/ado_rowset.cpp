#include "platform/ado/ado_rowset.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/codepage/codepage.h"
#include "platform/variant/safearray.h"

namespace qx::ado {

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
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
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

// Reads a text or binary column in pieces until the driver has given all of it, into buffer,
// which keeps its size between calls so that no piece is zero-filled again; *length: bytes read.
SQLRETURN ReadPieces(const OdbcHandle& st, SQLUSMALLINT col, SQLSMALLINT cType,
                     std::vector<char>* buffer, size_t* length, bool* isNull) {
    // Small first: a driver may pad the whole buffer it is given (SQLite's copies with strncpy).
    constexpr size_t kFirstPiece = 256;
    constexpr size_t kPiece = 8192;
    const size_t terminator = cType == SQL_C_CHAR ? 1 : 0;
    *length = 0;
    *isNull = false;
    for (size_t piece = kFirstPiece;; piece = kPiece) {
        const size_t start = *length;
        if (buffer->size() < start + piece + terminator) buffer->resize(start + piece + terminator);
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(st.get(), col, cType, buffer->data() + start,
                                        static_cast<SQLLEN>(piece + terminator), &indicator);
        if (rc == SQL_NO_DATA) return SQL_SUCCESS;
        if (!Succeeded(rc)) return rc;
        if (indicator == SQL_NULL_DATA) {
            *length = 0;
            *isNull = true;
            return SQL_SUCCESS;
        }
        const bool full = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > piece;
        *length = start + (full ? piece : static_cast<size_t>(indicator));
        if (rc == SQL_SUCCESS || !full) return SQL_SUCCESS;
    }
}

// ASCII widens in place into the BSTR; anything else goes through the UTF-8 decoder.
BSTR TextToBstr(std::string_view utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        const std::u16string text = qx::Utf8ToWide(utf8);
        return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(utf8.size()));
    if (text != nullptr) std::copy(utf8.begin(), utf8.end(), text);
    return text;
}

template <class T>
SQLRETURN ReadFixed(const OdbcHandle& st, SQLUSMALLINT col, SQLSMALLINT cType, T* value,
                    bool* isNull) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(st.get(), col, cType, value, sizeof(T), &indicator);
    *isNull = Succeeded(rc) && indicator == SQL_NULL_DATA;
    return rc;
}

// The integer in the width of vt; a value that does not fit stays 64-bit, since SQLite keeps
// any integer in any column.
void SetInteger(VARIANT* v, VARTYPE vt, int64_t n) {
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

SQLRETURN ReadCell(const OdbcHandle& st, SQLUSMALLINT col, const Column& column, qx::Variant* cell,
                   std::vector<char>* scratch) {
    const VARTYPE vt = VarTypeOf(column.type);
    VARIANT* v = cell->Out();
    bool isNull = false;
    SQLRETURN rc = SQL_SUCCESS;
    switch (vt) {
        case VT_BOOL: {
            unsigned char bit = 0;
            rc = ReadFixed(st, col, SQL_C_BIT, &bit, &isNull);
            v->vt = VT_BOOL;
            v->boolVal = bit ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        }
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_I8: {
            SQLBIGINT n = 0;
            rc = ReadFixed(st, col, SQL_C_SBIGINT, &n, &isNull);
            SetInteger(v, vt, n);
            break;
        }
        case VT_UI8: {
            SQLUBIGINT n = 0;
            rc = ReadFixed(st, col, SQL_C_UBIGINT, &n, &isNull);
            v->vt = VT_UI8;
            v->ullVal = n;
            break;
        }
        case VT_R4: {
            float f = 0;
            rc = ReadFixed(st, col, SQL_C_FLOAT, &f, &isNull);
            v->vt = VT_R4;
            v->fltVal = f;
            break;
        }
        case VT_R8: {
            double d = 0;
            rc = ReadFixed(st, col, SQL_C_DOUBLE, &d, &isNull);
            v->vt = VT_R8;
            v->dblVal = d;
            break;
        }
        case VT_DATE: {
            if (column.type == adDBTime) {
                SQL_TIME_STRUCT t{};
                rc = ReadFixed(st, col, SQL_C_TYPE_TIME, &t, &isNull);
                v->date = ToDate(1899, 12, 30, t.hour, t.minute, t.second);
            } else {
                SQL_TIMESTAMP_STRUCT t{};
                rc = ReadFixed(st, col, SQL_C_TYPE_TIMESTAMP, &t, &isNull);
                v->date = ToDate(t.year, t.month, t.day, t.hour, t.minute, t.second);
            }
            v->vt = VT_DATE;
            break;
        }
        case VT_ARRAY | VT_UI1: {
            size_t length = 0;
            rc = ReadPieces(st, col, SQL_C_BINARY, scratch, &length, &isNull);
            if (Succeeded(rc) && !isNull) {
                SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length));
                if (array == nullptr) return SQL_ERROR;
                if (length != 0) std::memcpy(array->pvData, scratch->data(), length);
                v->vt = VT_ARRAY | VT_UI1;
                v->parray = array;
            }
            break;
        }
        default: {  // text, and decimals read as text for an exact value
            size_t length = 0;
            rc = ReadPieces(st, col, SQL_C_CHAR, scratch, &length, &isNull);
            if (Succeeded(rc) && !isNull) {
                v->vt = VT_BSTR;
                v->bstrVal = TextToBstr(std::string_view(scratch->data(), length));
                if (vt == VT_DECIMAL) VariantChangeType(v, v, 0, VT_DECIMAL);  // text if not
            }
            break;
        }
    }
    if (Succeeded(rc) && isNull) {
        VariantClear(v);
        v->vt = VT_NULL;
    }
    return rc;
}

}  // namespace

LONG ActualSizeOf(const Column& column, const VARIANT& value) {
    switch (value.vt) {
        case VT_NULL:
        case VT_EMPTY:
            return 0;
        case VT_BSTR: {
            // Bytes, as ADO counts them: two a character for wide text, the ANSI form's for
            // narrow text (what a host's buffer for it needs).
            const std::u16string_view text(value.bstrVal, SysStringLen(value.bstrVal));
            if (IsWideText(column.type)) return static_cast<LONG>(text.size() * 2);
            return static_cast<LONG>(qx::WideToAnsi(text).size());
        }
        case VT_ARRAY | VT_UI1:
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
        default:
            return 8;
    }
}

HRESULT FetchAll(const OdbcHandle& st, Rowset* rowset, ErrorList* errors) {
    rowset->columns.clear();
    rowset->rows.clear();
    SQLSMALLINT count = 0;
    if (!Succeeded(SQLNumResultCols(st.get(), &count))) {
        *errors = Diagnostics(st, DB_E_ERRORSINCOMMAND);
        return DB_E_ERRORSINCOMMAND;
    }
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        SQLCHAR name[768] = {};
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!Succeeded(SQLDescribeCol(st.get(), i, name, sizeof name, &nameLength, &sqlType, &size,
                                      &digits, &nullable))) {
            *errors = Diagnostics(st, DB_E_ERRORSINCOMMAND);
            return DB_E_ERRORSINCOMMAND;
        }
        SQLLEN isUnsigned = SQL_FALSE;
        SQLColAttribute(st.get(), i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        Column column;
        column.name = FromDriverText(name, nameLength < 767 ? nameLength : 767);
        column.sqlType = sqlType;
        column.type = DataTypeFromSqlType(sqlType, isUnsigned == SQL_TRUE);
        column.definedSize = size > static_cast<SQLULEN>(std::numeric_limits<LONG>::max())
                                 ? std::numeric_limits<LONG>::max()
                                 : static_cast<LONG>(size);
        column.precision = static_cast<BYTE>(size > 255 ? 255 : size);
        column.scale = static_cast<BYTE>(digits < 0 ? 0 : digits > 255 ? 255 : digits);
        if (nullable != SQL_NO_NULLS) column.attributes |= adFldMayBeNull | adFldIsNullable;
        if (IsLong(column.type)) column.attributes |= adFldLong;
        rowset->columns.push_back(std::move(column));
    }
    std::vector<char> scratch;
    for (;;) {
        const SQLRETURN rc = SQLFetch(st.get());
        if (rc == SQL_NO_DATA) break;
        if (!Succeeded(rc)) {
            *errors = Diagnostics(st, DB_E_ERRORSINCOMMAND);
            return DB_E_ERRORSINCOMMAND;
        }
        std::vector<qx::Variant> row(rowset->columns.size());
        for (size_t c = 0; c < row.size(); ++c) {
            if (!Succeeded(ReadCell(st, static_cast<SQLUSMALLINT>(c + 1), rowset->columns[c],
                                    &row[c], &scratch))) {
                *errors = Diagnostics(st, DB_E_ERRORSINCOMMAND);
                return DB_E_ERRORSINCOMMAND;
            }
        }
        rowset->rows.push_back(std::move(row));
    }
    return S_OK;
}

}  // namespace qx::ado
