// VARIANT storage and coercion. Integers, CY, DECIMAL and text meet through one exact decimal
// form, so no value passes through a double unless a real is the source or the target.
#include "platform/variant/variant.h"

#include "platform/variant/safearray.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// ---- Types ---------------------------------------------------------------------------------

bool IsValueType(VARTYPE vt) {
    // Matches whole type numbers, so a type with VT_BYREF or VT_ARRAY set falls to the default.
    // VT_VARIANT is not in the list either; IsHeldType and Coerce test for it separately.
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_I8:
        case VT_UI8:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_BOOL:
        case VT_DECIMAL:
        case VT_DISPATCH:
        case VT_UNKNOWN:
        case VT_ERROR:
            return true;
        default:
            return false;
    }
}

// What a VARIANT may hold here: a value type, or a reference to one or to a VARIANT.
// Records and arrays other than byte arrays are left out, so they count as bad types.
bool IsHeldType(VARTYPE vt) {
    // Byte arrays (binary data) are held by value only.
    if (vt == (VT_ARRAY | VT_UI1)) return true;
    if ((vt & VT_BYREF) == 0) return IsValueType(vt);
    const VARTYPE base = vt & ~VT_BYREF;
    if (base == VT_VARIANT) return true;
    // A reference needs storage to point at, so VT_EMPTY and VT_NULL, which carry no value, are
    // refused with VT_BYREF.
    return base != VT_EMPTY && base != VT_NULL && IsValueType(base);
}

// A by-value type that holds nothing to free or copy: the fast road of VariantClear and
// VariantCopy, which every read of a value takes.
bool IsPlainType(VARTYPE vt) {
    // One bit for each type number, so the check is a single shift and mask. VT_BSTR, VT_DISPATCH
    // and VT_UNKNOWN are left out because they own something; adding a type that owns memory here
    // would make VariantCopy share it and VariantClear leak it.
    constexpr uint64_t kPlain = 1ull << VT_EMPTY | 1ull << VT_NULL | 1ull << VT_I2 | 1ull << VT_I4 |
                                1ull << VT_R4 | 1ull << VT_R8 | 1ull << VT_CY | 1ull << VT_DATE |
                                1ull << VT_ERROR | 1ull << VT_BOOL | 1ull << VT_DECIMAL |
                                1ull << VT_I1 | 1ull << VT_UI1 | 1ull << VT_UI2 | 1ull << VT_UI4 |
                                1ull << VT_I8 | 1ull << VT_UI8 | 1ull << VT_INT | 1ull << VT_UINT;
    // The bound comes first because shifting a 64-bit value by 64 or more is undefined. It also
    // turns away types with VT_BYREF or VT_ARRAY set, whose flag bits lie far above 63.
    return vt < 64 && (kPlain >> vt & 1) != 0;
}

// A non-owning by-value view of src: references resolved, one VARIANT level deep.
HRESULT Dereference(const VARIANT& src, VARIANT& view) {
    if (!IsHeldType(src.vt)) return DISP_E_BADVARTYPE;
    if ((src.vt & VT_BYREF) == 0) {
        // view now shares src's string, object or array pointer, so it must not be cleared.
        // DeepCopy is what turns such a view into a value with its own resources.
        view = src;
        return S_OK;
    }
    if (src.byref == nullptr) return E_INVALIDARG;
    const VARTYPE base = src.vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        // Refusing a reference to a further VARIANT reference limits the recursion to one more
        // call. The inner VARIANT may still be a reference to a base type, such as VT_BYREF |
        // VT_I4, which that call resolves.
        if (src.pvarVal->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
        return Dereference(*src.pvarVal, view);
    }
    VariantInit(&view);
    switch (base) {
        case VT_I1:
            view.cVal = *src.pcVal;
            break;
        case VT_UI1:
            view.bVal = *src.pbVal;
            break;
        case VT_I2:
            view.iVal = *src.piVal;
            break;
        case VT_UI2:
            view.uiVal = *src.puiVal;
            break;
        case VT_I4:
            view.lVal = *src.plVal;
            break;
        case VT_UI4:
            view.ulVal = *src.pulVal;
            break;
        case VT_INT:
            view.intVal = *src.pintVal;
            break;
        case VT_UINT:
            view.uintVal = *src.puintVal;
            break;
        case VT_I8:
            view.llVal = *src.pllVal;
            break;
        case VT_UI8:
            view.ullVal = *src.pullVal;
            break;
        case VT_R4:
            view.fltVal = *src.pfltVal;
            break;
        case VT_R8:
            view.dblVal = *src.pdblVal;
            break;
        case VT_CY:
            view.cyVal = *src.pcyVal;
            break;
        case VT_DATE:
            view.date = *src.pdate;
            break;
        case VT_BSTR:
            view.bstrVal = *src.pbstrVal;
            break;
        case VT_BOOL:
            view.boolVal = *src.pboolVal;
            break;
        case VT_DECIMAL:
            view.decVal = *src.pdecVal;
            break;  // overlays vt: set before it
        case VT_DISPATCH:
            view.pdispVal = *src.ppdispVal;
            break;
        case VT_UNKNOWN:
            view.punkVal = *src.ppunkVal;
            break;
        case VT_ERROR:
            view.scode = *src.pscode;
            break;
        default:
            return DISP_E_BADVARTYPE;
    }
    view.vt = base;
    return S_OK;
}

