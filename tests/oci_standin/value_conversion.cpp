/*
 * Converts a value of the current SQLite row to the form a define asks for and stores it with its
 * indicator, length and return code. WriteValue settles NULL first, then calls StoredNumber,
 * StoredDate or StoredText by the define's type. These weigh the described column type against the
 * storage class SQLite reports for that row. StoredText goes through the other two for NUMBER and
 * DATE columns, so their checks hold for text defines too. Conversion errors come back as ORA
 * numbers, which WriteValue turns into the error record.
 */
#include "tests/oci_standin/value_conversion.h"

#include <cstring>

#include "tests/oci_standin/charset.h"
#include "tests/oci_standin/diagnostics.h"
#include "tests/oci_standin/oracle_date.h"

namespace standin {

namespace {

constexpr sb2 kNullIndicator = -1;
constexpr sb2 kTooLongIndicator = -2;

std::string StoredBytes(sqlite3_stmt* stmt, int i) {
    // The text call has to come before the byte count: it may convert the value to UTF-8, and
    // sqlite3_column_bytes then gives the length of that result. The explicit length also keeps
    // embedded zero bytes.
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
    // SQLite types each value, not the column, so one NUMBER column can hold integers, reals and
    // text in different rows. Text has to parse as a decimal, else the result is kInvalidNumber.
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
        // Two hex digits a byte, high half first: 0x2F becomes "2F".
        for (int n = 0; n < sqlite3_column_bytes(stmt, i); ++n) {
            utf8 += kHex[bytes[n] >> 4];
            utf8 += kHex[bytes[n] & 0xF];
        }
    } else {
        utf8 = StoredBytes(stmt, i);
    }
    *value = FromUtf8(charset, utf8);
    // Padding comes after the character-set conversion because the size is compared with the
    // converted bytes: 'ab' in a CHAR(5) gets three spaces.
    if (column.type == SQLT_AFC && value->size() < column.size)
        value->append(column.size - value->size(), ' ');
    return 0;
}

WriteOutcome WriteValue(sqlite3_stmt* stmt, int i, const ColumnDescription& column,
                        const Define& define, ub4 slot, ub2 charset, ErrorRecord* record) {
    // A define without a buffer takes nothing.
    const size_t size =
        define.value != nullptr && define.size > 0 ? static_cast<size_t>(define.size) : 0;
    // Slots lie size bytes apart, so slot 3 of a 22-byte define starts at byte 66.
    char* value = static_cast<char*>(define.value) + size * slot;
    sb2* indicator = define.indicators != nullptr ? define.indicators + slot : nullptr;
    ub2* length = define.lengths != nullptr ? define.lengths + slot : nullptr;
    ub2* code = define.codes != nullptr ? define.codes + slot : nullptr;
    if (code != nullptr) *code = 0;
    // NULL is settled before any conversion and leaves the value and length slots untouched. The
    // indicator is what marks it, so a define without one fails here.
    if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
        if (indicator == nullptr) {
            *record = Ora(kFetchedNull);
            return WriteOutcome::kFailed;
        }
        *indicator = kNullIndicator;
        if (code != nullptr) *code = kFetchedNull;
        return WriteOutcome::kDone;
    }
    std::string detail;
    sb4 failed = 0;
    size_t written = 0;
    switch (define.type) {
        case SQLT_VNU: {
            Decimal number;
            OCINumber encoded{};
            failed = StoredNumber(stmt, i, column, &number, &detail);
            if (!failed) failed = EncodeNumber(number, &encoded);
            // A number or date is not cut to fit: a short buffer gives kFailed with
            // kFetchedTruncated as its error, not WriteOutcome::kTruncated.
            if (!failed && size < sizeof encoded) failed = kFetchedTruncated;
            if (!failed) std::memcpy(value, &encoded, written = sizeof encoded);
            break;
        }
        case SQLT_ODT: {
            OCIDate date{};
            failed = StoredDate(stmt, i, column, &date, &detail);
            if (!failed && size < sizeof date) failed = kFetchedTruncated;
            if (!failed) std::memcpy(value, &date, written = sizeof date);
            break;
        }
        case SQLT_INT:
        case SQLT_FLT: {
            Decimal number;
            failed = StoredNumber(stmt, i, column, &number, &detail);
            if (failed) break;
            if (define.type == SQLT_FLT && (size == 4 || size == 8)) {
                const double real = DecimalToDouble(number);
                const float narrow = static_cast<float>(real);
                std::memcpy(value, size == 4 ? static_cast<const void*>(&narrow) : &real,
                            written = size);
                break;
            }
            bool negative = false;
            uint64_t magnitude = 0;
            const int bits = static_cast<int>(size * 8);
            // The size is tested first so that a size of 0 never reaches the shifts, where the
            // count would be -1. Two bytes give the limits -32768 and 32767; eight bytes take the
            // INT64 constants because the shift and negation would overflow int64_t.
            if ((size != 1 && size != 2 && size != 4 && size != 8) ||
                !DecimalToInteger(number, bits == 64 ? INT64_MIN : -(int64_t{1} << (bits - 1)),
                                  bits == 64 ? INT64_MAX : (uint64_t{1} << (bits - 1)) - 1,
                                  &negative, &magnitude)) {
                failed = kIntegerOverflow;
                break;
            }
            // The lowest value has a magnitude one above the highest, so negating it directly
            // would overflow; a magnitude of 2^63 is built as -(2^63 - 1) - 1.
            const int64_t integer = negative ? -static_cast<int64_t>(magnitude - 1) - 1
                                             : static_cast<int64_t>(magnitude);
            std::memcpy(value, &integer, written = size);  // little-endian: the low bytes
            break;
        }
        default: {
            std::string text;
            failed = StoredText(stmt, i, column, charset, &text);
            if (failed) break;
            const bool terminated = define.type == SQLT_STR;
            const size_t room = terminated ? (size > 0 ? size - 1 : 0) : size;
            // A 12-byte text for a 6-byte SQLT_STR define has room for 5 bytes, one being kept for
            // the terminator. The indicator then gets the full 12, so the caller learns the size
            // needed, while the length gets the bytes kept. A full length above 32767 does not fit
            // the sb2 indicator and is reported as -2.
            if (text.size() > room) {
                const size_t kept = CharacterBoundary(charset, text, room);
                if (kept > 0) std::memcpy(value, text.data(), kept);
                if (terminated && size > 0) value[kept] = '\0';
                if (indicator != nullptr)
                    *indicator =
                        text.size() > 32767 ? kTooLongIndicator : static_cast<sb2>(text.size());
                if (length != nullptr) *length = static_cast<ub2>(kept);
                if (code != nullptr) *code = kFetchedTruncated;
                return WriteOutcome::kTruncated;
            }
            if (!text.empty()) std::memcpy(value, text.data(), text.size());
            if (terminated) value[text.size()] = '\0';
            written = text.size();
            break;
        }
    }
    // Each case copies only after its checks pass, so a failure leaves the value, indicator and
    // length slots as they were.
    if (failed) {
        *record = Ora(failed, detail);
        return WriteOutcome::kFailed;
    }
    // An indicator of 0 says the value arrived whole; the length leaves out the terminator of an
    // SQLT_STR.
    if (indicator != nullptr) *indicator = 0;
    if (length != nullptr) *length = static_cast<ub2>(written);
    return WriteOutcome::kDone;
}

}  // namespace standin
