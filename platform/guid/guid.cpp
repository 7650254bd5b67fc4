/*
 * Converts GUIDs to and from their braced text, for the Win32-style calls on UTF-16 text and for
 * the qx helpers on narrow text. Parsing goes through ParseBraced in the header, and formatting
 * through one template that writes exactly 38 characters and no terminator. The two families
 * differ on failure: the Win32-style parsers clear the output, while ParseGuid leaves it
 * untouched.
 */
#include "platform/guid/guid.h"

#include "platform/win32/hresult.h"

namespace {

// 32 hex digits, 4 hyphens and 2 braces.
constexpr size_t kBracedLength = 38;

// Length of a NUL-terminated text, looking no further than limit + 1 characters.
size_t BoundedLength(const OLECHAR* s, size_t limit) {
    // Stops at 39 for longer text, which is enough for ParseBraced to reject it by length without
    // scanning the rest.
    size_t n = 0;
    while (n <= limit && s[n] != 0)
        ++n;
    return n;
}

HRESULT ParseOleText(LPCOLESTR text, GUID* out, HRESULT malformed) {
    if (out == nullptr) return E_INVALIDARG;
    if (text == nullptr) {
        *out = GUID_NULL;
        return S_OK;
    }
    GUID parsed{};
    if (!qx::guid_detail::ParseBraced(text, BoundedLength(text, kBracedLength), &parsed)) {
        *out = GUID_NULL;
        return malformed;
    }
    *out = parsed;
    return S_OK;
}

// Writes the 38 characters of the braced form.
template <class Char>
void FormatBraced(const GUID& g, Char* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Most significant byte first, whatever the machine's order: Data1 0xD6031C42 becomes D6 03 1C
    // 42 and prints in that order.
    uint8_t bytes[16] = {
        static_cast<uint8_t>(g.Data1 >> 24), static_cast<uint8_t>(g.Data1 >> 16),
        static_cast<uint8_t>(g.Data1 >> 8),  static_cast<uint8_t>(g.Data1),
        static_cast<uint8_t>(g.Data2 >> 8),  static_cast<uint8_t>(g.Data2),
        static_cast<uint8_t>(g.Data3 >> 8),  static_cast<uint8_t>(g.Data3),
    };
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = g.Data4[i];
    size_t pos = 0;
    out[pos++] = '{';
    for (int i = 0; i < 16; ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out[pos++] = '-';
        out[pos++] = static_cast<Char>(kHex[bytes[i] >> 4]);
        out[pos++] = static_cast<Char>(kHex[bytes[i] & 0xF]);
    }
    out[pos] = '}';
}

}  // namespace

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    return ParseOleText(text, clsid, CO_E_CLASSSTRING);
}

HRESULT IIDFromString(LPCOLESTR text, LPIID iid) {
    return ParseOleText(text, iid, E_INVALIDARG);
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax) {
    // The buffer must hold the terminator too; a smaller one is left unwritten.
    if (text == nullptr || cchMax < static_cast<int>(kBracedLength + 1)) return 0;
    FormatBraced(guid, text);
    text[kBracedLength] = 0;
    return static_cast<int>(kBracedLength + 1);
}

namespace qx {

std::string GuidToString(const GUID& guid) {
    std::string text(kBracedLength, '\0');
    FormatBraced(guid, text.data());
    return text;
}

bool ParseGuid(std::string_view text, GUID* out) {
    GUID parsed{};
    if (out == nullptr || !guid_detail::ParseBraced(text.data(), text.size(), &parsed))
        return false;
    *out = parsed;
    return true;
}

}  // namespace qx
