// CS-Library's conversions as the stand-in carries them: text to text, to a 32-bit integer, to
// money and to the two datetime types, and the cracking of datetime values into their parts.
// A source that does not parse or does not fit is reported through the context's CS-Library
// callback, with the numbers and texts that FreeTDS's library gives.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "tests/doubles/ctlib/standin.h"

namespace {

// Turns text into integers, money and datetimes, and splits datetime values into calendar fields.
// cs_convert builds a string from the source bytes, then either copies it out as text or trims it
// and hands it to the parser for the destination type. The parsers send no messages: they return
// nullopt or set a flag, and their callers turn that into a message through Report and a CS_FAIL.
// Dates pass through a day count from 1900-01-01, which DaysFrom1900 and CivilFrom1900 compute in
// opposite directions. A failed conversion to an integer, money or datetime leaves the destination
// untouched.
constexpr CS_MSGNUM kSyntaxError = standin::Packed(2, 4, CS_SV_API_FAIL, 24);
constexpr CS_MSGNUM kOverflow = standin::Packed(2, 4, CS_SV_API_FAIL, 20);
constexpr CS_MSGNUM kUnsupported = standin::Packed(2, 4, CS_SV_API_FAIL, 16);
constexpr char kPrefix[] = "cs_convert: cslib user api layer: common library error: ";

// Returns CS_FAIL itself, so a caller can send the message and leave in one return statement.
CS_RETCODE Report(CS_CONTEXT* context, CS_MSGNUM number, const char* problem) {
    standin::CsLibMessage(context, CS_SV_API_FAIL, number, std::string(kPrefix) + problem);
    return CS_FAIL;
}
CS_RETCODE SyntaxError(CS_CONTEXT* context) {
    return Report(context, kSyntaxError,
                  "The conversion/operation was stopped due to a syntax error in the source "
                  "field.");
}
CS_RETCODE Overflow(CS_CONTEXT* context) {
    return Report(context, kOverflow, "The conversion/operation resulted in overflow.");
}

bool IsText(CS_INT type) {
    return type == CS_CHAR_TYPE || type == CS_VARCHAR_TYPE || type == CS_LONGCHAR_TYPE ||
           type == CS_TEXT_TYPE;
}

// Strips spaces and tabs only; other white space stays and makes the parsers reject the text.
// Blank text becomes empty, which converts to zero or to the base date.
std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// A whole number with an optional sign, its magnitude at most limit (one more when negative);
// nullopt when it is not a number, overflow set when it is too big.
std::optional<int64_t> ParseWhole(const std::string& text, uint64_t limit, bool* overflow) {
    size_t at = 0;
    bool negative = false;
    // The increment steps over either sign, while only a minus sets negative.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == text.size()) return std::nullopt;
    // Two's complement reaches one further below zero: with limit 2147483647, "-2147483648" is
    // accepted and "2147483648" is too big.
    const uint64_t most = negative ? limit + 1 : limit;
    uint64_t value = 0;
    bool tooBig = false;
    for (; at < text.size(); ++at) {
        if (!std::isdigit(static_cast<unsigned char>(text[at]))) return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        // Tests before multiplying, so value never passes most. With most 2147483647 and value
        // 214748364, the digit 7 gives (2147483647 - 7) / 10 = 214748364 and is accepted, while 8
        // gives 214748363 and is refused. The loop runs on after that, so that a later non-digit
        // still makes the text a syntax error rather than an overflow.
        if (tooBig || value > (most - digit) / 10)
            tooBig = true;
        else
            value = value * 10 + digit;
    }
    if (tooBig) {
        *overflow = true;
        // The result is engaged on overflow, so callers must test for nullopt first and for the
        // flag second.
        return 0;
    }
    // Negating in unsigned arithmetic keeps the lowest 64-bit value, whose magnitude has no
    // positive int64_t, free of signed overflow.
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// Days from 1 January 1900 for a date of the proleptic Gregorian calendar.
int64_t DaysFrom1900(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March, so the leap day falls at the end of a year and month lengths
    // follow one formula. January and February therefore belong to the year before.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    // Day of the March-based year, from 0. For 1 January the month index is 10, and (153 * 10 + 2)
    // / 5 = 306.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days. For 1900-01-01 the era is 4 and doe is 109513, so 584388
    // + 109513 - 719468 + 25567 gives 0.
    return era * 146097 + doe - 719468 - (-25567);  // 1970-01-01 is day 25567 after 1900
}

struct CivilDate {
    int64_t year, month, day;
};
// The inverse of DaysFrom1900, using the same March-based years. Day 0 gives z = 693901, era 4,
// doe 109513, yoe 299, doy 306 and mp 10, which is 1 January; the final adjustment for January and
// February turns 1899 into 1900.
CivilDate CivilFrom1900(int64_t days) {
    const int64_t z = days - 25567 + 719468;
    // Division truncates towards zero, so negative values are shifted first to round down; that
    // keeps doe between 0 and 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (month <= 2), month, day};
}

bool IsLeap(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
// The month must already be known to lie in 1 to 12, because it indexes the table; ParseMoment
// tests it before calling.
int64_t DaysInMonth(int64_t year, int64_t month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

struct Moment {
    int64_t days = 0;          // since 1900-01-01
    int64_t milliseconds = 0;  // since midnight
};

// Requires exactly count digits and checks the length itself, so callers may pass positions near
// the end. On failure the value may hold a partial number.
bool Digits(const std::string& text, size_t at, size_t count, int64_t* value) {
    if (at + count > text.size()) return false;
    *value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

// "YYYY-MM-DD" or "YYYYMMDD", then optionally " hh:mm[:ss[.fff]]"; a time alone is on
// 1900-01-01, and an empty text is that day's midnight.
std::optional<Moment> ParseMoment(const std::string& text) {
    Moment moment;
    size_t at = 0;
    int64_t year = 1900, month = 1, day = 1;
    // A colon in the third place can only be a time, since both date forms have a digit there.
    const bool timeOnly = text.size() >= 3 && text[2] == ':';
    if (!text.empty() && !timeOnly) {
        if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
            if (!Digits(text, 0, 4, &year) || !Digits(text, 5, 2, &month) ||
                !Digits(text, 8, 2, &day))
                return std::nullopt;
            at = 10;
        } else if (!Digits(text, 0, 4, &year) || !Digits(text, 4, 2, &month) ||
                   !Digits(text, 6, 2, &day)) {
            return std::nullopt;
        } else {
            at = 8;
        }
        // The order matters: the month is tested before DaysInMonth uses it. 1900-02-29 is refused
        // and 2000-02-29 accepted.
        if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
            return std::nullopt;
        if (at < text.size()) {
            if (text[at] != ' ') return std::nullopt;
            at = text.find_first_not_of(' ', at);
        }
    }
    moment.days = DaysFrom1900(year, month, day);
    if (at >= text.size()) return moment;
    int64_t hour = 0, minute = 0, second = 0, fraction = 0;
    // The two-digit hour, the colon and the two-digit minute are all required, so "9:30" is
    // refused and "09:30" taken.
    if (!Digits(text, at, 2, &hour) || text.size() < at + 5 || text[at + 2] != ':' ||
        !Digits(text, at + 3, 2, &minute))
        return std::nullopt;
    at += 5;
    if (at < text.size()) {
        if (text[at] != ':' || !Digits(text, at + 1, 2, &second)) return std::nullopt;
        at += 3;
    }
    if (at < text.size()) {
        // One to three digits must follow the point, and nothing may follow them.
        if (text[at] != '.' || at + 1 >= text.size() || text.size() - at - 1 > 3 ||
            !Digits(text, at + 1, text.size() - at - 1, &fraction))
            return std::nullopt;
        // Scales the fraction to milliseconds: ".5" has one digit, so 5 is multiplied twice and
        // becomes 500.
        for (size_t digits = text.size() - at - 1; digits < 3; ++digits)
            fraction *= 10;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    moment.milliseconds = ((hour * 60 + minute) * 60 + second) * 1000 + fraction;
    return moment;
}

// Unlike the other conversions this one sends no message when the text does not fit. It copies the
// leading bytes that do, without a terminator, sets the length to the room and returns CS_FAIL.
CS_RETCODE ToText(const std::string& source, CS_DATAFMT* destfmt, CS_VOID* destdata,
                  CS_INT* outlen) {
    char* out = static_cast<char*>(destdata);
    const size_t room = destfmt->maxlength > 0 ? static_cast<size_t>(destfmt->maxlength) : 0;
    const bool terminate = (destfmt->format & CS_FMT_NULLTERM) != 0;
    const size_t needed = source.size() + (terminate ? 1 : 0);
    if (needed > room) {
        std::memcpy(out, source.data(), room);
        if (outlen != nullptr) *outlen = static_cast<CS_INT>(room);
        return CS_FAIL;
    }
    std::memcpy(out, source.data(), source.size());
    size_t written = source.size();
    if (terminate) out[written++] = 0;
    // Padding starts after the terminator and counts in the length. "ab" with room 5,
    // CS_FMT_NULLTERM and CS_FMT_PADBLANK gives a, b, a zero byte and two blanks, length 5. Blanks
    // win when both padding flags are set.
    if ((destfmt->format & CS_FMT_PADBLANK) != 0 || (destfmt->format & CS_FMT_PADNULL) != 0) {
        std::memset(out + written, (destfmt->format & CS_FMT_PADBLANK) ? ' ' : 0, room - written);
        written = room;
    }
    if (outlen != nullptr) *outlen = static_cast<CS_INT>(written);
    return CS_SUCCEED;
}

template <class Value>
CS_RETCODE Store(const Value& value, CS_VOID* destdata, CS_INT* outlen) {
    // Copied bytewise because the destination is an untyped buffer that need not be aligned for
    // Value.
    std::memcpy(destdata, &value, sizeof value);
    if (outlen != nullptr) *outlen = static_cast<CS_INT>(sizeof value);
    return CS_SUCCEED;
}

CS_RETCODE ToMoney(CS_CONTEXT* context, const std::string& text, CS_VOID* destdata,
                   CS_INT* outlen) {
    const size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    for (char c : fraction)
        if (!std::isdigit(static_cast<unsigned char>(c))) return SyntaxError(context);
    // Money is held in ten-thousandths, so the fraction is made exactly four digits: "12.34567"
    // becomes whole "12" and fraction "3456", read together as 123456.
    fraction = (fraction + "0000").substr(0, 4);  // further digits are cut, as FreeTDS does
    // Lets ".5", "-.5" and empty text through. The sign stays in front of the joined digits, so
    // "-.5" is parsed as "-05000".
    if (whole.empty() || whole == "-" || whole == "+") whole += "0";
    bool overflow = false;
    const auto units = ParseWhole(whole + fraction, std::numeric_limits<int64_t>::max(), &overflow);
    if (!units) return SyntaxError(context);
    if (overflow) return Overflow(context);
    const int64_t value = *units;
    CS_MONEY money{};
    // The 64-bit amount is split into a signed upper and an unsigned lower half; -1 gives high -1
    // and low 0xFFFFFFFF.
    money.mnyhigh = static_cast<CS_INT>(value >> 32);
    money.mnylow = static_cast<CS_UINT>(value & 0xFFFFFFFF);
    return Store(money, destdata, outlen);
}

CS_RETCODE ToDatetime(CS_CONTEXT* context, const std::string& text, CS_INT type, CS_VOID* destdata,
                      CS_INT* outlen) {
    const std::optional<Moment> moment = ParseMoment(text);
    if (!moment) return SyntaxError(context);
    if (type == CS_DATETIME_TYPE) {
        // Dates before 1753 parse correctly but lie outside the datetime type, so they count as
        // overflow and not as a syntax error.
        if (moment->days < DaysFrom1900(1753, 1, 1)) return Overflow(context);
        constexpr int64_t kTicksPerDay = 24 * 60 * 60 * 300;
        int64_t days = moment->days;
        int64_t ticks = (moment->milliseconds * 300 + 500) / 1000;  // 1/300 s, rounded
        // Rounding can reach midnight: 23:59:59.999 gives 25920000 ticks, a full day, which
        // becomes tick 0 of the next day.
        if (ticks >= kTicksPerDay) ++days, ticks -= kTicksPerDay;
        CS_DATETIME value{};
        value.dtdays = static_cast<CS_INT>(days);
        value.dttime = static_cast<CS_INT>(ticks);
        return Store(value, destdata, outlen);
    }
    // The day field is an unsigned 16-bit count, so the dates run from 1900-01-01 to 2079-06-06.
    if (moment->days < 0 || moment->days > std::numeric_limits<CS_USHORT>::max())
        return Overflow(context);
    CS_DATETIME4 value{};
    value.days = static_cast<CS_USHORT>(moment->days);
    value.minutes = static_cast<CS_USHORT>(moment->milliseconds / 60000);  // seconds are cut
    return Store(value, destdata, outlen);
}

}  // namespace

STANDIN_API CS_RETCODE cs_convert(CS_CONTEXT* context, CS_DATAFMT* srcfmt, CS_VOID* srcdata,
                                  CS_DATAFMT* destfmt, CS_VOID* destdata, CS_INT* outlen) {
    if (context == nullptr || srcfmt == nullptr || destfmt == nullptr || destdata == nullptr)
        return CS_FAIL;
    if (!IsText(srcfmt->datatype))
        return Report(context, kUnsupported, "The stand-in converts from character types only.");
    const char* bytes = static_cast<const char*>(srcdata);
    // A null source is treated as empty text. With CS_NULLTERM the bytes are read up to the
    // terminator; otherwise maxlength is the exact count, and other negative counts read nothing.
    const std::string source =
        bytes == nullptr ? std::string()
        : srcfmt->maxlength == CS_NULLTERM
            ? std::string(bytes)
            : std::string(bytes, static_cast<size_t>(std::max<CS_INT>(srcfmt->maxlength, 0)));
    // Text goes out before trimming, so its leading and trailing blanks survive.
    if (IsText(destfmt->datatype)) return ToText(source, destfmt, destdata, outlen);
    const std::string text = Trimmed(source);
    switch (destfmt->datatype) {
        case CS_INT_TYPE: {
            if (text.empty()) return Store(CS_INT{0}, destdata, outlen);
            bool overflow = false;
            const auto value = ParseWhole(text, std::numeric_limits<CS_INT>::max(), &overflow);
            if (!value) return SyntaxError(context);
            if (overflow || *value < std::numeric_limits<CS_INT>::min()) return Overflow(context);
            return Store(static_cast<CS_INT>(*value), destdata, outlen);
        }
        case CS_MONEY_TYPE:
            return ToMoney(context, text, destdata, outlen);
        case CS_DATETIME_TYPE:
        case CS_DATETIME4_TYPE:
            return ToDatetime(context, text, destfmt->datatype, destdata, outlen);
        default:
            return Report(context, kUnsupported, "The stand-in does not carry this conversion.");
    }
}

// The month counts from 0, the day of the week from Sunday; the fields that came later with
// finer time types are left as they are, as a library of version 11.0 leaves them.
STANDIN_API CS_RETCODE cs_dt_crack(CS_CONTEXT* context, CS_INT datetype, CS_VOID* dateval,
                                   CS_DATEREC* daterec) {
    if (context == nullptr || dateval == nullptr || daterec == nullptr) return CS_FAIL;
    int64_t days = 0;
    int64_t milliseconds = 0;
    if (datetype == CS_DATETIME_TYPE) {
        CS_DATETIME value;
        std::memcpy(&value, dateval, sizeof value);
        days = value.dtdays;
        const int64_t ticks = value.dttime;
        // Whole seconds are split off and the rest is rounded to the nearest millisecond: tick 1
        // gives 3, tick 2 gives 7 and tick 299 gives 997, so the remainder never carries into the
        // next second.
        milliseconds = ticks / 300 * 1000 + (ticks % 300 * 1000 + 150) / 300;
    } else if (datetype == CS_DATETIME4_TYPE) {
        CS_DATETIME4 value;
        std::memcpy(&value, dateval, sizeof value);
        days = value.days;
        milliseconds = int64_t{value.minutes} * 60000;
    } else {
        return CS_FAIL;
    }
    const CivilDate date = CivilFrom1900(days);
    daterec->dateyear = static_cast<CS_INT>(date.year);
    daterec->datemonth = static_cast<CS_INT>(date.month - 1);
    daterec->datedmonth = static_cast<CS_INT>(date.day);
    // Counts from 1, so 1 January is day 1.
    daterec->datedyear = static_cast<CS_INT>(days - DaysFrom1900(date.year, 1, 1) + 1);
    // The double remainder keeps dates before 1900 in range: day -1 gives 0, Sunday, and day -2
    // gives 6, Saturday.
    daterec->datedweek = static_cast<CS_INT>(((days + 1) % 7 + 7) % 7);  // 1900-01-01: Monday
    daterec->datehour = static_cast<CS_INT>(milliseconds / 3600000);
    daterec->dateminute = static_cast<CS_INT>(milliseconds / 60000 % 60);
    daterec->datesecond = static_cast<CS_INT>(milliseconds / 1000 % 60);
    daterec->datemsecond = static_cast<CS_INT>(milliseconds % 1000);
    daterec->datetzone = 0;
    return CS_SUCCEED;
}

// The build stops here if either signature drifts from its function pointer type.
static_assert(std::is_same_v<decltype(&cs_convert), cs_convert_fn>);
static_assert(std::is_same_v<decltype(&cs_dt_crack), cs_dt_crack_fn>);
