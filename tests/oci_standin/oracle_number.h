// Oracle NUMBER values in their documented external form (SQLT_VNU, the bytes of an
// OCINumber): a length byte, an exponent byte and base-100 digits, negative numbers with
// complemented digits and a terminating 102.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oraclient/oci.h"

namespace standin {

// A decimal value: 0.digits × 10^exponent, digits without leading or trailing zeros; no
// digits is zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// [+-]digits[.digits][E[+-]digits] with blanks around; false for anything else.
bool ParseDecimal(std::string_view text, Decimal* out);
Decimal DecimalFromInteger(int64_t value);
Decimal DecimalFromUnsigned(uint64_t value);
// The shortest decimal that reads back as the same double.
Decimal DecimalFromDouble(double value);

// 0, or the ORA number of the failure (numeric overflow). Rounds to 40 digits; a value too
// small for a NUMBER becomes zero.
sb4 EncodeNumber(const Decimal& value, OCINumber* number);
// False when the bytes are no NUMBER.
bool DecodeNumber(const OCINumber& number, Decimal* value);

double DecimalToDouble(const Decimal& value);
// Truncated toward zero; false when out of [lowest, highest].
bool DecimalToInteger(const Decimal& value, int64_t lowest, uint64_t highest, bool* negative,
                      uint64_t* magnitude);
// The text Oracle's TO_CHAR gives without a format: "12.5", ".5", "-3", "1.0E+45".
std::string DecimalToText(const Decimal& value);

}  // namespace standin
