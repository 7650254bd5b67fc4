// Automation values: VARIANT with the 64-bit Windows layout (24 bytes), its value types and
// the Variant* calls. VARIANT is a plain C struct; qx::Variant is its owning wrapper.
#pragma once

#include <type_traits>

#include "platform/bstr/bstr.h"
#include "platform/com/unknown.h"
#include "platform/win32/types.h"

using FLOAT = float;
using DOUBLE = double;
using DATE = double;  // days since 1899-12-30, fraction = time of day

union CY {
    struct {
        ULONG Lo;
        LONG Hi;
    };
    LONGLONG int64;  // value * 10000
};

struct DECIMAL {
    USHORT wReserved;
    union {
        struct {
            BYTE scale;  // 0-28
            BYTE sign;   // 0 or DECIMAL_NEG
        };
        USHORT signscale;
    };
    ULONG Hi32;
    union {
        struct {
            ULONG Lo32;
            ULONG Mid32;
        };
        ULONGLONG Lo64;
    };
};
inline constexpr BYTE DECIMAL_NEG = 0x80;

struct SAFEARRAY;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                FLOAT* pfltVal;
                DOUBLE* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                void* byref;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                DECIMAL* pdecVal;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
                struct {
                    void* pvRecord;
                    void* pRecInfo;
                };
            };
        };
        DECIMAL decVal;
    };
};
using LPVARIANT = VARIANT*;
static_assert(sizeof(VARIANT) == 24 && std::is_trivially_copyable_v<VARIANT> &&
              std::is_standard_layout_v<VARIANT>);
static_assert(sizeof(DECIMAL) == 16 && sizeof(CY) == 8);

inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;

QXAPI void VariantInit(VARIANT* v);
// Frees what v owns (a BSTR, a reference on an interface) and leaves it VT_EMPTY.
QXAPI HRESULT VariantClear(VARIANT* v);
QXAPI HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, with a by-reference source copied as the value it refers to.
QXAPI HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Coerces src to vt into dest (dest may equal src), as OLE Automation coerces: numbers
// through range checks (DISP_E_OVERFLOW), text through parsing (DISP_E_TYPEMISMATCH), VT_NULL
// only to itself, booleans as -1/0.
QXAPI HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
QXAPI HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags,
                                  VARTYPE vt);

inline constexpr ULONG VAR_CALENDAR_HIJRI = 0x08;
inline constexpr ULONG VAR_FORMAT_NOSUBSTITUTE = 0x20;

// The value as text in its general form (a null or empty format): see README.md for the text
// of each type. A non-empty format string is not served (E_INVALIDARG); iFirstDay 0-7 and
// iFirstWeek 0-3 are checked, then play no part. *pbstrOut is null on failure.
QXAPI HRESULT VarFormat(LPVARIANT pvarIn, LPOLESTR pstrFormat, int iFirstDay, int iFirstWeek,
                        ULONG dwFlags, BSTR* pbstrOut);

namespace qx {
// Owns one VARIANT: cleared at the end of its scope, copied with VariantCopy.
class Variant {
  public:
    Variant() { VariantInit(&v_); }
    explicit Variant(const VARIANT& other) {
        VariantInit(&v_);
        VariantCopy(&v_, &other);
    }
    Variant(const Variant& other) : Variant(other.v_) {}
    Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
    Variant& operator=(const Variant& other) {
        if (this != &other) VariantCopy(&v_, &other.v_);
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept {
        std::swap(v_, other.v_);
        return *this;
    }
    ~Variant() { VariantClear(&v_); }

    static Variant Int(LONG value) {
        Variant v;
        v.v_.vt = VT_I4;
        v.v_.lVal = value;
        return v;
    }
    static Variant Short(SHORT value) {
        Variant v;
        v.v_.vt = VT_I2;
        v.v_.iVal = value;
        return v;
    }
    static Variant Double(DOUBLE value) {
        Variant v;
        v.v_.vt = VT_R8;
        v.v_.dblVal = value;
        return v;
    }
    static Variant Bool(bool value) {
        Variant v;
        v.v_.vt = VT_BOOL;
        v.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }
    // Takes a copy of the text; a null text gives a VT_BSTR holding null.
    static Variant String(const OLECHAR* text) {
        Variant v;
        v.v_.vt = VT_BSTR;
        v.v_.bstrVal = SysAllocString(text);
        return v;
    }
    static Variant String(std::u16string_view text) {
        Variant v;
        v.v_.vt = VT_BSTR;
        v.v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return v;
    }
    static Variant Null() {
        Variant v;
        v.v_.vt = VT_NULL;
        return v;
    }

    VARTYPE vt() const { return v_.vt; }
    const VARIANT& get() const { return v_; }
    VARIANT* ptr() { return &v_; }
    // Clears and hands out the slot for an [out] argument.
    VARIANT* Out() {
        VariantClear(&v_);
        return &v_;
    }
    VARIANT Detach() {
        VARIANT out = v_;
        VariantInit(&v_);
        return out;
    }
    void Attach(const VARIANT& owned) {
        VariantClear(&v_);
        v_ = owned;
    }

  private:
    VARIANT v_;
};
}  // namespace qx
