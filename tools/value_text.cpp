// Values as the host tool shows them.
#include "tools/value_text.h"

#include "platform/bstr/bstr.h"
#include "platform/codepage/codepage.h"
#include "platform/variant/safearray.h"

// Turns a VARIANT into one line of UTF-8 text and measures how many terminal columns such text
// takes. CellText picks the form by the type tag, and values with no form of their own are first
// converted to a string by VariantChangeType. Text becomes UTF-8 before EscapeText sees it, so the
// escaping can go byte by byte: the bytes of a multi-byte sequence are 0x80 or above and pass
// unchanged.
std::string EscapeText(std::string_view utf8) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                // Tested on the unsigned copy: where char is signed, a UTF-8 byte such as 0xC3 is
                // negative and would pass for a control character.
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\x";
                    out += kDigits[byte >> 4];
                    out += kDigits[byte & 15];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

namespace {

std::u16string_view BstrView(BSTR text) {
    // The length comes from the BSTR, so embedded NULs are kept; a null one has length 0.
    return {text != nullptr ? text : u"", SysStringLen(text)};
}

std::string Hex(const SAFEARRAY& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto* data = static_cast<const unsigned char*>(bytes.pvData);
    std::string hex = "0x";
    // CellText lets only one-dimensional arrays through, so the first bound counts all the bytes.
    for (ULONG i = 0; i < bytes.rgsabound[0].cElements; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 15];
    }
    return hex;
}

}  // namespace

std::string CellText(const VARIANT& value, CellRules rules) {
    if (value.vt == VT_EMPTY) return "";
    if (value.vt == VT_NULL) return std::string(kNullText);
    if (value.vt == VT_BSTR) {
        // Without the rule a null string goes on and shows as empty text.
        if (value.bstrVal == nullptr && rules.nullStringIsNull) return std::string(kNullText);
        return EscapeText(qx::WideToUtf8(BstrView(value.bstrVal)));
    }
    if (value.vt == (VT_ARRAY | VT_UI1) && value.parray != nullptr && value.parray->cDims == 1)
        return Hex(*value.parray);
    qx::Variant text;
    if (FAILED(VariantChangeType(text.ptr(), &value, 0, VT_BSTR)))
        return "(a value of type " + std::to_string(value.vt) + " that has no text)";
    return EscapeText(qx::WideToUtf8(BstrView(text.get().bstrVal)));
}

size_t DisplayWidth(std::string_view utf8) {
    size_t width = 0;
    for (const char16_t c : qx::Utf8ToWide(utf8)) {
        if ((c & 0xFC00) == 0xDC00) continue;  // second half of a pair
        // U+4E2D lies between 0x2E80 and 0xA4CF and counts 2, so with an "a" before it the width
        // is 3.
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}
