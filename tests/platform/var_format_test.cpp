/*
 * Checks the text that VarFormat makes of a VARIANT when no format string is given, and the errors
 * it returns otherwise. Small builders fill the VARIANTs, and tables of cases run through loops
 * that name the failing row. Each successful call hands back a new BSTR, which qx::Bstr::Adopt
 * takes over so that it's freed. Dates are also sent through VariantChangeType, since both routes
 * must give the same text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/variant/variant.h"

namespace {

// Sets the type tag only. The caller fills in the matching member whenever the value matters.
VARIANT Of(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

// The value is mantissa / 10^scale, so 12345 with scale 2 is 123.45. The fields are set one by one
// because a DECIMAL overlays the whole VARIANT, and assigning a complete one would overwrite vt.
VARIANT Decimal(uint64_t mantissa, BYTE scale, bool negative) {
    VARIANT v = Of(VT_DECIMAL);
    v.decVal.Lo64 = mantissa;
    v.decVal.Hi32 = 0;
    v.decVal.scale = scale;
    v.decVal.sign = negative ? DECIMAL_NEG : 0;  // wReserved, which is vt, stays
    return v;
}

// The VARIANT is held by plain value and nothing clears it, so rows should hold values that own no
// memory.
struct FormatCase {
    const char* what;
    VARIANT value;
    const char16_t* text;
};

// Comparing as UTF-8 lets a failed check print readable text.
std::string Utf8(std::u16string_view text) {
    return qx::WideToUtf8(text);
}

// A date has one text, whether VarFormat or VariantChangeType makes it: Windows' general date
// form, the date alone at midnight and the time alone on day 0 (1899-12-30), also for 0.
TEST(VarFormat, DatesGiveTheTextOfTheirConversion) {
    struct DateCase {
        DATE date;
        const char16_t* text;
    };
    // The whole part counts days from 1899-12-30 and the fraction is a time of day: 0.4375 * 24 =
    // 10.5 hours, or 10:30. For negative dates the fraction isn't subtracted: -1.25 is day -1 plus
    // 06:00, not 18:00 the day before.
    const DateCase cases[] = {
        {45413.0, u"2024-05-01"},    {45413.5, u"2024-05-01 12:00:00"},
        {0.4375, u"10:30:00"},       {0.0, u"00:00:00"},
        {-0.25, u"06:00:00"},         // on day 0 too: the fraction counts forward from midnight
        {1.0 - 1e-9, u"1899-12-31"},  // rounds to the next midnight
        {-1.0, u"1899-12-29"},       {-1.25, u"1899-12-29 06:00:00"},
        {1.0 / 86400, u"00:00:01"},  {2958465.0, u"9999-12-31"},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.date);
        VARIANT value = Of(VT_DATE);
        value.date = c.date;
        BSTR formatted = nullptr;
        ASSERT_EQ(VarFormat(&value, nullptr, 0, 0, 0, &formatted), S_OK);
        EXPECT_EQ(Utf8(qx::Bstr::Adopt(formatted).view()), Utf8(c.text));
        qx::Variant converted;
        ASSERT_EQ(VariantChangeType(converted.ptr(), &value, 0, VT_BSTR), S_OK);
        EXPECT_EQ(Utf8(qx::Bstr(converted.get().bstrVal).view()), Utf8(c.text));
    }
}

TEST(VarFormat, GeneralTextOfEachValueTypeTheBackEndsProduce) {
    // Builds one table row's value: it tags the VARIANT with vt, then lets the passed function set
    // the member that goes with it.
    auto i = [](VARTYPE vt, auto set) {
        VARIANT v = Of(vt);
        set(v);
        return v;
    };
    // The by-reference row stores this variable's address, so it has to outlive the table.
    int32_t byRefTarget = 7;
    // Doubles are rounded to 15 significant digits, which turns 0.30000000000000004 into 0.3, and
    // floats to 7. VT_CY counts ten-thousandths, so 125000 is 12.5. Decimals drop trailing zeros:
    // 12300 with scale 4 is 1.2300, shown as 1.23. The wide decimal has more digits than a double
    // can carry, so a conversion through double would fail it.
    const FormatCase cases[] = {
        {"I1", i(VT_I1, [](VARIANT& v) { v.cVal = -5; }), u"-5"},
        {"UI1", i(VT_UI1, [](VARIANT& v) { v.bVal = 200; }), u"200"},
        {"I2", i(VT_I2, [](VARIANT& v) { v.iVal = -32768; }), u"-32768"},
        {"UI2", i(VT_UI2, [](VARIANT& v) { v.uiVal = 65535; }), u"65535"},
        {"I4", i(VT_I4, [](VARIANT& v) { v.lVal = 12; }), u"12"},
        {"UI4", i(VT_UI4, [](VARIANT& v) { v.ulVal = 4294967295u; }), u"4294967295"},
        {"I8 min", i(VT_I8, [](VARIANT& v) { v.llVal = std::numeric_limits<int64_t>::min(); }),
         u"-9223372036854775808"},
        {"UI8 max", i(VT_UI8, [](VARIANT& v) { v.ullVal = ~0ull; }), u"18446744073709551615"},
        {"INT", i(VT_INT, [](VARIANT& v) { v.intVal = -1; }), u"-1"},
        {"UINT", i(VT_UINT, [](VARIANT& v) { v.uintVal = 3; }), u"3"},
        {"R8", i(VT_R8, [](VARIANT& v) { v.dblVal = 12.5; }), u"12.5"},
        {"R8 15 digits", i(VT_R8, [](VARIANT& v) { v.dblVal = 0.1 + 0.2; }), u"0.3"},
        {"R8 third", i(VT_R8, [](VARIANT& v) { v.dblVal = 1.0 / 3; }), u"0.333333333333333"},
        {"R8 large", i(VT_R8, [](VARIANT& v) { v.dblVal = 1e20; }), u"1E+20"},
        {"R8 negative zero", i(VT_R8, [](VARIANT& v) { v.dblVal = -0.0; }), u"0"},
        {"R4", i(VT_R4, [](VARIANT& v) { v.fltVal = 3.14159274f; }), u"3.141593"},
        {"CY", i(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 125000; }), u"12.5"},
        {"CY whole", i(VT_CY, [](VARIANT& v) { v.cyVal.int64 = -30000; }), u"-3"},
        {"CY smallest", i(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 1; }), u"0.0001"},
        {"DECIMAL", Decimal(12345, 2, false), u"123.45"},
        {"DECIMAL trailing zeros", Decimal(12300, 4, true), u"-1.23"},
        {"DECIMAL wide", Decimal(12345678901234567890ull, 10, false), u"1234567890.123456789"},
        {"DATE", i(VT_DATE, [](VARIANT& v) { v.date = 45413.5; }), u"2024-05-01 12:00:00"},
        {"BOOL true", i(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), u"True"},
        {"BOOL false", i(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_FALSE; }), u"False"},
        {"EMPTY", Of(VT_EMPTY), u""},
        {"NULL", Of(VT_NULL), u""},
        {"by reference",
         i(static_cast<VARTYPE>(VT_BYREF | VT_I4), [&](VARIANT& v) { v.plVal = &byRefTarget; }),
         u"7"},
    };
    // Taken before the loop and compared after it, so a string that VarFormat allocates and nobody
    // frees shows up as a difference.
    const int64_t live = QxBstrLiveCount();
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is const and VarFormat takes a non-const pointer, so each pass works on a
        // copy.
        VARIANT value = c.value;
        BSTR text = nullptr;
        ASSERT_EQ(VarFormat(&value, nullptr, 0, 0, VAR_FORMAT_NOSUBSTITUTE, &text), S_OK);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(Utf8(qx::Bstr::Adopt(text).view()), Utf8(c.text));
        // An empty format string is the same as none.
        OLECHAR empty[] = u"";
        // text still holds the address of the string just freed. VarFormat must overwrite it
        // without reading or freeing it.
        ASSERT_EQ(VarFormat(&value, empty, 0, 0, 0, &text), S_OK);
        EXPECT_EQ(Utf8(qx::Bstr::Adopt(text).view()), Utf8(c.text));
    }
    EXPECT_EQ(QxBstrLiveCount(), live);

    // A string comes back as a copy of itself.
    qx::Variant s = qx::Variant::String(u"\u4e8c x");
    BSTR text = nullptr;
    ASSERT_EQ(VarFormat(s.ptr(), nullptr, 0, 0, 0, &text), S_OK);
    // The addresses must differ because both the caller and s free their string; a shared one
    // would be freed twice.
    EXPECT_NE(text, s.get().bstrVal);
    EXPECT_EQ(qx::Bstr::Adopt(text).view(), u"\u4e8c x");
}

TEST(VarFormat, RefusesWhatItCannotFormatAndLeavesNoText) {
    qx::Variant number = qx::Variant::Int(1);
    OLECHAR format[] = u"0.00";
    VARIANT dispatch = Of(VT_DISPATCH);
    VARIANT error = Of(VT_ERROR);
    VARIANT farDate = Of(VT_DATE);
    // Far beyond 2958465, the day number of 9999-12-31.
    farDate.date = 1e10;
    struct Refusal {
        const char* what;
        VARIANT* value;
        OLECHAR* format;
        int firstDay, firstWeek;
        ULONG flags;
        HRESULT hr;
    } refusals[] = {
        {"format string", number.ptr(), format, 0, 0, 0, E_INVALIDARG},
        {"first day", number.ptr(), nullptr, 8, 0, 0, E_INVALIDARG},
        {"first week", number.ptr(), nullptr, 0, 4, 0, E_INVALIDARG},
        {"negative day", number.ptr(), nullptr, -1, 0, 0, E_INVALIDARG},
        {"unknown flag", number.ptr(), nullptr, 0, 0, 0x100, E_INVALIDARG},
        {"no value", nullptr, nullptr, 0, 0, 0, E_INVALIDARG},
        {"interface", &dispatch, nullptr, 0, 0, 0, DISP_E_TYPEMISMATCH},
        {"error code", &error, nullptr, 0, 0, 0, DISP_E_TYPEMISMATCH},
        {"date out of range", &farDate, nullptr, 0, 0, 0, DISP_E_OVERFLOW},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        BSTR text = SysAllocString(u"stale");
        // A second pointer is kept because the call sets text to null, after which the old string
        // couldn't be freed.
        BSTR stale = text;
        EXPECT_EQ(VarFormat(r.value, r.format, r.firstDay, r.firstWeek, r.flags, &text), r.hr);
        EXPECT_EQ(text, nullptr);  // an [out] argument: the stale text is the caller's
        SysFreeString(stale);
    }
    EXPECT_EQ(VarFormat(number.ptr(), nullptr, 0, 0, 0, nullptr), E_INVALIDARG);
    // The allowed ranges and flags are accepted.
    BSTR text = nullptr;
    // 7 and 3 are the largest accepted values, next to the 8 and 4 refused above.
    EXPECT_EQ(
        VarFormat(number.ptr(), nullptr, 7, 3, VAR_CALENDAR_HIJRI | VAR_FORMAT_NOSUBSTITUTE, &text),
        S_OK);
    EXPECT_EQ(qx::Bstr::Adopt(text).view(), u"1");
}

}  // namespace
