// GUIDs with the Windows layout: 16 bytes, Data1-Data3 in the machine's (little-endian) order,
// Data4 as bytes. A plain C struct, so it crosses interfaces as it does for any C client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/win32/types.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16 && offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 &&
              offsetof(GUID, Data4) == 8);
static_assert(std::is_trivial_v<GUID> && std::is_standard_layout_v<GUID>);

using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
constexpr bool IsEqualIID(REFIID a, REFIID b) {
    return IsEqualGUID(a, b);
}
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return IsEqualGUID(a, b);
}
constexpr bool operator==(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b);
}
constexpr bool operator!=(REFGUID a, REFGUID b) {
    return !IsEqualGUID(a, b);
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits in either case. A null text gives
// GUID_NULL; a malformed one CO_E_CLASSSTRING (ProgIDs are not looked up yet).
QXAPI HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// As CLSIDFromString; a malformed text gives E_INVALIDARG.
QXAPI HRESULT IIDFromString(LPCOLESTR text, LPIID iid);
// Writes the upper-case braced form and returns 39 (the NUL counted), or 0 if cchMax < 39.
QXAPI int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax);

namespace qx {

namespace guid_detail {
constexpr int HexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The braced form exactly (38 characters), for narrow and UTF-16 text alike.
template <class Char>
constexpr bool ParseBraced(const Char* s, size_t n, GUID* out) {
    constexpr std::string_view kShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (n != kShape.size()) return false;
    uint8_t bytes[16] = {};
    size_t nibble = 0;
    for (size_t i = 0; i < n; ++i) {
        const char32_t c = static_cast<char32_t>(s[i]);
        if (kShape[i] != 'X') {
            if (c != static_cast<char32_t>(kShape[i])) return false;
            continue;
        }
        const int v = HexDigit(c);
        if (v < 0) return false;
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] << 4 | v);
        ++nibble;
    }
    GUID g{};
    g.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
              static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    *out = g;
    return true;
}

// Not constexpr on purpose: reaching it during constant evaluation stops the compile.
inline void MalformedGuidLiteral() {}
}  // namespace guid_detail

// A GUID constant written as its registry text, checked at compile time:
//   constexpr CLSID CLSID_Thing = qx::GuidLiteral("{D6031C42-FF31-49A0-9B3F-89D504D523EC}");
consteval GUID GuidLiteral(std::string_view text) {
    GUID g{};
    if (!guid_detail::ParseBraced(text.data(), text.size(), &g))
        guid_detail::MalformedGuidLiteral();
    return g;
}

// Upper-case braced form, as StringFromGUID2 writes it.
QX_EXPORT std::string GuidToString(const GUID& guid);
// The braced form only; *out is left alone on failure.
QX_EXPORT bool ParseGuid(std::string_view text, GUID* out);

}  // namespace qx