// out becomes an owning copy of src (a held type); references stay references.
HRESULT DeepCopy(const VARIANT& src, VARIANT& out) {
    // The bitwise copy brings over plain values and references as they are. The branches below
    // then give out its own string or array, or its own count on an object.
    out = src;
    if (src.vt == VT_BSTR && src.bstrVal != nullptr) {
        // By byte length, so embedded NULs and odd lengths survive.
        out.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src.bstrVal),
                                            SysStringByteLen(src.bstrVal));
        if (out.bstrVal == nullptr) {
            // out is left empty, so a caller that clears it after the failure frees nothing.
            VariantInit(&out);
            return E_OUTOFMEMORY;
        }
    } else if (src.vt == VT_DISPATCH && src.pdispVal != nullptr) {
        // Both VARIANTs now hold the object and each will Release it in VariantClear, so the count
        // must rise by one.
        src.pdispVal->AddRef();
    } else if (src.vt == VT_UNKNOWN && src.punkVal != nullptr) {
        src.punkVal->AddRef();
    } else if ((src.vt & VT_ARRAY) != 0 && src.parray != nullptr) {
        if (HRESULT hr = SafeArrayCopy(src.parray, &out.parray); FAILED(hr)) {
            VariantInit(&out);
            return hr;
        }
    }
    return S_OK;
}

// Puts fresh into dest, clearing what dest held; on failure dest is untouched and fresh freed.
HRESULT Replace(VARIANT& dest, VARIANT& fresh) {
    if (!IsHeldType(dest.vt)) {
        VariantClear(&fresh);
        return DISP_E_BADVARTYPE;
    }
    VariantClear(&dest);
    // A bitwise move: dest now owns what fresh held, so callers must not clear fresh afterwards.
    // Callers finish fresh before dest is cleared here, which lets VariantCopyInd and
    // VariantChangeTypeEx work with dest and src being the same VARIANT.
    dest = fresh;
    return S_OK;
}

// ---- Exact decimals ------------------------------------------------------------------------

// value = (negative ? -1 : 1) * digits * 10^exponent
struct Exact {
    bool negative = false;
    std::string digits;  // no leading zeros; empty for zero
    // 1.25 is digits 125 with exponent -2, and 1e3 is digits 1 with exponent 3.
    int exponent = 0;
};

// Gives zero a single form (no digits, no sign, exponent 0), so that -0 and 0.00 are alike and the
// rest of the code can test for zero with digits.empty(). Trailing zeros stay: 100 keeps digits
// 100 and exponent 0.
void Normalize(Exact& x) {
    const size_t first = x.digits.find_first_not_of('0');
    x.digits.erase(0, first == std::string::npos ? x.digits.size() : first);
    if (x.digits.empty()) {
        x.negative = false;
        x.exponent = 0;
    }
}

// Takes the digits from the last to the first by division, as std::to_string has no 128-bit
// overload. Zero yields one digit, which Normalize then removes.
std::string ToDigits(u128 v) {
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return s;
}

// The sign travels apart from the magnitude, so a full 96-bit DECIMAL mantissa fits with either
// sign.
Exact ExactOf(u128 magnitude, bool negative, int exponent) {
    Exact x{negative, ToDigits(magnitude), exponent};
    Normalize(x);
    return x;
}

Exact ExactOfSigned(int64_t v, int exponent = 0) {
    // Widened before it is negated, because -INT64_MIN does not fit int64_t; the lowest value
    // gives the magnitude 9223372036854775808.
    const u128 magnitude = v < 0 ? static_cast<u128>(-static_cast<i128>(v)) : static_cast<u128>(v);
    return ExactOf(magnitude, v < 0, exponent);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// [+|-] digits [. digits] [e|E [+|-] digits], at least one mantissa digit, nothing else.
std::optional<Exact> ParseExact(std::string_view s) {
    // Digits on both sides of the point are gathered into one string and the point is folded into
    // the exponent. For -12.50e1 the digits are 1250, fractionDigits is 2 and the exponent becomes
    // 1 - 2 = -1, so the value is -1250 * 10^-1 = -125.
    Exact x;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) x.negative = s[i++] == '-';
    bool anyDigit = false;
    int64_t fractionDigits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i, anyDigit = true)
        x.digits += s[i];
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && IsDigit(s[i]); ++i, ++fractionDigits, anyDigit = true)
            x.digits += s[i];
    }
    // One digit on either side of the point is enough, so "5." and ".5" pass while "." and "+" do
    // not.
    if (!anyDigit) return std::nullopt;
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
        bool anyExponentDigit = false;
        // Once the exponent has reached 100000000 further digits are read but no longer added, so
        // a long run of them cannot overflow.
        for (; i < s.size() && IsDigit(s[i]); ++i, anyExponentDigit = true)
            if (exponent < 100000000) exponent = exponent * 10 + (s[i] - '0');
        if (!anyExponentDigit) return std::nullopt;
        if (negativeExponent) exponent = -exponent;
    }
    // Anything left over refuses the whole text, so "12abc" is not taken as 12.
    if (i != s.size()) return std::nullopt;
    // Far beyond any range we store; the clamp only keeps the arithmetic in int.
    exponent -= fractionDigits;
    if (exponent > 100000000) exponent = 100000000;
    if (exponent < -100000000) exponent = -100000000;
    x.exponent = static_cast<int>(exponent);
    Normalize(x);
    return x;
}

