// VarFormat in its general form: the text a value shows when no format string is given.
#include "platform/variant/variant.h"

#include <string>

namespace {

// Clears the VARIANT it guards at the end of the scope.
struct ClearedAtEnd {
    VARIANT* v;
    ~ClearedAtEnd() { VariantClear(v); }
};

HRESULT AllocText(std::u16string_view text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT ConvertedText(const VARIANT& value, BSTR* out) {
    VARIANT text;
    VariantInit(&text);
    const HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    *out = text.bstrVal;  // ownership passes to the caller
    return S_OK;
}

}  // namespace

HRESULT VarFormat(LPVARIANT pvarIn, LPOLESTR pstrFormat, int iFirstDay, int iFirstWeek,
                  ULONG dwFlags, BSTR* pbstrOut) {
    if (pbstrOut == nullptr) return E_INVALIDARG;
    *pbstrOut = nullptr;
    if (pvarIn == nullptr || iFirstDay < 0 || iFirstDay > 7 || iFirstWeek < 0 || iFirstWeek > 3 ||
        (dwFlags & ~(VAR_CALENDAR_HIJRI | VAR_FORMAT_NOSUBSTITUTE)) != 0)
        return E_INVALIDARG;
    if (pstrFormat != nullptr && pstrFormat[0] != 0) return E_INVALIDARG;

    VARIANT value;
    VariantInit(&value);
    const ClearedAtEnd clear{&value};
    if (const HRESULT hr = VariantCopyInd(&value, pvarIn); FAILED(hr)) return hr;

    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return AllocText(u"", pbstrOut);
        case VT_BOOL:
            return AllocText(value.boolVal != 0 ? u"True" : u"False", pbstrOut);
        case VT_DATE:  // one text with VariantChangeType: the general date form
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DECIMAL:
        case VT_BSTR:
            return ConvertedText(value, pbstrOut);
        default:
            return DISP_E_TYPEMISMATCH;
    }
}
