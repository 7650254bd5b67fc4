/*
 * Moves decimal values between text, C integers, doubles and the base-100 bytes of an OCINumber.
 * The conversions meet in Decimal: the parsing and From functions build one, Normalize brings it
 * to its single trimmed form, and the To functions and EncodeNumber read it from there.
 * EncodeNumber and DecodeNumber mirror each other, apart from the rounding and the underflow to
 * zero on the way in. No state is kept between calls, so a result depends on the arguments alone.
 */
#include "tests/oci_standin/oracle_number.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "tests/oci_standin/diagnostics.h"

namespace standin {

namespace {

constexpr size_t kMostDigits = 40;    // 20 base-100 digits
constexpr int kLowestExponent = -64;  // of the first base-100 digit
constexpr int kHighestExponent = 62;
constexpr ub1 kZeroByte = 0x80;
constexpr ub1 kPositiveBias = 0xC1;
constexpr ub1 kNegativeBias = 0x3E;
constexpr ub1 kNegativeEnd = 102;

// Dropping a leading zero moves the point, so the exponent falls with it; trailing zeros carry no
// weight and go freely. "00120" with exponent 3 is 1.2 and becomes "12" with exponent 1.
void Normalize(Decimal* value) {
    const size_t first = value->digits.find_first_not_of('0');
    // Without a nonzero digit the whole value is reset, sign and exponent included, so that zero
    // has one form and "-0" is not negative.
    if (first == std::string::npos) {
        *value = Decimal{};
        return;
    }
    value->digits.erase(0, first);
    value->exponent -= static_cast<int>(first);
    value->digits.erase(value->digits.find_last_not_of('0') + 1);
}

}  // namespace

// Digits before the point raise the exponent and later ones do not: "12.5" gives "125" with
// exponent 2. The result is written only on success, so a caller's value survives a refused text.
bool ParseDecimal(std::string_view text, Decimal* out) {
    size_t at = 0;
    const auto blank = [&](size_t i) {
        return i < text.size() && (text[i] == ' ' || text[i] == '\t');
    };
    while (blank(at))
        ++at;
    Decimal value;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        value.negative = text[at++] == '-';
    bool any = false, point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            value.digits += c;
            if (!point) ++value.exponent;
            any = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negativeExponent = text[at++] == '-';
        int exponent = 0;
        bool digits = false;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            // The cap keeps the exponent below 1000000 and so clear of int overflow; further
            // digits are still consumed, so a long exponent is no syntax error.
            if (exponent < 100000) exponent = exponent * 10 + (text[at] - '0');
            digits = true;
        }
        if (!digits) return false;
        value.exponent += negativeExponent ? -exponent : exponent;
    }
    while (blank(at))
        ++at;
    if (at != text.size()) return false;
    Normalize(&value);
    *out = value;
    return true;
}

Decimal DecimalFromUnsigned(uint64_t magnitude) {
    Decimal value;
    value.digits = std::to_string(magnitude);
    value.exponent = static_cast<int>(value.digits.size());
    Normalize(&value);
    return value;
}

Decimal DecimalFromInteger(int64_t integer) {
    // The magnitude is taken in unsigned arithmetic because negating the lowest int64_t would
    // overflow as a signed value.
    const uint64_t magnitude =
        integer < 0 ? 0 - static_cast<uint64_t>(integer) : static_cast<uint64_t>(integer);
    Decimal value = DecimalFromUnsigned(magnitude);
    value.negative = integer < 0 && !value.digits.empty();
    return value;
}

Decimal DecimalFromDouble(double number) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, number);
    Decimal value;
    // to_chars may choose the exponent form, such as "1e+20", which ParseDecimal also reads.
    ParseDecimal(std::string_view(text, static_cast<size_t>(result.ptr - text)), &value);
    return value;
}

// Writes the length, the exponent byte and one byte per digit pair. -12.5 has the pairs 12 and 50
// and exponent 0: the bytes are 4, 0x3E, 89, 51, 102.
sb4 EncodeNumber(const Decimal& input, OCINumber* number) {
    std::memset(number, 0, sizeof *number);
    Decimal value = input;
    Normalize(&value);
    if (value.digits.empty()) {
        number->OCINumberPart[0] = 1;
        number->OCINumberPart[1] = kZeroByte;
        return 0;
    }
    // Align so that the digits before the point pair up.
    std::string digits = value.digits;
    int point = value.exponent;
    // A base-100 digit spans two decimal places, so the exponent must be even. 1.5 is "15" with
    // exponent 1; it becomes "015" with exponent 2 and later the pairs 01 and 50.
    if (point % 2 != 0) {
        digits.insert(0, 1, '0');
        ++point;
    }
    // The 41st digit decides the rounding. A zero inserted for alignment counts among the 40, so
    // such a value keeps 39 digits of its own.
    if (digits.size() > kMostDigits) {
        const bool up = digits[kMostDigits] >= '5';
        digits.resize(kMostDigits);
        if (up) {
            size_t i = digits.size();
            while (i > 0 && digits[i - 1] == '9')
                digits[--i] = '0';
            // The carry ran off the front, so the 40 kept digits were nines and no zero had been
            // inserted. The value is now a single 1 one place higher, encoded afresh with the same
            // sign.
            if (i == 0) {
                Decimal carried{value.negative, "1", value.exponent + 1};
                return EncodeNumber(carried, number);
            }
            ++digits[i - 1];
        }
    }
    if (digits.size() % 2 != 0) digits += '0';
    // Rounding can leave zero pairs at the end; they are dropped so that equal values get equal
    // bytes.
    while (digits.size() >= 2 && digits.compare(digits.size() - 2, 2, "00") == 0)
        digits.resize(digits.size() - 2);
    // point / 2 counts the pairs before the point, and the first of them has weight 100^(count -
    // 1): 12 has one pair and exponent 0.
    const int exponent = point / 2 - 1;
    if (exponent > kHighestExponent) return kNumericOverflow;
    if (exponent < kLowestExponent) return EncodeNumber(Decimal{}, number);
    const size_t pairs = digits.size() / 2;
    ub1* out = number->OCINumberPart;
    size_t length = 1;
    out[1] = value.negative ? static_cast<ub1>(kNegativeBias - exponent)
                            : static_cast<ub1>(kPositiveBias + exponent);
    for (size_t i = 0; i < pairs; ++i) {
        const int pair = (digits[2 * i] - '0') * 10 + (digits[2 * i + 1] - '0');
        out[1 + length++] = static_cast<ub1>(value.negative ? 101 - pair : pair + 1);
    }
    // With 20 pairs the bytes up to index 21 are full, so the terminator is left out there.
    if (value.negative && pairs < kMostDigits / 2) out[1 + length++] = kNegativeEnd;
    out[0] = static_cast<ub1>(length);
    return 0;
}