// The shortest text that reads back as the same real, so 0.1 is 0.1 and not its binary tail.
Exact ExactOfReal(double v, bool isFloat) {
    char buf[64];
    // to_chars is given the float itself: 0.1f widened to a double would come out as
    // 0.10000000149011612 instead of 0.1.
    const auto end = isFloat
                         ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                         std::chars_format::scientific)
                         : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // v must be finite, which AsExact checks first: for infinity or NaN to_chars writes a word,
    // ParseExact returns nullopt and there would be nothing to dereference. 0.1 arrives as 1e-01
    // and becomes digits 1 with exponent -1.
    return *ParseExact(std::string_view(buf, static_cast<size_t>(end.ptr - buf)));
}

// |x| * 10^scale rounded half to even; false when it needs more than 38 digits.
bool ScaledMagnitude(const Exact& x, int scale, u128& out) {
    // Set first, because the early returns of true below rely on it for a result of 0.
    out = 0;
    if (x.digits.empty()) return true;
    const int64_t shift = static_cast<int64_t>(x.exponent) + scale;
    const int64_t n = static_cast<int64_t>(x.digits.size());
    if (shift >= 0) {
        // A value of 38 digits stays below 2^127, so out cannot wrap and AsScaledInteger can still
        // give it a sign in an i128.
        if (n + shift > 38) return false;
        for (char c : x.digits)
            out = out * 10 + static_cast<unsigned>(c - '0');
        for (int64_t i = 0; i < shift; ++i)
            out *= 10;
        return true;
    }
    // 1.2345 at scale 2 has digits 12345 and exponent -4, so shift is -2 and kept is 3: out
    // collects 123 and the next digit, 4, rounds down.
    const int64_t kept = n + shift;  // digits left of the rounding point
    if (kept < 0) return true;       // below one half of the last place
    if (kept > 38) return false;
    for (int64_t i = 0; i < kept; ++i)
        out = out * 10 + static_cast<unsigned>(x.digits[i] - '0');
    const char first = x.digits[kept];
    const bool tailNonzero = x.digits.find_first_not_of('0', kept + 1) != std::string::npos;
    // An exact tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.51 has a
    // nonzero tail and gives 3. With kept 0, out starts at 0, so 0.5 gives 0 and 0.51 gives 1.
    if (first > '5' || (first == '5' && (tailNonzero || (out & 1) != 0))) ++out;
    return true;
}

// Plain decimal text with trailing fraction zeros dropped.
std::string FormatExact(const Exact& x) {
    if (x.digits.empty()) return "0";
    std::string text = x.negative ? "-" : "";
    if (x.exponent >= 0) return text + x.digits + std::string(x.exponent, '0');
    const size_t fraction = static_cast<size_t>(-static_cast<int64_t>(x.exponent));
    std::string digits = x.digits;
    // Pads until one digit is left before the point: 5 with exponent -3 becomes 0005, which splits
    // into 0 and 005 and gives 0.005.
    if (digits.size() <= fraction) digits.insert(0, fraction - digits.size() + 1, '0');
    std::string whole = digits.substr(0, digits.size() - fraction);
    std::string part = digits.substr(digits.size() - fraction);
    // For a fraction of zeros find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // part is erased and no point is written. A CY of 3.0000 shows as 3, and 2.5000 as 2.5.
    part.erase(part.find_last_not_of('0') + 1);
    return text + whole + (part.empty() ? "" : "." + part);
}

// Correctly rounded, through strtod on a text with no decimal point (locale-proof).
HRESULT ExactToDouble(const Exact& x, double& out, bool toFloat) {
    std::string text = (x.negative ? "-" : "") + (x.digits.empty() ? "0" : x.digits) + "e" +
                       std::to_string(x.exponent);
    // strtod and strtof set errno on a range error but do not reset it on success, so an old
    // ERANGE has to be cleared here.
    errno = 0;
    // A float target is rounded once, straight from the digits. Going through a double would round
    // twice and could miss the nearest float.
    if (toFloat) {
        const float f = std::strtof(text.c_str(), nullptr);
        // ERANGE may also report a result that is too small, so isinf picks out the overflow. A
        // tiny value is accepted as the zero or subnormal that strtof returns.
        if (errno == ERANGE && std::isinf(f)) return DISP_E_OVERFLOW;
        out = f;
    } else {
        out = std::strtod(text.c_str(), nullptr);
        if (errno == ERANGE && std::isinf(out)) return DISP_E_OVERFLOW;
    }
    return S_OK;
}

// ---- Text ----------------------------------------------------------------------------------

