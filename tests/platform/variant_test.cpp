/*
 * Checks conversion, copying and clearing of Automation VARIANTs, and the qx wrappers Variant,
 * ComPtr and ComError around them. Small builders turn C++ values into qx::Variant objects, Gives
 * and Fails pair a source with its expected outcome, and ExpectCoercions runs the rows through
 * VariantChangeType and compares the results with Same. Ownership is checked with two counters:
 * QxBstrLiveCount for strings and CountingDispatch::refs for interfaces. The final counts are read
 * after the variants and pointers under test have gone out of scope, so their destructors are part
 * of what is measured.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/com/com_ptr.h"
#include "platform/variant/variant.h"

namespace {

// An IDispatch on the stack that counts its references and never frees itself, so a test can
// see every AddRef and Release. With answersDispatch false it poses as a plain IUnknown.
class CountingDispatch : public IDispatch {
  public:
    explicit CountingDispatch(bool answersDispatch = true) : answersDispatch_(answersDispatch) {}
    ULONG refs() const { return refs_; }
    // Gives the tests the IUnknown address that a conversion to VT_UNKNOWN or a query for
    // IID_IUnknown is expected to return.
    IUnknown* unknown() { return static_cast<IUnknown*>(this); }

    // Both identifiers are answered with the same pointer, which lets tests compare addresses. A
    // success takes a reference for the caller; a refusal nulls the result and leaves the count
    // alone.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || (answersDispatch_ && iid == IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // Only counts down. One Release too many shows up as a count below the expected one, and from
    // 0 it would wrap to the largest ULONG.
    ULONG Release() override { return --refs_; }
    // This and the three methods below exist so that the class can be instantiated. The tests
    // expect interfaces not to be turned into numbers or text, so no useful answer is needed here.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

  private:
    bool answersDispatch_;
    ULONG refs_ = 1;  // the test's own reference
};

// ---- Building and comparing values ---------------------------------------------------------

template <class Fill>
qx::Variant Make(VARTYPE vt, Fill fill) {
    // The result owns whatever fill stores: its destructor frees a BSTR or releases an interface
    // pointer. A fill that stores a shared interface must therefore add a reference first, as
    // CopyIsDeep does with object.AddRef(). With a VT_BYREF tag nothing is owned, and the target
    // must outlive the variant.
    qx::Variant v;
    fill(*v.ptr());
    v.ptr()->vt = vt;  // after fill: a DECIMAL overlays vt
    return v;
}
qx::Variant Empty() {
    return qx::Variant();
}
qx::Variant I1(int x) {
    return Make(VT_I1, [&](VARIANT& v) { v.cVal = static_cast<CHAR>(x); });
}
// The narrow builders take an int and cast it, so a value out of range would wrap unnoticed:
// UI1(256) would hold 0. Rows must stay within the range of the source type.
qx::Variant UI1(int x) {
    return Make(VT_UI1, [&](VARIANT& v) { v.bVal = static_cast<BYTE>(x); });
}
qx::Variant I2(int x) {
    return Make(VT_I2, [&](VARIANT& v) { v.iVal = static_cast<SHORT>(x); });
}
qx::Variant UI2(int x) {
    return Make(VT_UI2, [&](VARIANT& v) { v.uiVal = static_cast<USHORT>(x); });
}
qx::Variant I4(LONG x) {
    return qx::Variant::Int(x);
}
qx::Variant UI4(ULONG x) {
    return Make(VT_UI4, [&](VARIANT& v) { v.ulVal = x; });
}
// VT_INT and VT_I4 are separate tags, and Same compares tags first, so Int(7) and I4(7) are
// different expected values.
qx::Variant Int(INT x) {
    return Make(VT_INT, [&](VARIANT& v) { v.intVal = x; });
}
qx::Variant UInt(UINT x) {
    return Make(VT_UINT, [&](VARIANT& v) { v.uintVal = x; });
}
qx::Variant I8(LONGLONG x) {
    return Make(VT_I8, [&](VARIANT& v) { v.llVal = x; });
}
qx::Variant UI8(ULONGLONG x) {
    return Make(VT_UI8, [&](VARIANT& v) { v.ullVal = x; });
}
qx::Variant R4(float x) {
    return Make(VT_R4, [&](VARIANT& v) { v.fltVal = x; });
}
qx::Variant R8(double x) {
    return qx::Variant::Double(x);
}
// Takes the raw stored integer, which counts ten-thousandths: Cy(12345) is 1.2345.
qx::Variant Cy(LONGLONG scaled) {
    return Make(VT_CY, [&](VARIANT& v) { v.cyVal.int64 = scaled; });
}
// Whole part is days from 1899-12-30, fraction is the time of day. Below zero the fraction still
// counts forward within the day, so -1.25 is 06:00 on 1899-12-29.
qx::Variant Date(double x) {
    return Make(VT_DATE, [&](VARIANT& v) { v.date = x; });
}
qx::Variant Bool(bool x) {
    return qx::Variant::Bool(x);
}
qx::Variant Str(std::u16string_view text) {
    return qx::Variant::String(text);
}
qx::Variant Error(SCODE code) {
    return Make(VT_ERROR, [&](VARIANT& v) { v.scode = code; });
}
// The value is the 96-bit integer hi * 2^64 + lo divided by 10^scale, with the sign kept apart:
// Dec(0, 25, 1, true) is -2.5. The scale is not checked, which lets DecimalIsExact build one of 29
// and expect its refusal.
qx::Variant Dec(ULONG hi, ULONGLONG lo, int scale, bool negative) {
    return Make(VT_DECIMAL, [&](VARIANT& v) {
        v.decVal.Hi32 = hi;
        v.decVal.Lo64 = lo;
        v.decVal.scale = static_cast<BYTE>(scale);
        v.decVal.sign = negative ? DECIMAL_NEG : 0;
    });
}

// Reads a VT_BSTR payload without copying, so the view is good only while the variant keeps that
// string. The length comes from SysStringLen, not from a terminator, so embedded NULs are kept; a
// null BSTR reads as empty text.
std::u16string_view Text(const VARIANT& v) {
    return {v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)};
}

// Strict equality: the tags must match before the payloads are looked at, so a 5 stored as VT_I2
// differs from a 5 stored as VT_I4.
bool Same(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    switch (a.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_I1:
            return a.cVal == b.cVal;
        case VT_UI1:
            return a.bVal == b.bVal;
        case VT_I2:
            return a.iVal == b.iVal;
        case VT_UI2:
            return a.uiVal == b.uiVal;
        case VT_I4:
            return a.lVal == b.lVal;
        case VT_UI4:
            return a.ulVal == b.ulVal;
        case VT_INT:
            return a.intVal == b.intVal;
        case VT_UINT:
            return a.uintVal == b.uintVal;
        case VT_I8:
            return a.llVal == b.llVal;
        case VT_UI8:
            return a.ullVal == b.ullVal;
        case VT_R4:
            return a.fltVal == b.fltVal;
        case VT_R8:
            // Plain floating comparison: 0.0 equals -0.0 and NaN equals nothing, so a row
            // expecting R8(0.0) does not pin down the sign of zero.
            return a.dblVal == b.dblVal;
        case VT_DATE:
            return a.date == b.date;
        case VT_CY:
            return a.cyVal.int64 == b.cyVal.int64;
        case VT_BOOL:
            return a.boolVal == b.boolVal;
        case VT_ERROR:
            return a.scode == b.scode;
        case VT_BSTR:
            // Text reads a null BSTR as empty, so the null test has to be made separately for the
            // two to count as different.
            return (a.bstrVal == nullptr) == (b.bstrVal == nullptr) && Text(a) == Text(b);
        case VT_DECIMAL:
            // Compares the representation and not the number: 1.5 as 15 with scale 1 differs from
            // 1.50 as 150 with scale 2. Rows thereby fix the scale a conversion must choose.
            return a.decVal.scale == b.decVal.scale && a.decVal.sign == b.decVal.sign &&
                   a.decVal.Hi32 == b.decVal.Hi32 && a.decVal.Lo64 == b.decVal.Lo64;
        case VT_DISPATCH:
            // Interfaces are equal when the pointers are; the objects are not consulted.
            return a.pdispVal == b.pdispVal;
        case VT_UNKNOWN:
            return a.punkVal == b.punkVal;
        default:
            // A tag without a case above, such as one carrying VT_BYREF, compares unequal even to
            // itself, so it cannot serve as an expected value.
            return false;
    }
}

// Text for failure messages: the numeric tag, then the payload. Tags without a case, such as
// VT_EMPTY, VT_NULL and the interface types, show the tag alone.
std::string Describe(const VARIANT& v) {
    std::ostringstream s;
    // Seventeen significant digits tell two different doubles apart, so a mismatch in the last bit
    // is visible in the message.
    s.precision(17);
    s << "vt " << v.vt << ": ";
    switch (v.vt) {
        case VT_I1:
            // Without the cast the stream would print the byte as a character.
            s << static_cast<int>(v.cVal);
            break;
        case VT_UI1:
            s << static_cast<int>(v.bVal);
            break;
        case VT_I2:
            s << v.iVal;
            break;
        case VT_UI2:
            s << v.uiVal;
            break;
        case VT_I4:
            s << v.lVal;
            break;
        case VT_UI4:
            s << v.ulVal;
            break;
        case VT_INT:
            s << v.intVal;
            break;
        case VT_UINT:
            s << v.uintVal;
            break;
        case VT_I8:
            s << v.llVal;
            break;
        case VT_UI8:
            s << v.ullVal;
            break;
        case VT_R4:
            s << v.fltVal;
            break;
        case VT_R8:
            s << v.dblVal;
            break;
        case VT_DATE:
            s << v.date;
            break;
        case VT_CY:
            // Shows the raw integer, so 1.5 appears as 15000/10000.
            s << v.cyVal.int64 << "/10000";
            break;
        case VT_BOOL:
            s << v.boolVal;
            break;
        case VT_ERROR:
            s << std::hex << v.scode;
            break;
        case VT_BSTR:
            s << '"' << qx::WideToUtf8(Text(v)) << '"';
            break;
        case VT_DECIMAL:
            // std::hex stays in force on the stream, so it is switched back to decimal before the
            // scale and the sign are written.
            s << std::hex << "hi " << v.decVal.Hi32 << " lo " << v.decVal.Lo64 << std::dec
              << " scale " << int(v.decVal.scale) << " sign " << int(v.decVal.sign);
            break;
        default:
            break;
    }
    return s.str();
}

// ---- Coercion tables -----------------------------------------------------------------------

struct Coercion {
    // A row owns its source and its expected value. Building the vector from a braced list copies
    // the rows, so the Variant copy constructor runs for the table entries too.
    qx::Variant from;
    VARTYPE to;
    HRESULT hr;
    qx::Variant want;  // when hr is S_OK
    // Passed on to VariantChangeType unchanged, for example VARIANT_ALPHABOOL.
    USHORT flags = 0;
};

Coercion Gives(qx::Variant from, qx::Variant want, USHORT flags = 0) {
    // The target type comes from the expected value, so the two cannot disagree in a row. It is
    // read before want is moved from, because a moved-from Variant is empty. A conversion to
    // VT_VARIANT cannot be written this way, since its result has the type of the source.
    const VARTYPE to = want.vt();
    return {std::move(from), to, S_OK, std::move(want), flags};
}
// The expected value is left empty and is not looked at, as hr is a failure; the flags stay 0.
Coercion Fails(qx::Variant from, VARTYPE to, HRESULT hr) {
    return {std::move(from), to, hr, qx::Variant()};
}

// Uses EXPECT and not ASSERT, so one wrong row does not hide the rows after it.
void ExpectCoercions(const std::vector<Coercion>& cases) {
    for (const Coercion& c : cases) {
        // Failures inside the loop body carry this text, which is how a message is traced back to
        // its row.
        SCOPED_TRACE(Describe(c.from.get()) + " to vt " + std::to_string(c.to));
        // Starts empty for each row, so a failed conversion that wrote to its destination is
        // caught by the VT_EMPTY check below.
        qx::Variant out;
        const HRESULT hr = VariantChangeType(out.ptr(), &c.from.get(), c.flags, c.to);
        EXPECT_EQ(hr, c.hr);
        if (c.hr == S_OK)
            EXPECT_TRUE(Same(out.get(), c.want.get())) << "got " << Describe(out.get());
        else
            EXPECT_EQ(out.vt(), VT_EMPTY);
    }
}

// Every table runs inside one of these, so a leaked string in any conversion shows.
class VariantLeakCheck {
  public:
    // Declare it first in a test: locals are destroyed in reverse order, so its destructor then
    // counts after the test's own variants are gone. The starting count is a baseline, so strings
    // alive before the test do not matter.
    VariantLeakCheck() : start_(QxBstrLiveCount()) {}
    ~VariantLeakCheck() { EXPECT_EQ(QxBstrLiveCount(), start_); }

  private:
    int64_t start_;
};

constexpr LONGLONG kI64Min = std::numeric_limits<LONGLONG>::min();
constexpr LONGLONG kI64Max = std::numeric_limits<LONGLONG>::max();
constexpr ULONGLONG kAllOnes = ~0ULL;

// Rows sit on both sides of a limit: 255 fits VT_UI1 while 256 and -1 overflow, and signed to
// unsigned never wraps in these rows. Conversion to double rounds instead of failing: 2^64 - 1
// needs 64 bits, a double has 53, so the nearest value, 2^64, is expected.
TEST(Variant, IntegersAreRangeChecked) {
    VariantLeakCheck leaks;
    ExpectCoercions({
        Gives(I4(255), UI1(255)),
        Fails(I4(256), VT_UI1, DISP_E_OVERFLOW),
        Fails(I4(-1), VT_UI1, DISP_E_OVERFLOW),
        Gives(I2(-128), I1(-128)),
        Fails(I2(-129), VT_I1, DISP_E_OVERFLOW),
        Gives(UI2(65535), I4(65535)),
        Fails(I4(65536), VT_UI2, DISP_E_OVERFLOW),
        Gives(I8(-2147483648LL), I4(-2147483647 - 1)),
        Fails(I8(2147483648LL), VT_I4, DISP_E_OVERFLOW),
        Fails(I4(-5), VT_UI4, DISP_E_OVERFLOW),
        Fails(I4(-5), VT_UINT, DISP_E_OVERFLOW),
        Gives(UI4(4294967295u), UInt(4294967295u)),
        Fails(UI4(2147483648u), VT_INT, DISP_E_OVERFLOW),
        Gives(I4(7), Int(7)),
        Fails(UI8(kAllOnes), VT_I8, DISP_E_OVERFLOW),
        Fails(I8(-1), VT_UI8, DISP_E_OVERFLOW),
        Gives(I8(kI64Max), UI8(static_cast<ULONGLONG>(kI64Max))),
        Gives(I1(-3), R8(-3.0)),
        Gives(UI8(kAllOnes), R8(18446744073709551616.0)),
    });
}

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range
// check: -0.5 becomes 0 and fits VT_UI1, while 2147483647.5 lies between an odd and an even
// integer, becomes 2147483648 and no longer fits VT_I4. Dates are rounded as plain day numbers, so
// their time part can move them to the next day. VT_R4 takes the nearest float, and 1e39 is beyond
// its range.
TEST(Variant, RealsRoundHalfToEven) {
    VariantLeakCheck leaks;
    ExpectCoercions({
        Gives(R8(2.5), I4(2)),
        Gives(R8(3.5), I4(4)),
        Gives(R8(-2.5), I4(-2)),
        Gives(R8(-3.5), I4(-4)),
        Gives(R8(0.5), I2(0)),
        Gives(R8(1.5), I2(2)),
        Gives(R8(2.4999999999999996), I4(2)),  // just below a half: not rounded up
        Gives(R8(-0.5), UI1(0)),               // rounds to 0 before the range check
        Gives(R8(2147483647.4), I4(2147483647)),
        Fails(R8(2147483647.5), VT_I4, DISP_E_OVERFLOW),
        Fails(R8(1e300), VT_I8, DISP_E_OVERFLOW),
        Fails(R8(std::numeric_limits<double>::infinity()), VT_I4, DISP_E_OVERFLOW),
        Gives(R4(2.5f), I2(2)),
        Gives(Date(1.5), I4(2)),
        Gives(Date(2.5), I4(2)),
        Gives(R8(0.1), R4(0.1f)),
        Fails(R8(1e39), VT_R4, DISP_E_OVERFLOW),
        Gives(R4(0.1f), R8(static_cast<double>(0.1f))),
    });
}

// Spaces around a number are ignored, but the rest must be a number to its last character. Syntax
// and range give different errors: "12abc" is a type mismatch, "99999999999" an overflow. The
// 64-bit maximum must arrive exactly, which parsing through a double could not do, as it would
// round to 2^64. A magnitude too small for a double becomes 0, while one too large fails.
TEST(Variant, TextParsesAsNumbers) {
    VariantLeakCheck leaks;
    ExpectCoercions({
        Gives(Str(u" 42 "), I4(42)),
        Gives(Str(u"+7"), I4(7)),
        Gives(Str(u"-2.5"), I4(-2)),
        Gives(Str(u"1e3"), I4(1000)),
        Gives(Str(u".5E1"), I2(5)),
        Gives(Str(u"18446744073709551615"), UI8(kAllOnes)),
        Fails(Str(u"99999999999"), VT_I4, DISP_E_OVERFLOW),
        Fails(Str(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH),
        Fails(Str(u""), VT_I4, DISP_E_TYPEMISMATCH),
        Fails(Str(u"  "), VT_I4, DISP_E_TYPEMISMATCH),
        Fails(Str(u"."), VT_I4, DISP_E_TYPEMISMATCH),
        Fails(Str(u"1e"), VT_I4, DISP_E_TYPEMISMATCH),
        Fails(Str(u"1 2"), VT_I4, DISP_E_TYPEMISMATCH),
        Fails(Str(u"１２"), VT_I4, DISP_E_TYPEMISMATCH),  // full-width digits are not digits
        Gives(Str(u"0.1"), R8(0.1)),
        Gives(Str(u"-1.5e-3"), R8(-0.0015)),
        Gives(Str(u"1e-400"), R8(0.0)),
        Fails(Str(u"1e400"), VT_R8, DISP_E_OVERFLOW),
        Fails(Str(u"1e39"), VT_R4, DISP_E_OVERFLOW),
        Fails(Str(u"inf"), VT_R8, DISP_E_TYPEMISMATCH),
    });
}

// Doubles are written with at most 15 significant digits, so 0.1 + 0.2, which is
// 0.30000000000000004 at 17, comes out as 0.3. A float needs fewer: 0.1f widened to double is
// about 0.100000001490116 and would show its error at 15 digits. Negative zero loses its sign.
TEST(Variant, NumbersFormatAsInvariantText) {
    VariantLeakCheck leaks;
    ExpectCoercions({
        Gives(I8(kI64Min), Str(u"-9223372036854775808")),
        Gives(UI8(kAllOnes), Str(u"18446744073709551615")),
        Gives(I1(-128), Str(u"-128")),
        Gives(R8(1.5), Str(u"1.5")),
        Gives(R8(0.1 + 0.2), Str(u"0.3")),  // 15 significant digits
        Gives(R8(1.0 / 3.0), Str(u"0.333333333333333")),
        Gives(R8(123456789012345.0), Str(u"123456789012345")),
        Gives(R8(1e20), Str(u"1E+20")),
        Gives(R8(-0.0), Str(u"0")),
        Gives(R4(0.1f), Str(u"0.1")),
    });
}

// True is stored as -1, and that is the number it converts to, which is why VT_UI1 refuses it. In
// the other direction, nonzero means true without rounding first: 0.1 and Cy(1), which is 0.0001,
// would both become 0 as integers. Text may be true or false in either case or a number; "yes" and
// empty text are refused. VARIANT_ALPHABOOL switches the output from -1 and 0 to words.
TEST(Variant, BooleansFollowAutomationRules) {
    VariantLeakCheck leaks;
    ExpectCoercions({
        Gives(Bool(true), I2(-1)),
        Gives(Bool(true), I8(-1)),
        Gives(Bool(true), R8(-1.0)),
        Gives(Bool(false), I4(0)),
        Fails(Bool(true), VT_UI1, DISP_E_OVERFLOW),  // -1 has no unsigned form
        Gives(Bool(false), UI4(0)),
        Gives(Bool(true), Cy(-10000)),
        Gives(Bool(true), Dec(0, 1, 0, true)),
        Gives(Bool(true), Str(u"-1")),
        Gives(Bool(false), Str(u"0")),
        Gives(Bool(true), Str(u"True"), VARIANT_ALPHABOOL),
        Gives(Bool(false), Str(u"False"), VARIANT_ALPHABOOL),
        Gives(I4(2), Bool(true)),
        Gives(I4(0), Bool(false)),
        Gives(R8(0.1), Bool(true)),
        Gives(Cy(1), Bool(true)),
        Gives(Dec(0, 0, 5, false), Bool(false)),
        Gives(Date(0.0), Bool(false)),
        Gives(Str(u"true"), Bool(true)),
        Gives(Str(u" FALSE "), Bool(false)),
        Gives(Str(u"0"), Bool(false)),
        Gives(Str(u"-3.5"), Bool(true)),
        Fails(Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH),
        Fails(Str(u""), VT_BOOL, DISP_E_TYPEMISMATCH),
    });
}

// The value is scaled by 10000 and halves go to even: 1.23455 becomes 12345.5 and then 12346,
// while 1.23445 becomes 12344.5 and then 12344. The text rows at the 64-bit limits need all their
// digits, more than a double holds, so text must not pass through one. When formatted, trailing
// zeros are dropped: 15000 is "1.5". To integers, 2.5 gives 2 and 3.5 gives 4.
TEST(Variant, CurrencyIsExact) {
    VariantLeakCheck leaks;
    ExpectCoercions({
        Gives(R8(1.23456), Cy(12346)),
        Gives(R8(0.00005), Cy(0)),  // half of the last place, to even
        Gives(R8(0.00015), Cy(2)),
        Gives(Str(u"1.23455"), Cy(12346)),
        Gives(Str(u"1.23445"), Cy(12344)),
        Gives(Str(u"922337203685477.5807"), Cy(kI64Max)),
        Fails(Str(u"922337203685477.5808"), VT_CY, DISP_E_OVERFLOW),
        Gives(Str(u"-922337203685477.5808"), Cy(kI64Min)),
        Gives(Cy(12345678), Str(u"1234.5678")),
        Gives(Cy(15000), Str(u"1.5")),
        Gives(Cy(-1), Str(u"-0.0001")),
        Gives(Cy(kI64Min), Str(u"-922337203685477.5808")),
        Gives(Cy(25000), I4(2)),
        Gives(Cy(35000), I4(4)),
        Gives(Cy(-25000), I4(-2)),
        Gives(Cy(12345), R8(1.2345)),
        Gives(Cy(12345), Dec(0, 12345, 4, false)),
        Fails(Cy(kI64Max), VT_I4, DISP_E_OVERFLOW),
    });
}

// Text keeps its digits up to 28 places and 96 bits; beyond that, halves go to even, so 5e-29
// becomes 0 and 15e-29 becomes 2e-28. The 29-place row would round to
// 79228162514264337593543950336 at 28 places, which is 2^96 and one too many; at 27 places it is
// 7922816251426433759354395034 and fits. R8(0.1) is expected as 1 with scale 1, not as the long
// expansion of the binary value. A scale of 29 in the source is refused as invalid.
TEST(Variant, DecimalIsExact) {
    VariantLeakCheck leaks;
    // Together with kAllOnes in the low part this is 2^96 - 1, the largest magnitude a DECIMAL
    // holds.
    const ULONG hiMax = 0xFFFFFFFF;
    ExpectCoercions({
        Gives(Str(u"79228162514264337593543950335"), Dec(hiMax, kAllOnes, 0, false)),
        Fails(Str(u"79228162514264337593543950336"), VT_DECIMAL, DISP_E_OVERFLOW),
        Gives(Str(u"-0.0000000000000000000000000001"), Dec(0, 1, 28, true)),
        Gives(Str(u"0.00000000000000000000000000005"), Dec(0, 0, 28, false)),
        Gives(Str(u"0.00000000000000000000000000015"), Dec(0, 2, 28, false)),
        Gives(Str(u"7.9228162514264337593543950335"), Dec(hiMax, kAllOnes, 28, false)),
        // Rounded to 28 places it no longer fits 96 bits: one place fewer, rounded afresh.
        Gives(Str(u"7.92281625142643375935439503355"),
              Dec(0x19999999, 0x999999999999999aULL, 27, false)),
        Gives(Str(u"12345678901234567890.123456789"),
              Dec(0x27e41b32, 0x46bec9b16e398115ULL, 9, false)),
        Gives(Dec(hiMax, kAllOnes, 0, false), Str(u"79228162514264337593543950335")),
        Gives(Dec(hiMax, kAllOnes, 28, true), Str(u"-7.9228162514264337593543950335")),
        Gives(Dec(0x27e41b32, 0x46bec9b16e398115ULL, 9, false),
              Str(u"12345678901234567890.123456789")),
        Gives(Dec(0, 1, 28, true), Str(u"-0.0000000000000000000000000001")),
        Gives(Dec(0, 150, 2, false), Str(u"1.5")),
        Gives(Dec(0, 0, 3, true), Str(u"0")),
        Gives(Dec(0, 25, 1, false), I4(2)),
        Gives(Dec(0, 35, 1, true), I4(-4)),
        Fails(Dec(hiMax, kAllOnes, 0, false), VT_I8, DISP_E_OVERFLOW),
        Gives(Dec(0, 123455, 5, false), Cy(12346)),
        Gives(Dec(0, 25, 1, false), R8(2.5)),
        Gives(I8(kI64Min), Dec(0, 0x8000000000000000ULL, 0, true)),
        Gives(R8(0.1), Dec(0, 1, 1, false)),
        Gives(R8(-0.0), Dec(0, 0, 0, false)),
        Fails(R8(1e29), VT_DECIMAL, DISP_E_OVERFLOW),
        Fails(Dec(0, 1, 29, false), VT_I4, E_INVALIDARG),
    });
}

// Day 0 is 1899-12-30. A value without a time is written as a date alone, and day 0 as a time
// alone. 1.0 - 1e-9 is under a tenth of a millisecond before midnight, so rounding to seconds
// carries it to day 1. Valid days run from -657434 to 2958465; outside them the result is an
// overflow. Parsing accepts a missing seconds field and outer spaces but no impossible dates, no
// hour 24 and no bare number: "45000" is refused although I4(45000) converts.
TEST(Variant, DatesUseOneFixedTextForm) {
    VariantLeakCheck leaks;
    ExpectCoercions({
        Gives(Date(45000.5), Str(u"2023-03-15 12:00:00")),
        Gives(Date(0.0), Str(u"00:00:00")),  // day 0: the time alone
        Gives(Date(0.4375), Str(u"10:30:00")),
        Gives(Date(2.0), Str(u"1900-01-01")),
        Gives(Date(-1.25), Str(u"1899-12-29 06:00:00")),  // fraction counts forward
        Gives(Date(1.0 - 1e-9), Str(u"1899-12-31")),      // rounds to the next midnight
        Gives(Date(2958465.0), Str(u"9999-12-31")),
        Gives(Date(-657434.0), Str(u"0100-01-01")),
        Fails(Date(2958466.0), VT_BSTR, DISP_E_OVERFLOW),
        Gives(Str(u" 2023-03-15 "), Date(45000.0)),
        Gives(Str(u"1899-12-29 06:00:00"), Date(-1.25)),
        Gives(Str(u"2024-02-29 18:00"), Date(45351.75)),
        Gives(Str(u"10:30:00"), Date(0.4375)),
        Gives(Str(u" 6:00 "), Date(0.25)),
        Gives(Str(u"00:00:00"), Date(0.0)),
        Fails(Str(u"24:00"), VT_DATE, DISP_E_TYPEMISMATCH),
        Fails(Str(u"10:30:00 x"), VT_DATE, DISP_E_TYPEMISMATCH),
        Fails(Str(u"10:"), VT_DATE, DISP_E_TYPEMISMATCH),
        Fails(Str(u"2023-02-29"), VT_DATE, DISP_E_TYPEMISMATCH),
        Fails(Str(u"2024-13-01"), VT_DATE, DISP_E_TYPEMISMATCH),
        Fails(Str(u"2024-01-01 24:00:00"), VT_DATE, DISP_E_TYPEMISMATCH),
        Fails(Str(u"2024-01-01x"), VT_DATE, DISP_E_TYPEMISMATCH),
        Fails(Str(u"45000"), VT_DATE, DISP_E_TYPEMISMATCH),
        Gives(I4(45000), Date(45000.0)),
        Fails(I4(3000000), VT_DATE, DISP_E_OVERFLOW),
        Fails(R8(-657435.0), VT_DATE, DISP_E_OVERFLOW),
        Gives(Date(45000.5), R8(45000.5)),
    });
}

TEST(Variant, DateTextRoundTrips) {
    // Includes the edges: noon on the first valid day, 23:59:59 on the last one, about one second
    // past day 0, and a negative date whose fraction counts forward.
    for (double date :
         {45000.0, 45351.75, -1.25, -657434.5, 2958465.999988426, 0.000011574, 0.0, 0.4375}) {
        qx::Variant text;
        ASSERT_EQ(VariantChangeType(text.ptr(), &Date(date).get(), 0, VT_BSTR), S_OK);
        qx::Variant back;
        ASSERT_EQ(VariantChangeType(back.ptr(), &text.get(), 0, VT_DATE), S_OK);
        // The text form holds whole seconds, so a date may come back up to half a second off: 0.5
        // / 86400 of a day, about 0.0000058. The text is printed on failure to show which
        // direction lost the value.
        EXPECT_NEAR(back.get().date, date, 0.5 / 86400) << qx::WideToUtf8(Text(text.get()));
    }
}

// Empty becomes the zero value of the target, an empty string, Null or a null interface pointer,
// but not an error code. Null and error values convert only to their own type here. A target that
// is no plain type (array or by-reference bits, VT_VOID, 99) is reported as DISP_E_BADVARTYPE,
// apart from the mismatch given for known types that do not convert.
TEST(Variant, EmptyNullAndErrorRules) {
    VariantLeakCheck leaks;
    ExpectCoercions({
        Gives(Empty(), I4(0)),
        Gives(Empty(), R8(0.0)),
        Gives(Empty(), Cy(0)),
        Gives(Empty(), Dec(0, 0, 0, false)),
        Gives(Empty(), Date(0.0)),
        Gives(Empty(), Bool(false)),
        Gives(Empty(), Str(u"")),
        Gives(Empty(), qx::Variant::Null()),
        Gives(Empty(), Make(VT_DISPATCH, [](VARIANT& v) { v.pdispVal = nullptr; })),
        Fails(Empty(), VT_ERROR, DISP_E_TYPEMISMATCH),
        Gives(qx::Variant::Null(), qx::Variant::Null()),
        Fails(qx::Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH),
        Fails(qx::Variant::Null(), VT_BSTR, DISP_E_TYPEMISMATCH),
        Fails(qx::Variant::Null(), VT_BOOL, DISP_E_TYPEMISMATCH),
        Fails(qx::Variant::Null(), VT_EMPTY, DISP_E_TYPEMISMATCH),
        Fails(I4(1), VT_NULL, DISP_E_TYPEMISMATCH),
        Gives(Error(DISP_E_PARAMNOTFOUND), Error(DISP_E_PARAMNOTFOUND)),
        Fails(Error(DISP_E_PARAMNOTFOUND), VT_I4, DISP_E_TYPEMISMATCH),
        Fails(Error(DISP_E_PARAMNOTFOUND), VT_BSTR, DISP_E_TYPEMISMATCH),
        Fails(I4(1), VT_ERROR, DISP_E_TYPEMISMATCH),
        Fails(I4(1), VT_ARRAY | VT_I4, DISP_E_BADVARTYPE),
        Fails(I4(1), VT_BYREF | VT_I4, DISP_E_BADVARTYPE),
        Fails(I4(1), VT_VOID, DISP_E_BADVARTYPE),
        Fails(I4(1), 99, DISP_E_BADVARTYPE),
    });
}

TEST(Variant, VariantTargetIsAPlainCopy) {
    VariantLeakCheck leaks;
    qx::Variant src = Str(u"text");
    qx::Variant out;
    ASSERT_EQ(VariantChangeType(out.ptr(), &src.get(), 0, VT_VARIANT), S_OK);
    ASSERT_EQ(out.vt(), VT_BSTR);
    EXPECT_EQ(Text(out.get()), u"text");
    // The copy must have a string of its own: both variants free theirs on destruction, so a
    // shared pointer would be freed twice.
    EXPECT_NE(out.get().bstrVal, src.get().bstrVal);
}

TEST(Variant, BadSourceTypeIsRefused) {
    // A raw VARIANT, because no payload stands behind these tags and no destructor should try to
    // clear them.
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = VT_ARRAY | VT_I4;
    qx::Variant out = I4(5);
    EXPECT_EQ(VariantChangeType(out.ptr(), &bad, 0, VT_BSTR), DISP_E_BADVARTYPE);
    bad.vt = 99;
    EXPECT_EQ(VariantChangeType(out.ptr(), &bad, 0, VT_BSTR), DISP_E_BADVARTYPE);
    // Refusing the source type must come before the destination is touched: it still holds the 5.
    EXPECT_TRUE(Same(out.get(), I4(5).get()));
}

TEST(Variant, ChangeTypeInPlaceAndFailureLeavesDestination) {
    VariantLeakCheck leaks;
    qx::Variant v = Str(u"42");
    // Source and destination are the same variant, so the text must be read before it is freed and
    // replaced by the number. The conversion back to text below works the same way.
    ASSERT_EQ(VariantChangeType(v.ptr(), v.ptr(), 0, VT_I4), S_OK);
    EXPECT_TRUE(Same(v.get(), I4(42).get()));
    ASSERT_EQ(VariantChangeType(v.ptr(), v.ptr(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(Text(v.get()), u"42");

    qx::Variant bad = Str(u"abc");
    EXPECT_EQ(VariantChangeType(bad.ptr(), bad.ptr(), 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Text(bad.get()), u"abc");

    qx::Variant dest = Str(u"keep");
    const BSTR kept = dest.get().bstrVal;
    EXPECT_EQ(VariantChangeType(dest.ptr(), &bad.get(), 0, VT_I4), DISP_E_TYPEMISMATCH);
    // Comparing the pointer, and not just the text, shows that the old string was neither freed
    // nor reallocated. The result has to exist before the destination is cleared.
    EXPECT_EQ(dest.get().bstrVal, kept);
    // The form that also takes a locale must keep the destination on failure as well.
    EXPECT_EQ(VariantChangeTypeEx(dest.ptr(), &I8(kI64Max).get(), 0x0407, 0, VT_I4),
              DISP_E_OVERFLOW);
    EXPECT_EQ(dest.get().bstrVal, kept);
}

TEST(Variant, ChangeTypeReadsThroughReferences) {
    VariantLeakCheck leaks;
    SHORT five = 5;
    // Holds only the address of five, which therefore has to outlive byShort.
    qx::Variant byShort = Make(VT_BYREF | VT_I2, [&](VARIANT& v) { v.piVal = &five; });
    qx::Variant out;
    ASSERT_EQ(VariantChangeType(out.ptr(), &byShort.get(), 0, VT_BSTR), S_OK);
    EXPECT_EQ(Text(out.get()), u"5");

    qx::Variant inner = Str(u"12");
    // Here the reference leads to a whole variant, so the type to convert from is that of inner
    // and not the tag of byVariant.
    qx::Variant byVariant =
        Make(VT_BYREF | VT_VARIANT, [&](VARIANT& v) { v.pvarVal = inner.ptr(); });
    ASSERT_EQ(VariantChangeType(out.ptr(), &byVariant.get(), 0, VT_I4), S_OK);
    EXPECT_TRUE(Same(out.get(), I4(12).get()));
    EXPECT_EQ(Text(inner.get()), u"12");  // the referenced value stays as it was

    // In place over a reference: the reference is replaced, the referenced value kept.
    ASSERT_EQ(VariantChangeType(byShort.ptr(), byShort.ptr(), 0, VT_R8), S_OK);
    EXPECT_TRUE(Same(byShort.get(), R8(5.0).get()));
    EXPECT_EQ(five, 5);
}

// Follows the reference count step by step: VT_DISPATCH and VT_UNKNOWN convert into each other
// through QueryInterface, and conversions to values fail without keeping a reference.
TEST(Variant, InterfacesConvertByQueryInterfaceOnly) {
    CountingDispatch object;
    CountingDispatch plainUnknown(false);
    {
        // A raw VARIANT has no destructor, so borrowing the pointer without a reference does not
        // unbalance the count at the end of the scope.
        VARIANT disp;
        VariantInit(&disp);
        disp.vt = VT_DISPATCH;
        disp.pdispVal = &object;  // borrowed: no reference taken
        qx::Variant out;
        ASSERT_EQ(VariantChangeType(out.ptr(), &disp, 0, VT_UNKNOWN), S_OK);
        EXPECT_EQ(out.get().punkVal, object.unknown());
        // One reference is the test's own and one belongs to out; back adds the third below.
        EXPECT_EQ(object.refs(), 2u);

        qx::Variant back;
        ASSERT_EQ(VariantChangeType(back.ptr(), out.ptr(), 0, VT_DISPATCH), S_OK);
        EXPECT_EQ(back.get().pdispVal, &object);
        EXPECT_EQ(object.refs(), 3u);

        for (VARTYPE vt : {VT_I4, VT_BSTR, VT_BOOL, VT_R8}) {
            // back still holds its interface, so the unchanged count also proves that the failed
            // call did not release it.
            EXPECT_EQ(VariantChangeType(back.ptr(), &disp, 0, vt), DISP_E_TYPEMISMATCH);
            EXPECT_EQ(object.refs(), 3u);
        }

        VARIANT unk;
        VariantInit(&unk);
        unk.vt = VT_UNKNOWN;
        unk.punkVal = plainUnknown.unknown();
        // plainUnknown refuses IID_IDispatch with E_NOINTERFACE, which the caller must see as a
        // type mismatch.
        EXPECT_EQ(VariantChangeType(back.ptr(), &unk, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(plainUnknown.refs(), 1u);
        EXPECT_EQ(back.get().pdispVal, &object);  // failure left it alone

        VARIANT nullDisp = disp;
        nullDisp.pdispVal = nullptr;
        // A null interface converts to a null one of the other type and succeeds; there is no
        // object to query.
        ASSERT_EQ(VariantChangeType(back.ptr(), &nullDisp, 0, VT_UNKNOWN), S_OK);
        EXPECT_EQ(back.get().punkVal, nullptr);
        EXPECT_EQ(object.refs(), 2u);  // the old value was released
    }
    EXPECT_EQ(object.refs(), 1u);
    EXPECT_EQ(plainUnknown.refs(), 1u);
}

// ---- Copy and clear ------------------------------------------------------------------------

TEST(Variant, ClearFreesWhatItOwnsAndRefusesBadTypes) {
    // Taken by hand instead of through VariantLeakCheck because the count is compared at several
    // points within the test.
    const int64_t start = QxBstrLiveCount();
    CountingDispatch object;

    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"owned");
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(QxBstrLiveCount(), start);

    // Provides the reference that the VARIANT below will own; VariantClear gives it back and
    // leaves the test's own.
    object.AddRef();
    v.vt = VT_DISPATCH;
    v.pdispVal = &object;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(object.refs(), 1u);

    BSTR referenced = SysAllocString(u"not ours");
    v.vt = VT_BYREF | VT_BSTR;
    v.pbstrVal = &referenced;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    // Clearing a reference only resets the variant. The string still counts as alive and is freed
    // by the test on the next line.
    EXPECT_EQ(QxBstrLiveCount(), start + 1);
    SysFreeString(referenced);

    for (VARTYPE bad : {VARTYPE(VT_ARRAY | VT_I4), VARTYPE(VT_VARIANT), VARTYPE(99)}) {
        v.vt = bad;
        // A marker in the payload: refusing a bad type must leave both the tag and the data as
        // they were.
        v.lVal = 77;
        EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
        EXPECT_EQ(v.vt, bad);
        EXPECT_EQ(v.lVal, 77);
    }
}

// Reuses one destination for a series of copies, so each step also checks that the previous value
// is released properly. The counts after the scope would show a string or reference that was lost
// on the way.
TEST(Variant, CopyIsDeep) {
    const int64_t start = QxBstrLiveCount();
    CountingDispatch object;
    {
        // The NUL in the middle would cut the copy to one character if it were made by looking for
        // a terminator.
        const OLECHAR withNul[] = {u'a', 0, u'b'};
        qx::Variant src = Str(std::u16string_view(withNul, 3));
        qx::Variant dest;
        ASSERT_EQ(VariantCopy(dest.ptr(), &src.get()), S_OK);
        EXPECT_NE(dest.get().bstrVal, src.get().bstrVal);
        EXPECT_EQ(Text(dest.get()), std::u16string_view(withNul, 3));

        // Three bytes are one and a half characters. A copy measured with SysStringLen would keep
        // two bytes, so the byte length must be carried over.
        qx::Variant odd =
            Make(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocStringByteLen("abc", 3); });
        ASSERT_EQ(VariantCopy(dest.ptr(), &odd.get()), S_OK);
        EXPECT_EQ(SysStringByteLen(dest.get().bstrVal), 3u);
        EXPECT_EQ(std::memcmp(dest.get().bstrVal, "abc", 3), 0);

        // A null BSTR must stay null and not turn into an allocated empty string.
        qx::Variant nullText = Make(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; });
        ASSERT_EQ(VariantCopy(dest.ptr(), &nullText.get()), S_OK);
        EXPECT_EQ(dest.vt(), VT_BSTR);
        EXPECT_EQ(dest.get().bstrVal, nullptr);

        // A string over a string, longer and then shorter than the one it replaces, then
        // numbers over the string and over each other.
        const std::u16string longText(300, u'x');
        qx::Variant longer = Str(longText);
        ASSERT_EQ(VariantCopy(dest.ptr(), &odd.get()), S_OK);
        ASSERT_EQ(VariantCopy(dest.ptr(), &longer.get()), S_OK);
        EXPECT_NE(dest.get().bstrVal, longer.get().bstrVal);
        EXPECT_EQ(Text(dest.get()), longText);
        ASSERT_EQ(VariantCopy(dest.ptr(), &src.get()), S_OK);
        EXPECT_EQ(Text(dest.get()), std::u16string_view(withNul, 3));
        qx::Variant real = Make(VT_R8, [](VARIANT& v) { v.dblVal = 2.5; });
        qx::Variant integer = Make(VT_I4, [](VARIANT& v) { v.lVal = -7; });
        ASSERT_EQ(VariantCopy(dest.ptr(), &real.get()), S_OK);
        EXPECT_EQ(dest.vt(), VT_R8);
        EXPECT_EQ(dest.get().dblVal, 2.5);
        ASSERT_EQ(VariantCopy(dest.ptr(), &integer.get()), S_OK);
        EXPECT_EQ(dest.vt(), VT_I4);
        EXPECT_EQ(dest.get().lVal, -7);

        // The added reference belongs to disp, making two with the test's own; the copy into dest
        // makes three.
        qx::Variant disp = Make(VT_DISPATCH, [&](VARIANT& v) {
            object.AddRef();
            v.pdispVal = &object;
        });
        ASSERT_EQ(VariantCopy(dest.ptr(), &disp.get()), S_OK);
        EXPECT_EQ(object.refs(), 3u);
        ASSERT_EQ(VariantCopy(dest.ptr(), &src.get()), S_OK);  // clears the old value first
        EXPECT_EQ(object.refs(), 2u);

        // Copying a variant onto itself must do nothing. Clearing the destination first would free
        // the very string that is about to be copied.
        const BSTR before = src.get().bstrVal;
        ASSERT_EQ(VariantCopy(src.ptr(), &src.get()), S_OK);
        EXPECT_EQ(src.get().bstrVal, before);
        ASSERT_EQ(VariantCopy(disp.ptr(), &disp.get()), S_OK);
        EXPECT_EQ(object.refs(), 2u);

        VARIANT bad;
        VariantInit(&bad);
        bad.vt = VT_ARRAY | VT_BSTR;
        // A source that cannot be copied is refused before dest is cleared, so its earlier text is
        // still there.
        EXPECT_EQ(VariantCopy(dest.ptr(), &bad), DISP_E_BADVARTYPE);
        EXPECT_EQ(Text(dest.get()), std::u16string_view(withNul, 3));

        LONG number = 9;
        qx::Variant ref = Make(VT_BYREF | VT_I4, [&](VARIANT& v) { v.plVal = &number; });
        ASSERT_EQ(VariantCopy(dest.ptr(), &ref.get()), S_OK);  // a reference stays one
        EXPECT_EQ(dest.vt(), VT_BYREF | VT_I4);
        EXPECT_EQ(dest.get().plVal, &number);
    }
    EXPECT_EQ(object.refs(), 1u);
    EXPECT_EQ(QxBstrLiveCount(), start);
}

// Unlike VariantCopy, which keeps a reference as a reference, VariantCopyInd yields an owned value
// of the type referred to.
TEST(Variant, CopyIndCopiesWhatAReferencePointsTo) {
    const int64_t start = QxBstrLiveCount();
    CountingDispatch object;
    {
        qx::Variant dest;
        LONG number = 9;
        ASSERT_EQ(
            VariantCopyInd(dest.ptr(),
                           &Make(VT_BYREF | VT_I4, [&](VARIANT& v) { v.plVal = &number; }).get()),
            S_OK);
        EXPECT_TRUE(Same(dest.get(), I4(9).get()));

        // Owned by the test and only pointed to by byText, so it must stay alive until the last
        // read through a reference and be freed by hand.
        BSTR text = SysAllocString(u"referenced");
        qx::Variant byText = Make(VT_BYREF | VT_BSTR, [&](VARIANT& v) { v.pbstrVal = &text; });
        ASSERT_EQ(VariantCopyInd(dest.ptr(), &byText.get()), S_OK);
        EXPECT_EQ(dest.vt(), VT_BSTR);
        EXPECT_NE(dest.get().bstrVal, text);
        EXPECT_EQ(Text(dest.get()), u"referenced");

        qx::Variant decimal = Dec(0, 12345, 2, true);
        qx::Variant byDecimal =
            Make(VT_BYREF | VT_DECIMAL, [&](VARIANT& v) { v.pdecVal = &decimal.ptr()->decVal; });
        ASSERT_EQ(VariantCopyInd(dest.ptr(), &byDecimal.get()), S_OK);
        EXPECT_TRUE(Same(dest.get(), decimal.get()));

        // held borrows the object without a reference, so the count of 2 is the test's own plus
        // the one dest has taken.
        IDispatch* held = &object;
        qx::Variant byDisp = Make(VT_BYREF | VT_DISPATCH, [&](VARIANT& v) { v.ppdispVal = &held; });
        ASSERT_EQ(VariantCopyInd(dest.ptr(), &byDisp.get()), S_OK);
        EXPECT_EQ(dest.vt(), VT_DISPATCH);
        EXPECT_EQ(object.refs(), 2u);

        // VT_BYREF|VT_VARIANT: one level, and a reference inside it is read as well.
        qx::Variant inner = Str(u"inner");
        qx::Variant byVariant =
            Make(VT_BYREF | VT_VARIANT, [&](VARIANT& v) { v.pvarVal = inner.ptr(); });
        ASSERT_EQ(VariantCopyInd(dest.ptr(), &byVariant.get()), S_OK);
        // The string has replaced the interface in dest, and its reference must have been
        // released.
        EXPECT_EQ(object.refs(), 1u);
        EXPECT_EQ(Text(dest.get()), u"inner");
        EXPECT_NE(dest.get().bstrVal, inner.get().bstrVal);

        qx::Variant nested = byText;  // VariantCopy keeps the reference
        qx::Variant byNested =
            Make(VT_BYREF | VT_VARIANT, [&](VARIANT& v) { v.pvarVal = nested.ptr(); });
        ASSERT_EQ(VariantCopyInd(dest.ptr(), &byNested.get()), S_OK);
        EXPECT_EQ(Text(dest.get()), u"referenced");

        // Two levels of VT_BYREF | VT_VARIANT: twice refers to byVariant, which itself refers to a
        // variant. This is refused with dest left unchanged, unlike the nested case above, where
        // the inner reference leads to a string.
        qx::Variant twice =
            Make(VT_BYREF | VT_VARIANT, [&](VARIANT& v) { v.pvarVal = byVariant.ptr(); });
        EXPECT_EQ(VariantCopyInd(dest.ptr(), &twice.get()), E_INVALIDARG);
        EXPECT_EQ(Text(dest.get()), u"referenced");

        // In place: the reference gives way to its value.
        ASSERT_EQ(VariantCopyInd(byText.ptr(), byText.ptr()), S_OK);
        EXPECT_EQ(byText.vt(), VT_BSTR);
        // byText now owns a copy of its own, so the test can free text below without affecting it.
        EXPECT_NE(byText.get().bstrVal, text);
        SysFreeString(text);
    }
    EXPECT_EQ(object.refs(), 1u);
    EXPECT_EQ(QxBstrLiveCount(), start);
}

TEST(Variant, WrapperCopiesDeepAndMovesWithoutCopying) {
    const int64_t start = QxBstrLiveCount();
    CountingDispatch object;
    {
        qx::Variant a = Str(u"hi");
        // Following this pointer through the test tells a move from a copy: a move passes on the
        // same string, a copy allocates another.
        const BSTR original = a.get().bstrVal;
        qx::Variant b(a);
        EXPECT_NE(b.get().bstrVal, original);
        EXPECT_EQ(Text(b.get()), u"hi");

        qx::Variant c(std::move(a));
        EXPECT_EQ(c.get().bstrVal, original);
        EXPECT_EQ(a.vt(), VT_EMPTY);

        b = c;
        EXPECT_NE(b.get().bstrVal, original);
        const qx::Variant& self = b;
        b = self;  // self-assignment keeps the value
        EXPECT_EQ(Text(b.get()), u"hi");

        qx::Variant d = I4(3);
        d = std::move(c);
        EXPECT_EQ(d.get().bstrVal, original);
        // Two strings are left: the original, now in d, and the copy in b. The moved-from a and c
        // hold none.
        EXPECT_EQ(QxBstrLiveCount(), start + 2);

        qx::Variant disp = Make(VT_DISPATCH, [&](VARIANT& v) {
            object.AddRef();
            v.pdispVal = &object;
        });
        qx::Variant dispCopy = disp;
        EXPECT_EQ(object.refs(), 3u);

        // Detach gives up ownership without freeing. Until Attach below, raw is the only holder of
        // the string and nothing would free it automatically.
        VARIANT raw = d.Detach();
        EXPECT_EQ(d.vt(), VT_EMPTY);
        EXPECT_EQ(raw.bstrVal, original);
        dispCopy.Attach(raw);  // releases the dispatch it held, owns the string
        EXPECT_EQ(object.refs(), 2u);
        EXPECT_EQ(dispCopy.get().bstrVal, original);

        // Out clears the variant before handing out its address, so a callee may overwrite it
        // without leaking the old value. The string from d is freed here, and only the one in b
        // remains.
        VARIANT* slot = dispCopy.Out();
        EXPECT_EQ(slot->vt, VT_EMPTY);
        EXPECT_EQ(QxBstrLiveCount(), start + 1);
    }
    EXPECT_EQ(object.refs(), 1u);
    EXPECT_EQ(QxBstrLiveCount(), start);
}

// ---- ComPtr and ComError -------------------------------------------------------------------

TEST(ComPtr, CountsReferences) {
    CountingDispatch object;
    {
        // Building from a raw pointer adds a reference and does not take over the caller's, hence
        // the count of 2.
        qx::ComPtr<IDispatch> p(&object);
        EXPECT_EQ(object.refs(), 2u);
        EXPECT_TRUE(p);
        EXPECT_EQ(p.get(), &object);

        qx::ComPtr<IDispatch> copy = p;
        EXPECT_EQ(object.refs(), 3u);
        // The reference changes hands, so the count stays at 3 and the source becomes null.
        qx::ComPtr<IDispatch> moved = std::move(copy);
        EXPECT_EQ(object.refs(), 3u);
        EXPECT_FALSE(copy);

        moved = p;  // same object: one reference taken, one given back
        EXPECT_EQ(object.refs(), 3u);
        const qx::ComPtr<IDispatch>& self = moved;
        moved = self;
        EXPECT_EQ(object.refs(), 3u);
        moved = nullptr;
        EXPECT_EQ(object.refs(), 2u);

        // Conversion to a base interface is a copy and counts as one more reference.
        qx::ComPtr<IUnknown> upcast = p;
        EXPECT_EQ(upcast.get(), object.unknown());
        EXPECT_EQ(object.refs(), 3u);
    }
    EXPECT_EQ(object.refs(), 1u);
}

TEST(ComPtr, AttachDetachAndOutDoNotCount) {
    CountingDispatch object;
    qx::ComPtr<IDispatch> p;
    object.AddRef();  // as a callee would for an [out] result
    p.Attach(&object);
    // Attach takes over the reference added above; one that counted as well would show 3 here.
    EXPECT_EQ(object.refs(), 2u);

    IDispatch* raw = p.Detach();
    EXPECT_FALSE(p);
    EXPECT_EQ(object.refs(), 2u);
    p.Attach(raw);

    // Out releases what p holds and nulls it, so the slot can receive a new pointer. The next
    // lines play the callee, which stores a pointer together with a reference for p to own.
    IDispatch** slot = p.Out();
    EXPECT_EQ(object.refs(), 1u);
    EXPECT_EQ(*slot, nullptr);
    object.AddRef();
    *slot = &object;
    EXPECT_EQ(p.get(), &object);
    p.Reset();
    EXPECT_EQ(object.refs(), 1u);
}

TEST(ComPtr, AsQueriesTheInterface) {
    CountingDispatch object;
    CountingDispatch plainUnknown(false);
    {
        qx::ComPtr<IDispatch> p(&object);
        qx::ComPtr<IUnknown> unk = p.As<IUnknown>(IID_IUnknown);
        ASSERT_TRUE(unk);
        EXPECT_EQ(unk.get(), object.unknown());
        // The test, p and unk hold one each. The reference taken by QueryInterface passes to the
        // result and is not added a second time.
        EXPECT_EQ(object.refs(), 3u);

        qx::ComPtr<IUnknown> other(plainUnknown.unknown());
        // A refused query gives an empty pointer instead of an exception, and the count stays at
        // the test's own reference plus the one in other.
        EXPECT_FALSE(other.As<IDispatch>(IID_IDispatch));
        EXPECT_EQ(plainUnknown.refs(), 2u);
        // An empty pointer must answer with an empty result, since there is no object to call
        // QueryInterface on.
        EXPECT_FALSE(qx::ComPtr<IUnknown>().As<IDispatch>(IID_IDispatch));
    }
    EXPECT_EQ(object.refs(), 1u);
    EXPECT_EQ(plainUnknown.refs(), 1u);
}

TEST(ComPtr, ThrowIfFailedCarriesTheFailure) {
    EXPECT_NO_THROW(qx::ThrowIfFailed(S_OK));
    // S_FALSE is a success code other than S_OK, so the check must look for failure and not for a
    // difference from S_OK.
    EXPECT_NO_THROW(qx::ThrowIfFailed(S_FALSE, u"not a failure"));
    try {
        qx::ThrowIfFailed(DISP_E_TYPEMISMATCH, u"类型不匹配");
        FAIL() << "no exception";
    } catch (const qx::ComError& e) {
        EXPECT_EQ(e.hr(), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(e.description(), u"类型不匹配");
        // what() is narrow text: the description as UTF-8 followed by the code in hexadecimal.
        EXPECT_EQ(std::string(e.what()), qx::WideToUtf8(u"类型不匹配") + " (HRESULT 0x80020005)");
    }
    try {
        qx::ThrowIfFailed(E_FAIL);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        // Without a description the code stands alone, with no brackets. Catching by
        // std::exception shows that general handlers receive the same message.
        EXPECT_STREQ(e.what(), "HRESULT 0x80004005");
    }
}

}  // namespace
