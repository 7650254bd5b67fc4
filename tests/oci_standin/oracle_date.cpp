/*
 * Converts between date text and OCIDate, and reads the local clock into one. Parsing moves a
 * shared offset through the text with small helpers that report failure by returning false, then
 * checks field ranges only once the whole shape has matched. Malformed text therefore gives a
 * format error before any range error.
 */
#include "tests/oci_standin/oracle_date.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "tests/oci_standin/diagnostics.h"

namespace standin {

namespace {

// Century years need divisibility by 400: 1900 is not a leap year, 2000 is.
bool Leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table directly, so it must already be known to lie in 1 to 12.
int DaysIn(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && Leap(year) ? 29 : kDays[month - 1];
}

// Exactly count digits at text[at...], advancing at.
bool Digits(std::string_view text, size_t* at, size_t count, int* value) {
    // On failure neither the offset nor the value changes, since both are written only after every
    // digit has passed.
    if (*at + count > text.size()) return false;
    int number = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[*at + i];
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    *at += count;
    *value = number;
    return true;
}

bool Expect(std::string_view text, size_t* at, char c) {
    if (*at >= text.size() || text[*at] != c) return false;
    ++*at;
    return true;
}

}  // namespace

// Returns 0 on success or an error number, and writes *date only on success. For example,
// 2023-02-29 has a valid shape but gives kDayNotValid, as DaysIn yields 28.
sb4 ParseStoredDate(std::string_view text, OCIDate* date) {
    size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!Digits(text, &at, 4, &year) || !Expect(text, &at, '-') || !Digits(text, &at, 2, &month) ||
        !Expect(text, &at, '-') || !Digits(text, &at, 2, &day))
        return kLiteralFormat;
    // A date alone leaves the time at midnight; once a separator follows, hours, minutes and
    // seconds are all required.
    if (at < text.size()) {
        if (text[at] != ' ' && text[at] != 'T') return kLiteralFormat;
        ++at;
        if (!Digits(text, &at, 2, &hour) || !Expect(text, &at, ':') ||
            !Digits(text, &at, 2, &minute) || !Expect(text, &at, ':') ||
            !Digits(text, &at, 2, &second))
            return kLiteralFormat;
        // Fractions of a second are dropped, as a DATE keeps none.
        if (at < text.size() && text[at] == '.') {
            ++at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
        }
        if (at != text.size()) return kLiteralFormat;
    }
    // The month check must precede the day check, which passes the month to DaysIn.
    if (month < 1 || month > 12) return kNotValidMonth;
    if (day < 1 || day > DaysIn(year, month)) return kDayNotValid;
    if (hour > 23) return kHourRange;
    if (minute > 59) return kMinuteRange;
    if (second > 59) return kSecondRange;
    *date = OCIDate{static_cast<sb2>(year),
                    static_cast<ub1>(month),
                    static_cast<ub1>(day),
                    {static_cast<ub1>(hour), static_cast<ub1>(minute), static_cast<ub1>(second)}};
    return 0;
}

std::string DefaultDateText(const OCIDate& date) {
    static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // An out-of-range month falls back to JAN, keeping the table index valid.
    const int month = date.OCIDateMM >= 1 && date.OCIDateMM <= 12 ? date.OCIDateMM : 1;
    char text[16];
    // Adding 100 before the second remainder keeps a negative year's digits non-negative: -44
    // gives 56, while 2024 gives 24.
    std::snprintf(text, sizeof text, "%02d-%s-%02d", date.OCIDateDD % 100, kMonths[month - 1],
                  ((date.OCIDateYYYY % 100) + 100) % 100);
    return text;
}

OCIDate LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0. A leap second, 60, is clamped to 59, the
    // highest second ParseStoredDate accepts.
    return OCIDate{static_cast<sb2>(local.tm_year + 1900),
                   static_cast<ub1>(local.tm_mon + 1),
                   static_cast<ub1>(local.tm_mday),
                   {static_cast<ub1>(local.tm_hour), static_cast<ub1>(local.tm_min),
                    static_cast<ub1>(std::min(local.tm_sec, 59))}};
}

}  // namespace standin