// The BSTR as ASCII without surrounding blanks; anything else cannot be a number or date.
std::optional<std::string> TrimmedAscii(BSTR text) {
    std::string out;
    // The length comes from the BSTR and not from a terminator, so an embedded NUL is kept and
    // makes the later parse fail. A null BSTR has length 0 and reads as empty text.
    for (OLECHAR c : std::u16string_view(text ? text : u"", SysStringLen(text))) {
        if (c > 0x7F) return std::nullopt;
        out += static_cast<char>(c);
    }
    const char* blanks = " \t\r\n";
    const size_t first = out.find_first_not_of(blanks);
    // Blank text gives an empty string, while nullopt means a character outside ASCII. ParseExact
    // and ParseDate refuse the empty string as well, so both end in DISP_E_TYPEMISMATCH.
    if (first == std::string::npos) return std::string();
    return out.substr(first, out.find_last_not_of(blanks) - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds just A to Z by hand, so the result does not depend on the C locale.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

HRESULT StoreText(std::string_view ascii, VARIANT& out) {
    // Widening char by char is correct because the callers pass ASCII; other encodings would need
    // a real conversion.
    const std::u16string wide(ascii.begin(), ascii.end());
    BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (text == nullptr) return E_OUTOFMEMORY;
    // The type is set after the allocation has succeeded, so on failure out is still the empty
    // VARIANT the caller passed.
    out.vt = VT_BSTR;
    out.bstrVal = text;
    return S_OK;
}

// As Automation shows reals: 15 significant digits for doubles, 7 for floats, "E" exponent.
std::string FormatReal(double v, bool isFloat) {
    if (v == 0) return "0";  // no "-0"
    char buf[64];
    // The general form with a precision acts as printf's %g does in the C locale: trailing zeros
    // are dropped and very large or small values take an exponent. 0.1 gives 0.1, and 1e20 gives
    // 1e+20, which the loop below turns into 1E+20.
    const auto end = isFloat
                         ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                         std::chars_format::general, 7)
                         : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string text(buf, end.ptr);
    for (char& c : text)
        if (c == 'e') c = 'E';
    return text;
}

// ---- Dates ---------------------------------------------------------------------------------

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so the leap day comes last and January and February belong
    // to the year before. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4
    // * 146097 + 135080 - 719468 is 0.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted by 399 first. That rounds the
    // era down and keeps yoe within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * n + 2) / 5 is the number of days before the n-th month after March: 0 for March, 31
    // for April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    // The same rounding down as in DaysFromCivil, here in eras of 146097 days, so that doe is not
    // negative for days before the first era.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, with corrections for the centuries and for the last
    // day of the era, so that dividing by 365 gives the right year even on a leap day.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March, so 10 and 11 are January and February; the next line moves the year on
    // by one for those two.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

// Day 0 of a VT_DATE on the scale of DaysFromCivil, which is -25569. Adding it to a VT_DATE day
// gives the argument for CivilFromDays, and subtracting it goes the other way.
constexpr int64_t kOleEpoch = DaysFromCivil(1899, 12, 30);
constexpr int64_t kFirstDay = DaysFromCivil(100, 1, 1) - kOleEpoch;    // -657434
constexpr int64_t kLastDay = DaysFromCivil(9999, 12, 31) - kOleEpoch;  // 2958465

bool InDateRange(double date) {
    // The limits are exclusive and a whole day further out, because times on the first day lie
    // below kFirstDay: -657434.75 is 18:00 on 0100-01-01. NaN and the infinities are refused too.
    return std::isfinite(date) && date > static_cast<double>(kFirstDay - 1) &&
           date < static_cast<double>(kLastDay + 1);
}

// "yyyy-mm-dd hh:mm:ss", as Windows' general date form: the date alone at midnight, the time
// alone on day 0 (1899-12-30, so 0 is "00:00:00"). Below zero the day counts back while the
// fraction still counts forward from midnight (-1.25 is 1899-12-29 06:00).
HRESULT FormatDate(double date, std::string& out) {
    if (!InDateRange(date)) return DISP_E_OVERFLOW;
    // trunc and not floor, since the fraction counts forward on both sides of zero. -1.25 splits
    // into day -1 and 0.25, which is 21600 seconds or 06:00; floor would give day -2 and 18:00.
    const double whole = std::trunc(date);
    int64_t day = static_cast<int64_t>(whole);
    int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
    // Rounding to whole seconds can reach a full day: 1.999999 gives 86400 seconds, which must
    // become midnight of day 2 and not 24:00:00.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++day;
    }
    // Needed again after the carry: a time less than half a second before the end of 9999-12-31
    // would otherwise be written with the year 10000.
    if (day > kLastDay) return DISP_E_OVERFLOW;
    int64_t y;
    unsigned m, d;
    CivilFromDays(day + kOleEpoch, y, m, d);
    char buf[32];
    // Tested before the midnight case, so that 0 is written as a time and not as a date.
    if (day == 0)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    else if (seconds == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(y), m, d);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(y), m, d,
                      static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                      static_cast<int>(seconds % 60));
    out = buf;
    return S_OK;
}

// Reads an unsigned field of minDigits..maxDigits digits at s[i].
bool ReadField(std::string_view s, size_t& i, size_t minDigits, size_t maxDigits, unsigned& out) {
    size_t n = 0;
    out = 0;
    // Stops after maxDigits without failing. A surplus digit is then found where the caller
    // expects a separator, so "123:00" is refused.
    for (; i < s.size() && n < maxDigits && IsDigit(s[i]); ++i, ++n)
        out = out * 10 + static_cast<unsigned>(s[i] - '0');
    return n >= minDigits;
}

// "hh:mm[:ss]" from s[i] to the end of s.
bool ReadTime(std::string_view s, size_t& i, unsigned& hh, unsigned& mm, unsigned& ss) {
    // The parts must run in this order, since each one moves i past what it has read and the size
    // test guards the s[i++] after it.
    if (!ReadField(s, i, 1, 2, hh) || i >= s.size() || s[i++] != ':' || !ReadField(s, i, 1, 2, mm))
        return false;
    // Without a seconds field ss is not written, so the caller has to start it at 0.
    if (i < s.size() && (s[i++] != ':' || !ReadField(s, i, 1, 2, ss))) return false;
    return i == s.size();
}

