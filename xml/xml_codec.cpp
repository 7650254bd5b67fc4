// Encoding names and conversions: the charset table's lookup, and conversions by the pair of
// code pages, the UTF-32 ones by the document's own coders, the rest by MultiByteToWideChar
// and WideCharToMultiByte.
#include "xml/xml_codec.h"

#include <cstring>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/win32/errors.h"
#include "xml/charset_table.h"
#include "xml/xml_doc.h"

namespace {

// The pages whose WideCharToMultiByte takes no "default character used" flag: Windows fails
// the whole call when one is given.
bool TakesNoLostFlag(int32_t page) {
    // 0 stands for the ANSI code page, which can itself be one of the listed pages, such as 65001.
    if (page == 0) page = static_cast<int32_t>(GetACP());
    switch (page) {
        case 50220:
        case 50221:
        case 50222:
        case 50225:
        case 50227:
        case 50229:
        case 52936:
        case 54936:
        case 65000:
        case 65001:
            return true;
        default:
            return page >= 57002 && page <= 57011;
    }
}

int32_t FromWide(int32_t page, const OLECHAR* units, int32_t n, char* out, int32_t capacity,
                 int32_t& lost) {
    BOOL usedDefault = FALSE;
    // Without an output buffer the size passed is 0, and the call only counts the bytes needed.
    const int written = WideCharToMultiByte(static_cast<UINT>(page), 0, units, n, out,
                                            out != nullptr ? capacity : 0, nullptr,
                                            TakesNoLostFlag(page) ? nullptr : &usedDefault);
    // For the pages that take no flag this stays 0, whatever was replaced.
    lost = usedDefault ? 1 : 0;
    return written;
}

}  // namespace

// Gives 0 for a missing name, kUtf32 for one that begins with "UTF-32" in capitals, the page from
// the table for a listed one, and -1 for the rest. The table is searched in lower case.
int32_t XmlCodec::CodePageOf(const char* name) {
    if (name == nullptr || *name == 0) return 0;
    if (std::strncmp(name, "UTF-32", 6) == 0) return kUtf32;
    const size_t n = std::strlen(name);
    // Leaves room for the NUL in the buffer; the two length digits of a table entry cannot express
    // more than 99 either.
    if (n >= 100) return -1;
    char lower[100];
    // Runs to n inclusive, so the terminating NUL is copied for NameHash.
    for (size_t i = 0; i <= n; ++i)
        lower[i] = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
    for (const char* entry = kXmlCharsetBuckets[XmlDoc::NameHash(lower, kXmlCharsetBucketCount)];
         *entry != 0;) {
        // An entry is two digits of name length, five digits of page and the name, with the next
        // entry right behind it. One reading 0565001utf-8 has length 5, page 65001 and its name at
        // offset 7, and the next begins at 12.
        const auto length = static_cast<size_t>((entry[0] - '0') * 10 + (entry[1] - '0'));
        if (length == n && std::memcmp(entry + 7, lower, n) == 0) {
            int32_t page = 0;
            for (int k = 2; k < 7; ++k)
                page = page * 10 + (entry[k] - '0');
            return page;
        }
        entry += 7 + length;
    }
    return -1;
}

// False for an unknown name, and also when both names lead to the same page and there is nothing
// to convert. Missing names count as the ANSI code page, so that is resolved before comparing.
bool XmlCodec::CanConvert(const char* a, const char* b) {
    int32_t pa = CodePageOf(a), pb = CodePageOf(b);
    if (pa < 0 || pb < 0) return false;
    if (pa == 0) pa = static_cast<int32_t>(GetACP());
    if (pb == 0) pb = static_cast<int32_t>(GetACP());
    return pa != pb;
}

