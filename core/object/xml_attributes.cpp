/*
 * Reads and writes single attributes of an XML element through its attribute map. The number
 * readers share one path: the text is fetched, DecimalValue turns it into 64 bits, and the
 * converter each reader passes in narrows it. A missing attribute leaves the caller's variable
 * alone, so a default set beforehand survives, while an attribute with empty text reads as 0.
 */
#include "core/object/xml_attributes.h"

#include <limits>

#include "platform/com/com_ptr.h"

namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The decimal value of the attribute's text into *value when the attribute is there.
template <class Number>
HRESULT GetNumber(IXMLDOMNamedNodeMap* map, const OLECHAR* name, Number* value,
                  Number (*convert)(int64_t)) {
    qx::Bstr text;
    const HRESULT hr = XmlGetAttr(map, name, text.Out());
    if (!text.is_null()) *value = convert(DecimalValue(text.view()));
    return hr;
}

int32_t Clamped32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

int64_t DecimalValue(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // Counted towards the negative bound, which is one further than the positive.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i] - u'0';
        // Tested before multiplying, as signed overflow is undefined. The division rounds towards
        // zero: at value -922337203685477580 a digit 8 still fits and gives the minimum exactly,
        // while for a 9 the bound becomes -922337203685477579 and the result stops at the minimum.
        if (value < (kMin + digit) / 10) {
            value = kMin;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    // Negating the minimum would overflow, so a positive text of 9223372036854775808 or more gives
    // 9223372036854775807.
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

HRESULT XmlGetAttr(IXMLDOMNamedNodeMap* map, const OLECHAR* name, BSTR* value) {
    if (map == nullptr) return E_POINTER;
    qx::Bstr attributeName(name);
    qx::ComPtr<IXMLDOMNode> attribute;
    const HRESULT hr = map->getNamedItem(attributeName.get(), attribute.Out());
    // MSXML answers S_FALSE for a name that is not in the map, which is a success code, so
    // SUCCEEDED on the result does not prove that a text came back.
    if (hr != S_OK || !attribute) return hr;
    BSTR text = nullptr;
    const HRESULT read = attribute->get_text(&text);
    // The old *value is not freed, so it must own no string on entry.
    if (SUCCEEDED(read)) *value = text ? text : SysAllocString(u"");
    return read;
}

HRESULT XmlGetAttrShort(IXMLDOMNamedNodeMap* map, const OLECHAR* name, SHORT* value) {
    // Cut, not clamped, at 16 bits: 70000 gives 4464, while 3000000000 is first held at 2147483647
    // and then gives -1.
    return GetNumber<SHORT>(map, name, value,
                            [](int64_t v) { return static_cast<SHORT>(Clamped32(v)); });
}

HRESULT XmlGetAttrInt(IXMLDOMNamedNodeMap* map, const OLECHAR* name, INT* value) {
    return GetNumber<INT>(map, name, value, [](int64_t v) { return Clamped32(v); });
}

HRESULT XmlGetAttrLong(IXMLDOMNamedNodeMap* map, const OLECHAR* name, LONG* value) {
    return GetNumber<LONG>(map, name, value, [](int64_t v) { return Clamped32(v); });
}

HRESULT XmlGetAttrInt64(IXMLDOMNamedNodeMap* map, const OLECHAR* name, int64_t* value) {
    return GetNumber<int64_t>(map, name, value, [](int64_t v) { return v; });
}

HRESULT XmlSetAttr(IXMLDOMDocument* document, IXMLDOMNamedNodeMap* map, const OLECHAR* name,
                   const VARIANT& value) {
    if (document == nullptr || map == nullptr) return E_POINTER;
    qx::Bstr attributeName(name);
    qx::ComPtr<IXMLDOMAttribute> attribute;
    HRESULT hr = document->createAttribute(attributeName.get(), attribute.Out());
    if (FAILED(hr) || !attribute) return FAILED(hr) ? hr : E_FAIL;
    hr = attribute->put_value(value);
    if (FAILED(hr)) return hr;
    qx::ComPtr<IXMLDOMNode> replaced;
    return map->setNamedItem(attribute.get(), replaced.Out());
}
