/*
 * A null pointer reads as empty text in both directions, so optional libxml2 fields can be passed
 * straight in. TextOfValue reads the VARIANT a caller sets, keeping embedded nulls by using the
 * BSTR's stored length. GiveText allocates the outgoing string and lets its caller choose the
 * success code.
 */
#include "platform/msxml/dom_text.h"

#include "platform/codepage/codepage.h"

namespace qx::msxml {

std::string Utf8Of(std::u16string_view text) {
    return WideToUtf8(text);
}

std::string Utf8Of(const OLECHAR* text) {
    return WideToUtf8(std::u16string_view(text ? text : u""));
}

std::u16string WideOf(const xmlChar* text) {
    return text ? Utf8ToWide(reinterpret_cast<const char*>(text)) : std::u16string();
}

std::u16string QualifiedName(xmlNodePtr node) {
    std::u16string name = WideOf(node->name);
    if (node->ns != nullptr && node->ns->prefix != nullptr)
        name = WideOf(node->ns->prefix) + u":" + name;
    return name;
}

bool IsValidName(const std::string& utf8) {
    // The validator returns 0 for a valid name; its second argument, 0, refuses surrounding
    // blanks.
    return !utf8.empty() && xmlValidateQName(XmlChars(utf8), 0) == 0;
}

HRESULT TextOfValue(const VARIANT& value, std::u16string* text) {
    if (value.vt == VT_BSTR) {
        *text = value.bstrVal ? std::u16string(value.bstrVal, SysStringLen(value.bstrVal)) : u"";
        return S_OK;
    }
    // Converts into a separate variant, so the caller's value stays unchanged.
    qx::Variant converted;
    const HRESULT hr = VariantChangeType(converted.ptr(), &value, 0, VT_BSTR);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    const BSTR s = converted.get().bstrVal;
    *text = s ? std::u16string(s, SysStringLen(s)) : u"";
    return S_OK;
}

HRESULT GiveText(BSTR* out, std::u16string_view text, HRESULT result) {
    if (out == nullptr) return E_INVALIDARG;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? result : E_OUTOFMEMORY;
}

}  // namespace qx::msxml