// Called with a null out it only measures. On entry c.count is the capacity, on return the length
// of the result, in units of the target: bytes, UTF-16 units or UTF-32 values. A caller that
// measures first can therefore allocate from c.count and call again.
int32_t XmlCodec::Convert(XmlConverter& c, void* out) {
    int32_t t = CodePageOf(c.to.c_str());
    int32_t s = CodePageOf(c.from.c_str());
    if (t < 0) t = 0;  // unknown names stand for the ANSI code page
    if (s < 0) s = 0;
    c.lost = 0;
    const int32_t capacity = out != nullptr ? c.count : 0;
    int32_t result = 0;
    if (s == kUtf32) {
        const auto* units = static_cast<const uint32_t*>(c.source);
        // The target is part of the condition: for another page than these two nothing is
        // converted, the result stays 0 and the error is set after the loop.
        for (int32_t k = 0; k < c.sourceLength && (t == kUtf8 || t == kUtf16); ++k) {
            const auto cp = static_cast<int32_t>(units[k]);
            int32_t needed = 0;
            if (t == kUtf8) {
                XmlDoc::EncodeUtf8Char(cp, nullptr, needed);
                // The length is measured before writing, so a character is never cut in half: with
                // capacity 4 and 2 bytes written, one that needs 3 would end at 5, and the loop
                // stops at 2.
                if (out != nullptr && result + needed > capacity) break;
                XmlDoc::EncodeUtf8Char(cp, static_cast<char*>(out), result);
            } else {
                XmlDoc::EncodeUtf16Char(cp, nullptr, needed);
                if (out != nullptr && result + needed > capacity) break;
                XmlDoc::EncodeUtf16Char(cp, static_cast<uint16_t*>(out), result);
            }
        }
        if (t != kUtf8 && t != kUtf16) SetLastError(ERROR_INVALID_PARAMETER);
    } else if (s == kUtf16) {
        const auto* units = static_cast<const uint16_t*>(c.source);
        if (t == kUtf32) {
            const uint16_t* const end = units + c.sourceLength;
            for (const uint16_t* p = units; p < end;) {
                if (out != nullptr && result >= capacity) break;
                int32_t cp = XmlDoc::DecodeUtf16Char(p, end);
                // What cannot be decoded becomes a question mark, and the conversion goes on
                // without setting c.lost.
                if (cp < 0) cp = '?';
                if (out != nullptr) static_cast<uint32_t*>(out)[result] = static_cast<uint32_t>(cp);
                ++result;
            }
        } else {
            // The output offers count + 1 bytes.
            result = FromWide(t, reinterpret_cast<const OLECHAR*>(units), c.sourceLength,
                              static_cast<char*>(out), c.count != 0 ? c.count + 1 : 0, c.lost);
        }
    } else if (t == kUtf16) {
        result = MultiByteToWideChar(static_cast<UINT>(s), 0, static_cast<const char*>(c.source),
                                     c.sourceLength, static_cast<OLECHAR*>(out), capacity);
    } else if (t == kUtf32) {
        if (s == kUtf8) {
            const auto* bytes = static_cast<const char*>(c.source);
            const char* const end = bytes + c.sourceLength;
            for (const char* p = bytes; p < end;) {
                if (out != nullptr && result >= capacity) break;
                int32_t cp = XmlDoc::DecodeUtf8Char(p, end);
                if (cp < 0) cp = '?';
                if (out != nullptr) static_cast<uint32_t*>(out)[result] = static_cast<uint32_t>(cp);
                ++result;
            }
        } else {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
    } else {
        // Between two code pages, through UTF-16.
        const auto* bytes = static_cast<const char*>(c.source);
        // The first call measures and the second fills. When the first gives 0, for empty or
        // failing input, the result is 0 too.
        const int wide =
            MultiByteToWideChar(static_cast<UINT>(s), 0, bytes, c.sourceLength, nullptr, 0);
        if (wide > 0) {
            std::vector<OLECHAR> units(static_cast<size_t>(wide));
            MultiByteToWideChar(static_cast<UINT>(s), 0, bytes, c.sourceLength, units.data(), wide);
            result = FromWide(t, units.data(), wide, static_cast<char*>(out), capacity, c.lost);
        }
    }
    // Overwrites the capacity, so a caller that reuses c has to set the count again if its buffer
    // is larger.
    c.count = result;
    return result;
}