bool DecodeNumber(const OCINumber& number, Decimal* value) {
    const ub1* bytes = number.OCINumberPart;
    const size_t length = bytes[0];
    // The length counts the exponent byte and at most 20 digit bytes, not itself.
    if (length == 0 || length > 21) return false;
    const ub1 head = bytes[1];
    if (length == 1) {
        if (head != kZeroByte) return false;
        *value = Decimal{};
        return true;
    }
    Decimal decoded;
    decoded.negative = (head & 0x80) == 0;
    const int exponent = decoded.negative ? kNegativeBias - head : head - kPositiveBias;
    for (size_t i = 2; i <= length; ++i) {
        const ub1 byte = bytes[i];
        // The terminator is accepted only as the last byte; elsewhere 102 yields the pair -1 and
        // is refused below.
        if (decoded.negative && byte == kNegativeEnd && i == length) break;
        const int pair = decoded.negative ? 101 - byte : byte - 1;
        if (pair < 0 || pair > 99) return false;
        decoded.digits += static_cast<char>('0' + pair / 10);
        decoded.digits += static_cast<char>('0' + pair % 10);
    }
    decoded.exponent = (exponent + 1) * 2;
    Normalize(&decoded);
    *value = decoded;
    return true;
}

double DecimalToDouble(const Decimal& value) {
    if (value.digits.empty()) return 0.0;
    const std::string text = std::string(value.negative ? "-" : "") + "0." + value.digits + "e" +
                             std::to_string(value.exponent);
    return std::strtod(text.c_str(), nullptr);
}

// Takes as many digits as the exponent says, with zeros for those not held: "12" with exponent 4
// is 1200. Digits after the point are not looked at, so -0.5 gives 0 and is not reported as
// negative.
bool DecimalToInteger(const Decimal& value, int64_t lowest, uint64_t highest, bool* negative,
                      uint64_t* magnitude) {
    uint64_t whole = 0;
    for (int i = 0; i < value.exponent; ++i) {
        const int digit = i < static_cast<int>(value.digits.size()) ? value.digits[i] - '0' : 0;
        // Tested before multiplying, since unsigned overflow would wrap silently; it also ends the
        // loop early for a huge exponent.
        if (whole > (UINT64_MAX - static_cast<uint64_t>(digit)) / 10) return false;
        whole = whole * 10 + static_cast<uint64_t>(digit);
    }
    const bool below = value.negative && whole != 0;
    // 0 - lowest in unsigned arithmetic is the magnitude of the lower bound: 128 for -128.
    if (below ? whole > 0 - static_cast<uint64_t>(lowest) : whole > highest) return false;
    *negative = below;
    *magnitude = whole;
    return true;
}

std::string DecimalToText(const Decimal& value) {
    if (value.digits.empty()) return "0";
    std::string text = value.negative ? "-" : "";
    const std::string& d = value.digits;
    const int e = value.exponent;
    // The plain form is used with at most 40 digits before the point and at most 40 after it, the
    // filling zeros included.
    const bool plain = e <= 40 && e >= -(40 - static_cast<int>(d.size()));
    if (!plain) {
        text += d[0];
        text += '.';
        text += d.size() > 1 ? d.substr(1) : "0";
        // The exponent counts from 0.d, the printed power from d.d, hence one less: "1" with
        // exponent 46 prints as 1.0E+45.
        const int power = e - 1;
        text += power < 0 ? "E-" : "E+";
        const std::string magnitude = std::to_string(power < 0 ? -power : power);
        if (magnitude.size() < 2) text += '0';
        text += magnitude;
        return text;
    }
    if (e <= 0) return text + "." + std::string(static_cast<size_t>(-e), '0') + d;
    if (static_cast<size_t>(e) >= d.size()) return text + d + std::string(e - d.size(), '0');
    return text + d.substr(0, static_cast<size_t>(e)) + "." + d.substr(static_cast<size_t>(e));
}

}  // namespace standin
