/*
 * Fills the parameters of a prepared SQLite statement from the buffers that the client registered.
 * BindValues walks the parameters by index, turns each name into the upper-case key of the bind
 * map and passes the bind it finds to BindOne, which decodes the buffer by its external type. The
 * buffers are read here and not when they were registered, so they must still be alive and hold
 * their values at this point. The first parameter that fails ends the walk with its error record.
 */
#include "tests/oci_standin/binds.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/oci_standin/charset.h"
#include "tests/oci_standin/oracle_number.h"

namespace standin {

namespace {

// The first character is skipped and the rest folded, so ":id" gives "ID", the form under which
// OCIBindByName registers a name.
std::string Key(const char* storeName) {
    std::string key;
    // The store names its parameter with the colon it was written with.
    for (const char* c = storeName + 1; *c != '\0'; ++c)
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return key;
}

int BindText(sqlite3_stmt* stmt, int index, const std::string& utf8) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because callers pass
    // strings that end with the call.
    return sqlite3_bind_text(stmt, index, utf8.data(), static_cast<int>(utf8.size()),
                             SQLITE_TRANSIENT);
}

// A NUMBER goes to the store as an integer when it is one, else as a double.
int BindNumber(sqlite3_stmt* stmt, int index, const Decimal& number) {
    bool negative = false;
    uint64_t magnitude = 0;
    // Two digits with exponent 3 are whole; two digits with exponent 1 have a fraction and go to
    // the double below.
    const bool whole = number.digits.size() <= static_cast<size_t>(std::max(number.exponent, 0));
    if (whole && DecimalToInteger(number, INT64_MIN, INT64_MAX, &negative, &magnitude)) {
        // 2^63 does not fit int64_t, so the magnitude is negated one short and 1 is taken off
        // afterwards: 9223372036854775808 becomes -9223372036854775807, then INT64_MIN.
        const int64_t integer =
            negative ? -static_cast<int64_t>(magnitude - 1) - 1 : static_cast<int64_t>(magnitude);
        return sqlite3_bind_int64(stmt, index, integer);
    }
    // Whole numbers outside the 64-bit range end here too and keep only a double's precision.
    return sqlite3_bind_double(stmt, index, DecimalToDouble(number));
}

// 0, or the ORA number of why the value cannot be bound.
sb4 BindOne(sqlite3_stmt* stmt, int index, const Bind& bind, ub2 charset) {
    // Tested before the buffer is touched: an indicator of -1 wins over whatever the buffer holds.
    if ((bind.indicator != nullptr && *bind.indicator == -1) || bind.value == nullptr)
        return sqlite3_bind_null(stmt, index) == SQLITE_OK ? 0 : kInternal;
    const auto* bytes = static_cast<const char*>(bind.value);
    // A negative size would become a huge size_t, so it counts as 0.
    const size_t size = bind.size > 0 ? static_cast<size_t>(bind.size) : 0;
    int rc = SQLITE_OK;
    switch (bind.type) {
        case SQLT_VNU: {
            OCINumber encoded{};
            std::memcpy(&encoded, bytes, std::min(size, sizeof encoded));
            Decimal number;
            if (!DecodeNumber(encoded, &number)) return kInvalidNumberArgument;
            rc = BindNumber(stmt, index, number);
            break;
        }
        case SQLT_ODT: {
            OCIDate date{};
            if (size < sizeof date) return kValueError;
            std::memcpy(&date, bytes, sizeof date);
            char text[32];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.OCIDateYYYY,
                          date.OCIDateMM, date.OCIDateDD, date.OCIDateTime.OCITimeHH,
                          date.OCIDateTime.OCITimeMI, date.OCIDateTime.OCITimeSS);
            rc = BindText(stmt, index, text);
            break;
        }
        case SQLT_INT: {
            if (size != 1 && size != 2 && size != 4 && size != 8) return kValueError;
            uint64_t bits = 0;
            std::memcpy(&bits, bytes, size);  // little-endian: the low bytes
            const unsigned shift = static_cast<unsigned>(64 - 8 * size);
            // Shifting up and back extends the sign: the single byte 0xFF with shift 56 becomes
            // -1, not 255.
            rc = sqlite3_bind_int64(stmt, index, static_cast<int64_t>(bits << shift) >> shift);
            break;
        }
        case SQLT_FLT: {
            double real = 0;
            if (size == 4) {
                float narrow = 0;
                std::memcpy(&narrow, bytes, sizeof narrow);
                real = narrow;
            } else if (size == 8) {
                std::memcpy(&real, bytes, sizeof real);
            } else {
                return kValueError;
            }
            rc = sqlite3_bind_double(stmt, index, real);
            break;
        }
        case SQLT_RSET:
            return kInconsistentTypes;
        default: {
            // SQLT_STR ends at its terminator; the others take their length.
            size_t length = bind.length != nullptr ? *bind.length : size;
            // Keeps the read inside the buffer when the client states a longer length.
            if (length > size) length = size;
            if (bind.type == SQLT_STR) length = ::strnlen(bytes, length);
            rc = BindText(stmt, index, ToUtf8(charset, std::string(bytes, length)));
            break;
        }
    }
    return rc == SQLITE_OK ? 0 : kInternal;
}

}  // namespace

// SQLT_RSET is accepted here although BindOne refuses it, so a cursor bind fails only when the
// values are given.
bool AcceptedBindType(ub2 type) {
    switch (type) {
        case SQLT_STR:
        case SQLT_CHR:
        case SQLT_AFC:
        case SQLT_VNU:
        case SQLT_ODT:
        case SQLT_INT:
        case SQLT_FLT:
        case SQLT_RSET:
            return true;
        default:
            return false;
    }
}

ErrorRecord BindValues(sqlite3_stmt* stmt, const BindMap& binds, ub2 charset) {
    for (int index = 1, count = sqlite3_bind_parameter_count(stmt); index <= count; ++index) {
        const char* name = sqlite3_bind_parameter_name(stmt, index);
        // A parameter without a name cannot be matched and is reported as not bound.
        const auto found = name != nullptr ? binds.find(Key(name)) : binds.end();
        if (found == binds.end()) return Ora(kNotAllBound);
        if (const sb4 code = BindOne(stmt, index, found->second, charset)) {
            const std::string detail = code == kInconsistentTypes ? "expected - got CURSOR"
                                       : code == kValueError      ? "invalid bind value"
                                                                  : std::string();
            // The "1" fills the placeholder of texts such as kInvalidNumberArgument's.
            return Ora(code, detail.empty() ? "1" : detail);
        }
    }
    return {};
}

}  // namespace standin