// The forms FormatDate writes: "yyyy-mm-dd" with an optional " hh:mm[:ss]", or a time alone
// ("hh:mm[:ss]"), which is on day 0.
std::optional<double> ParseDate(std::string_view s) {
    size_t i = 0;
    unsigned y, m, d, hh = 0, mm = 0, ss = 0;
    // A hyphen marks a date, so a colon without one means a time alone: "06:00" gives 21600 /
    // 86400 = 0.25.
    if (s.find('-') == std::string_view::npos && s.find(':') != std::string_view::npos) {
        if (!ReadTime(s, i, hh, mm, ss) || hh > 23 || mm > 59 || ss > 59) return std::nullopt;
        return (hh * 3600.0 + mm * 60.0 + ss) / 86400.0;
    }
    if (!ReadField(s, i, 4, 4, y) || i >= s.size() || s[i++] != '-' || !ReadField(s, i, 1, 2, m) ||
        i >= s.size() || s[i++] != '-' || !ReadField(s, i, 1, 2, d))
        return std::nullopt;
    if (i < s.size()) {
        if (s[i] != ' ') return std::nullopt;
        // More than one space may stand between date and time, but a time must follow, because
        // ReadTime fails at the end of the text.
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (!ReadTime(s, i, hh, mm, ss)) return std::nullopt;
    }
    static constexpr unsigned kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month is checked before it serves as an index. The table allows 29 days in February, and
    // the leap test then refuses 29 in other years: 2000-02-29 passes, 1900-02-29 does not. Years
    // below 100 lie before kFirstDay.
    if (y < 100 || m < 1 || m > 12 || d < 1 || d > kMonthDays[m - 1] ||
        (m == 2 && d == 29 && !leap) || hh > 23 || mm > 59 || ss > 59)
        return std::nullopt;
    const int64_t day = DaysFromCivil(y, m, d) - kOleEpoch;
    const double fraction = (hh * 3600.0 + mm * 60.0 + ss) / 86400.0;
    // The reverse of FormatDate: below zero the time is added away from zero, so "1899-12-29
    // 06:00" is day -1 with 0.25 and gives -1.25, not -0.75.
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

// ---- Coercion ------------------------------------------------------------------------------

// A source read as a number: a real (R4, R8, DATE) or an exact decimal (everything else).
struct Numeric {
    // Tells which member holds the number: value when it is set, exact when it is not.
    bool real = false;
    // Set for VT_R4, so that ExactOfReal takes the shortest digits of a float and not those of the
    // widened double.
    bool fromFloat = false;
    double value = 0;
    Exact exact;
};

HRESULT ReadNumeric(const VARIANT& v, Numeric& out) {
    out = Numeric{};
    switch (v.vt) {
        case VT_EMPTY:
            // The reset above already means zero: real is false and exact has no digits.
            return S_OK;
        case VT_BOOL:
            // Any nonzero boolVal counts as -1, the number behind VARIANT_TRUE.
            out.exact = ExactOfSigned(v.boolVal != 0 ? -1 : 0);
            return S_OK;
        case VT_I1:
            out.exact = ExactOfSigned(v.cVal);
            return S_OK;
        case VT_UI1:
            out.exact = ExactOfSigned(v.bVal);
            return S_OK;
        case VT_I2:
            out.exact = ExactOfSigned(v.iVal);
            return S_OK;
        case VT_UI2:
            out.exact = ExactOfSigned(v.uiVal);
            return S_OK;
        case VT_I4:
            out.exact = ExactOfSigned(v.lVal);
            return S_OK;
        case VT_INT:
            out.exact = ExactOfSigned(v.intVal);
            return S_OK;
        case VT_UI4:
            out.exact = ExactOfSigned(v.ulVal);
            return S_OK;
        case VT_UINT:
            out.exact = ExactOfSigned(v.uintVal);
            return S_OK;
        case VT_I8:
            out.exact = ExactOfSigned(v.llVal);
            return S_OK;
        case VT_UI8:
            // Goes to ExactOf directly, since the upper half of the VT_UI8 range does not fit the
            // int64_t of ExactOfSigned.
            out.exact = ExactOf(v.ullVal, false, 0);
            return S_OK;
        case VT_CY:
            // A CY counts ten-thousandths, hence the exponent -4: an int64 of 12345 is 1.2345.
            out.exact = ExactOfSigned(v.cyVal.int64, -4);
            return S_OK;
        case VT_DECIMAL: {
            const DECIMAL& dec = v.decVal;
            // A DECIMAL has at most 28 places and a single sign bit; any other content is refused
            // before its mantissa is read.
            if (dec.scale > 28 || (dec.sign & ~DECIMAL_NEG) != 0) return E_INVALIDARG;
            // Hi32 holds the top 32 of the 96 mantissa bits, so it must be widened before the
            // shift.
            const u128 mantissa = (static_cast<u128>(dec.Hi32) << 64) | dec.Lo64;
            out.exact = ExactOf(mantissa, dec.sign == DECIMAL_NEG, -static_cast<int>(dec.scale));
            return S_OK;
        }
        case VT_R4:
            out.real = out.fromFloat = true;
            out.value = v.fltVal;
            return S_OK;
        case VT_R8:
        case VT_DATE:
            out.real = true;
            out.value = v.vt == VT_R8 ? v.dblVal : v.date;
            return S_OK;
        case VT_BSTR: {
            const auto text = TrimmedAscii(v.bstrVal);
            const auto parsed = text ? ParseExact(*text) : std::nullopt;
            if (!parsed) return DISP_E_TYPEMISMATCH;
            out.exact = *parsed;
            return S_OK;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT AsExact(const Numeric& n, Exact& out) {
    if (!n.real) {
        out = n.exact;
        return S_OK;
    }
    // Infinity and NaN have no digits, and ExactOfReal needs a finite value.
    if (!std::isfinite(n.value)) return DISP_E_OVERFLOW;
    out = ExactOfReal(n.value, n.fromFloat);
    return S_OK;
}

HRESULT AsDouble(const Numeric& n, double& out) {
    if (!n.real) return ExactToDouble(n.exact, out, false);
    // A real is passed on untouched, so infinity and NaN get through here; the VT_DATE case of
    // ToNumber refuses them with InDateRange.
    out = n.value;
    return S_OK;
}

// The value at scale 10^-scale, rounded half to even, within [min, max].
HRESULT AsScaledInteger(const Numeric& n, int scale, i128 min, i128 max, i128& out) {
    Exact x;
    if (HRESULT hr = AsExact(n, x); FAILED(hr)) return hr;
    u128 magnitude;
    // The 38-digit limit exceeds the range of the integer and CY targets, so a value refused here
    // could not have passed the min and max test either.
    if (!ScaledMagnitude(x, scale, magnitude)) return DISP_E_OVERFLOW;
    out = x.negative ? -static_cast<i128>(magnitude) : static_cast<i128>(magnitude);
    return out < min || out > max ? DISP_E_OVERFLOW : S_OK;
}

HRESULT ToInteger(const Numeric& n, VARTYPE vt, VARIANT& out) {
    // Unsigned targets keep min at 0, so a negative number overflows unless it rounds to 0: -1
    // fails for VT_UI1, while -0.4 gives 0.
    i128 min = 0, max = 0;
    switch (vt) {
        case VT_I1:
            min = INT8_MIN, max = INT8_MAX;
            break;
        case VT_UI1:
            max = UINT8_MAX;
            break;
        case VT_I2:
            min = INT16_MIN, max = INT16_MAX;
            break;
        case VT_UI2:
            max = UINT16_MAX;
            break;
        case VT_I4:
        case VT_INT:
            min = INT32_MIN, max = INT32_MAX;
            break;
        case VT_UI4:
        case VT_UINT:
            max = UINT32_MAX;
            break;
        case VT_I8:
            min = INT64_MIN, max = INT64_MAX;
            break;
        case VT_UI8:
            max = UINT64_MAX;
            break;
        default:
            return DISP_E_BADVARTYPE;
    }
    i128 v;
    // The range is tested after rounding half to even: 2.5 gives 2, and 127.5 for VT_I1 becomes
    // 128 and overflows. The casts below therefore cannot lose bits.
    if (HRESULT hr = AsScaledInteger(n, 0, min, max, v); FAILED(hr)) return hr;
    switch (vt) {
        case VT_I1:
            out.cVal = static_cast<CHAR>(v);
            break;
        case VT_UI1:
            out.bVal = static_cast<BYTE>(v);
            break;
        case VT_I2:
            out.iVal = static_cast<SHORT>(v);
            break;
        case VT_UI2:
            out.uiVal = static_cast<USHORT>(v);
            break;
        case VT_I4:
            out.lVal = static_cast<LONG>(v);
            break;
        case VT_INT:
            out.intVal = static_cast<INT>(v);
            break;
        case VT_UI4:
            out.ulVal = static_cast<ULONG>(v);
            break;
        case VT_UINT:
            out.uintVal = static_cast<UINT>(v);
            break;
        case VT_I8:
            out.llVal = static_cast<LONGLONG>(v);
            break;
        default:
            out.ullVal = static_cast<ULONGLONG>(v);
            break;
    }
    out.vt = vt;
    return S_OK;
}

// The largest scale (at most 28) whose mantissa fits 96 bits, each try rounded from the source.
HRESULT ToDecimal(const Numeric& n, VARIANT& out) {
    Exact x;
    if (HRESULT hr = AsExact(n, x); FAILED(hr)) return hr;
    // The mantissa of a DECIMAL has 96 bits, so this is its largest value,
    // 79228162514264337593543950335.
    const u128 limit = (static_cast<u128>(1) << 96) - 1;
    // Starts at the scale that keeps all the digits, within 0..28: 0.125 has exponent -3, so it
    // takes scale 3 and mantissa 125. Whole numbers start at 0.
    int scale = x.exponent >= 0 ? 0 : (x.exponent < -28 ? 28 : -x.exponent);
    u128 mantissa;
    // Gives up one decimal place at a time until the mantissa fits. 7.9228162514264337593543950336
    // is one too large at scale 28, so scale 27 rounds it to 7922816251426433759354395034. At
    // scale 0 there is no place left to give up, and the value overflows.
    while (!ScaledMagnitude(x, scale, mantissa) || mantissa > limit) {
        if (scale == 0) return DISP_E_OVERFLOW;
        --scale;
    }
    DECIMAL dec{};
    dec.scale = static_cast<BYTE>(scale);
    // A negative value that rounds to nothing, such as -1e-30, is stored without a sign, so no
    // negative zero arises.
    dec.sign = x.negative && mantissa != 0 ? DECIMAL_NEG : 0;
    dec.Hi32 = static_cast<ULONG>(mantissa >> 64);
    dec.Lo64 = static_cast<ULONGLONG>(mantissa);
    // decVal covers the whole VARIANT, vt included, so the type has to be written after it.
    out.decVal = dec;
    out.vt = VT_DECIMAL;
    return S_OK;
}

HRESULT ToNumber(const VARIANT& src, VARTYPE vt, VARIANT& out) {
    Numeric n;
    if (HRESULT hr = ReadNumeric(src, n); FAILED(hr)) return hr;
    switch (vt) {
        case VT_R8: {
            double v;
            // A VT_R4 source is widened as it is, so 0.1f becomes 0.10000000149011612 here, while
            // the exact targets (integers, CY, DECIMAL) see 0.1.
            if (HRESULT hr = AsDouble(n, v); FAILED(hr)) return hr;
            out.dblVal = v;
            break;
        }
        case VT_R4: {
            double v = n.value;
            if (!n.real) {
                if (HRESULT hr = ExactToDouble(n.exact, v, true); FAILED(hr)) return hr;
            } else if (std::isfinite(v) && std::fabs(v) > FLT_MAX) {
                // A finite double beyond FLT_MAX is an overflow, whereas infinity and NaN are
                // carried over into the float.
                return DISP_E_OVERFLOW;
            }
            out.fltVal = static_cast<float>(v);
            break;
        }
        case VT_DATE: {
            double v;
            if (HRESULT hr = AsDouble(n, v); FAILED(hr)) return hr;
            if (!InDateRange(v)) return DISP_E_OVERFLOW;
            out.date = v;
            break;
        }
        case VT_CY: {
            i128 v;
            // Scale 4 gives the ten-thousandths a CY stores, with ties to even: 1.23455 becomes
            // 12346 and 1.23445 becomes 12344.
            if (HRESULT hr = AsScaledInteger(n, 4, INT64_MIN, INT64_MAX, v); FAILED(hr)) return hr;
            out.cyVal.int64 = static_cast<LONGLONG>(v);
            break;
        }
        case VT_DECIMAL:
            return ToDecimal(n, out);
        default:
            return ToInteger(n, vt, out);
    }
    out.vt = vt;
    return S_OK;
}

HRESULT ToBool(const VARIANT& src, VARIANT& out) {
    if (src.vt == VT_BSTR) {
        const auto text = TrimmedAscii(src.bstrVal);
        // The two words are tried first and other text is read as a number, so "0.0" is false, "2"
        // is true and "yes" ends in DISP_E_TYPEMISMATCH.
        if (text && (EqualsIgnoringCase(*text, "true") || EqualsIgnoringCase(*text, "false"))) {
            out.vt = VT_BOOL;
            out.boolVal = EqualsIgnoringCase(*text, "true") ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
    }
    Numeric n;
    if (HRESULT hr = ReadNumeric(src, n); FAILED(hr)) return hr;
    // An exact zero has no digits once Normalize has run, whatever its sign or scale was.
    const bool nonzero = n.real ? n.value != 0 : !n.exact.digits.empty();
    out.vt = VT_BOOL;
    out.boolVal = nonzero ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ToText(const VARIANT& src, USHORT flags, VARIANT& out) {
    switch (src.vt) {
        case VT_EMPTY:
            return StoreText("", out);
        case VT_BOOL:
            // Without one of these flags a Boolean is written as its number, -1 or 0, which
            // ReadNumeric can read back.
            if ((flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0)
                return StoreText(src.boolVal != 0 ? "True" : "False", out);
            return StoreText(src.boolVal != 0 ? "-1" : "0", out);
        case VT_R4:
            return StoreText(FormatReal(src.fltVal, true), out);
        case VT_R8:
            return StoreText(FormatReal(src.dblVal, false), out);
        case VT_DATE: {
            std::string text;
            if (HRESULT hr = FormatDate(src.date, text); FAILED(hr)) return hr;
            return StoreText(text, out);
        }
        default: {
            Numeric n;  // integers, CY, DECIMAL: exact digits
            // Objects, error codes and byte arrays also come this way and fail with
            // DISP_E_TYPEMISMATCH. The three real types have cases of their own above, so exact is
            // the member that is filled.
            if (HRESULT hr = ReadNumeric(src, n); FAILED(hr)) return hr;
            return StoreText(FormatExact(n.exact), out);
        }
    }
}

HRESULT ToDate(const VARIANT& src, VARIANT& out) {
    // Sources other than text go by their number of days. Text has to be in one of the forms
    // ParseDate knows, so "36526" is refused although the integer 36526 is a valid date.
    if (src.vt != VT_BSTR) return ToNumber(src, VT_DATE, out);
    const auto text = TrimmedAscii(src.bstrVal);
    const auto date = text ? ParseDate(*text) : std::nullopt;
    if (!date) return DISP_E_TYPEMISMATCH;
    out.vt = VT_DATE;
    out.date = *date;
    return S_OK;
}

// Between the two interface types by QueryInterface; we never call an object's default member.
HRESULT ToInterface(const VARIANT& src, VARTYPE vt, VARIANT& out) {
    // Stays null for VT_EMPTY and for a null pointer; both then give a null interface of the
    // wanted type with no call made.
    IUnknown* from = nullptr;
    if (src.vt == VT_DISPATCH)
        from = src.pdispVal;
    else if (src.vt == VT_UNKNOWN)
        from = src.punkVal;
    else if (src.vt != VT_EMPTY)
        return DISP_E_TYPEMISMATCH;
    void* object = nullptr;
    if (from != nullptr) {
        // QueryInterface hands back a counted reference, which passes to out, so no AddRef
        // follows. The interface asked for must match the static_cast below, as a void* carries no
        // type to adjust by.
        HRESULT hr =
            from->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &object);
        if (FAILED(hr) || object == nullptr) return DISP_E_TYPEMISMATCH;
    }
    out.vt = vt;
    if (vt == VT_DISPATCH)
        out.pdispVal = static_cast<IDispatch*>(object);
    else
        out.punkVal = static_cast<IUnknown*>(object);
    return S_OK;
}

// src is by value; out is empty and owned by the caller.
HRESULT Coerce(const VARIANT& src, VARTYPE vt, USHORT flags, VARIANT& out) {
    // VT_VARIANT as a target means the source's own type, so it is let through although it is not
    // a value type. A byte array can be copied that way, but not by naming its array type.
    if (vt != VT_VARIANT && !IsValueType(vt)) return DISP_E_BADVARTYPE;
    if (vt == VT_VARIANT || vt == src.vt) return DeepCopy(src, out);
    // Stands after the same-type copy, so Null can still become VT_NULL or VT_VARIANT; other
    // targets refuse it.
    if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    switch (vt) {
        case VT_EMPTY:
        case VT_ERROR:
            return DISP_E_TYPEMISMATCH;
        case VT_NULL:
            // Empty is the one other source that may become Null.
            if (src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
            out.vt = VT_NULL;
            return S_OK;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return ToInterface(src, vt, out);
        case VT_BSTR:
            return ToText(src, flags, out);
        case VT_BOOL:
            return ToBool(src, out);
        case VT_DATE:
            return ToDate(src, out);
        default:
            return ToNumber(src, vt, out);
    }
}

}  // namespace

QXAPI void VariantInit(VARIANT* v) {
    // VT_EMPTY is 0, so zeroing the bytes makes an empty VARIANT. What v held before is not freed,
    // which makes this right for fresh storage and VariantClear right for a live value.
    if (v != nullptr) std::memset(v, 0, sizeof *v);
}

QXAPI HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr) return E_INVALIDARG;
    if (IsPlainType(v->vt) || v->vt == VT_BSTR) {
        // The pointer is saved before the bytes are zeroed. Plain types pass null, which
        // SysFreeString accepts, so both kinds share one path.
        const BSTR text = v->vt == VT_BSTR ? v->bstrVal : nullptr;
        std::memset(v, 0, sizeof *v);
        SysFreeString(text);
        return S_OK;
    }
    if (!IsHeldType(v->vt)) return DISP_E_BADVARTYPE;
    // A type with VT_BYREF matches none of the branches below, so the storage it points at is left
    // to its owner.
    const VARIANT old = *v;
    // Emptied before Release runs, so an object that looks back at v finds it empty.
    VariantInit(v);
    if (old.vt == VT_BSTR)
        SysFreeString(old.bstrVal);
    else if (old.vt == VT_DISPATCH && old.pdispVal != nullptr)
        old.pdispVal->Release();
    else if (old.vt == VT_UNKNOWN && old.punkVal != nullptr)
        old.punkVal->Release();
    else if ((old.vt & VT_ARRAY) != 0)
        SafeArrayDestroy(old.parray);
    return S_OK;
}

QXAPI HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (dest == src) return S_OK;
    // dest must be plain as well, or the string, object or array it holds would leak when it is
    // overwritten.
    if (IsPlainType(src->vt) && IsPlainType(dest->vt)) {
        *dest = *src;
        return S_OK;
    }
    // A string into a string: dest's memory takes the text where it fits.
    if (src->vt == VT_BSTR && dest->vt == VT_BSTR) {
        BSTR text = dest->bstrVal;
        if (!QxSysReAllocStringCopy(&text, src->bstrVal)) return E_OUTOFMEMORY;
        *dest = *src;  // every other byte as DeepCopy gives it
        // The line above also copied src's pointer. It has to be replaced by dest's own text, or
        // both VARIANTs would free the same string.
        dest->bstrVal = text;
        return S_OK;
    }
    if (!IsHeldType(src->vt)) return DISP_E_BADVARTYPE;
    VARIANT fresh;
    // The copy is made before dest is touched, so a failed allocation leaves dest as it was.
    if (HRESULT hr = DeepCopy(*src, fresh); FAILED(hr)) return hr;
    return Replace(*dest, fresh);
}

QXAPI HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    VARIANT view;
    if (HRESULT hr = Dereference(*src, view); FAILED(hr)) return hr;
    VARIANT fresh;
    // view only borrows from src, so it is copied and then dropped without a clear. VariantCopy
    // differs in that it keeps a reference a reference.
    if (HRESULT hr = DeepCopy(view, fresh); FAILED(hr)) return hr;
    return Replace(*dest, fresh);
}

QXAPI HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
    return VariantChangeTypeEx(dest, src, 0, flags, vt);
}

QXAPI HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID /*lcid*/, USHORT flags,
                                  VARTYPE vt) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    VARIANT view;
    if (HRESULT hr = Dereference(*src, view); FAILED(hr)) return hr;
    VARIANT fresh;
    // Emptied first, because the converters set just the type and one member, and because the
    // failure path clears it.
    VariantInit(&fresh);
    if (HRESULT hr = Coerce(view, vt, flags, fresh); FAILED(hr)) {
        VariantClear(&fresh);
        return hr;
    }
    // src is no longer read at this point, so converting a VARIANT into itself works.
    return Replace(*dest, fresh);
}
