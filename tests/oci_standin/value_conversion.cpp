#include "tests/oci_standin/value_conversion.h"

#include "tests/oci_standin/charset.h"
#include "tests/oci_standin/diagnostics.h"
#include "tests/oci_standin/oracle_date.h"

namespace standin {

namespace {

std::string StoredBytes(sqlite3_stmt* stmt, int i) {
    const auto* text = sqlite3_column_text(stmt, i);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                         static_cast<size_t>(sqlite3_column_bytes(stmt, i)))
                           : std::string();
}

bool IsNumberColumn(const ColumnDescription& column) {
    return column.type == SQLT_NUM;
}

bool IsDateColumn(const ColumnDescription& column) {
    return column.type == SQLT_DAT;
}

}  // namespace

sb4 StoredNumber(sqlite3_stmt* stmt, int i, const ColumnDescription& column, Decimal* value,
                 std::string* detail) {
    if (IsDateColumn(column)) {
        *detail = "expected NUMBER got DATE";
        return kInconsistentTypes;
    }
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            *value = DecimalFromInteger(sqlite3_column_int64(stmt, i));
            return 0;
        case SQLITE_FLOAT:
            *value = DecimalFromDouble(sqlite3_column_double(stmt, i));
            return 0;
        case SQLITE_BLOB:
            *detail = "expected NUMBER got BINARY";
            return kInconsistentTypes;
        default:
            return ParseDecimal(StoredBytes(stmt, i), value) ? 0 : kInvalidNumber;
    }
}

sb4 StoredDate(sqlite3_stmt* stmt, int i, const ColumnDescription& column, OCIDate* value,
               std::string* detail) {
    if (IsNumberColumn(column) || sqlite3_column_type(stmt, i) != SQLITE_TEXT) {
        *detail = "expected DATE got NUMBER";
        return kInconsistentTypes;
    }
    return ParseStoredDate(StoredBytes(stmt, i), value);
}

sb4 StoredText(sqlite3_stmt* stmt, int i, const ColumnDescription& column, ub2 charset,
               std::string* value) {
    std::string utf8;
    if (IsNumberColumn(column)) {
        Decimal number;
        std::string detail;
        if (sb4 code = StoredNumber(stmt, i, column, &number, &detail)) return code;
        utf8 = DecimalToText(number);
    } else if (IsDateColumn(column)) {
        OCIDate date{};
        std::string detail;
        if (sb4 code = StoredDate(stmt, i, column, &date, &detail)) return code;
        utf8 = DefaultDateText(date);
    } else if (sqlite3_column_type(stmt, i) == SQLITE_BLOB) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
        for (int n = 0; n < sqlite3_column_bytes(stmt, i); ++n) {
            utf8 += kHex[bytes[n] >> 4];
            utf8 += kHex[bytes[n] & 0xF];
        }
    } else {
        utf8 = StoredBytes(stmt, i);
    }
    *value = FromUtf8(charset, utf8);
    if (column.type == SQLT_AFC && value->size() < column.size)
        value->append(column.size - value->size(), ' ');
    return 0;
}

}  // namespace standin
