// Escaping of markup characters and unescaping of character and entity references into the
// ANSI code page.
#include <cstring>
#include <string>

#include "platform/codepage/codepage.h"
#include "xml/entity_table.h"
#include "xml/xml_char.h"
#include "xml/xml_doc.h"

namespace {

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Length of the reference that starts with the '&' at p (its ';' included), 0 when none.
int32_t ReferenceLength(const char* p, const XmlCharStep& step) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    const unsigned char first = b[1];
    // A name or a '#' has to follow the '&', so "& b", "&;" and a '&' at the end of the text all
    // give 0.
    if (!(IsAsciiLetter(first) || first == '#' || first == '_' || first == ':' || first >= 0x80))
        return 0;
    // Steps go by whole characters of the code page: in GBK a trail byte can be 0x5B, which taken
    // alone would fail the name test as '['.
    int32_t i = 1 + step.At(p + 1);
    for (;;) {
        const unsigned char c = b[i];
        // For "&#60;" the ';' is at index 4 and the result is 5. Only the form is tested, so an
        // unknown name counts as a reference too.
        if (c == ';') return i + 1;
        if (!(IsAsciiLetter(c) || IsDigit(c) || c == '-' || c == '.' || c == ':' || c == '_' ||
              c >= 0x80))
            return 0;
        i += step.At(p + i);
    }
}

int32_t HexDigit(unsigned char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code point a reference (without '&' and ';') names, 0 when none.
int32_t ReferenceCodePoint(const char* ref, int32_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(ref);
    if (n > 0 && b[0] == '#') {
        const bool hex = n > 1 && (b[1] == 'x' || b[1] == 'X');
        int64_t value = 0;  // at most 7 digits: no overflow
        for (int32_t i = hex ? 2 : 1; i < n; ++i) {
            const int32_t digit = hex ? HexDigit(b[i]) : (IsDigit(b[i]) ? b[i] - '0' : -1);
            // The first byte that is no digit ends the number. With no digit at all the value
            // stays 0, which the caller reads as none.
            if (digit < 0) break;
            value = value * (hex ? 16 : 10) + digit;
        }
        return static_cast<int32_t>(value);
    }
    // DecodeEntities passes at most 8 bytes, so a name fits with its closing zero; a longer n
    // would overrun the array.
    char lower[9] = {};
    for (int32_t i = 0; i < n; ++i)
        lower[i] = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] + 32) : ref[i];
    // The bucket is chosen by the lower-cased name, but the comparison below takes the name as
    // written, so case still counts.
    const char* entry = kXmlEntityBuckets[XmlDoc::NameHash(lower, kXmlEntityBucketCount)];
    // Entries lie one after another until a zero byte: one digit for the name's length, four for
    // the code point, then the name. An entry "20060lt" would read as length 2, code point 60 and
    // name "lt", with the next one 7 bytes on.
    while (*entry != 0) {
        const int32_t length = entry[0] - '0';
        const int32_t codePoint = (entry[1] - '0') * 1000 + (entry[2] - '0') * 100 +
                                  (entry[3] - '0') * 10 + (entry[4] - '0');
        if (length == n && std::memcmp(entry + 5, ref, static_cast<size_t>(n)) == 0)
            return codePoint;
        entry += 5 + length;
    }
    return 0;
}

}  // namespace

std::string XmlDoc::EncodeEntities(const char* text, int32_t flags) {
    std::string out;
    if (text == nullptr) return out;
    const size_t length = std::strlen(text);
    // Room for moderate growth; the string still enlarges itself when many characters are escaped.
    out.reserve(length + length / 10 + 7);
    const XmlCharStep step;
    const bool quotes = (flags & XmlEditFlag::EscapeQuotes) != 0;
    const bool keepRefs = (flags & XmlEditFlag::KeepRefs) != 0;
    for (const char* p = text; *p != 0;) {
        switch (*p) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                // With KeepRefs "&lt;" is copied as it stands; without it the '&' is escaped and
                // the text becomes "&amp;lt;".
                if (const int32_t ref = keepRefs ? ReferenceLength(p, step) : 0; ref > 0) {
                    out.append(p, static_cast<size_t>(ref));
                    p += ref;
                    // Skips the ++p after the switch, as p already stands behind the reference.
                    continue;
                }
                out += "&amp;";
                break;
            case '\'':
                if (quotes) {
                    out += "&apos;";
                    break;
                }
                out += *p;
                break;
            case '"':
                if (quotes) {
                    out += "&quot;";
                    break;
                }
                out += *p;
                break;
            default: {
                const int32_t n = step.At(p);
                out.append(p, static_cast<size_t>(n));
                p += n;
                continue;
            }
        }
        ++p;
    }
    return out;
}

std::string XmlDoc::DecodeEntities(const char* text, int32_t length) {
    std::string out;
    if (text == nullptr) return out;
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    out.reserve(static_cast<size_t>(length));
    const XmlCharStep step;
    const char* const end = text + length;
    for (const char* p = text; p < end;) {
        if (*p != '&') {
            const int32_t n = step.At(p, end);
            out.append(p, static_cast<size_t>(n));
            p += n;
            continue;
        }
        // The reference: at most 9 ASCII bytes after the '&', the last of them ';'.
        int32_t semicolon = 0;
        // The longest numeric form needed, "&#x10FFFF;", has its ';' at k = 9. This bound also
        // keeps the reference within the 8 bytes that ReferenceCodePoint has room for.
        for (int32_t k = 1; k <= 9 && p + k < end; ++k) {
            const auto c = static_cast<unsigned char>(p[k]);
            if (c >= 0x80) break;
            if (c == ';') {
                semicolon = k;
                break;
            }
        }
        if (semicolon > 0) {
            const int32_t codePoint = ReferenceCodePoint(p + 1, semicolon - 1);
            // Surrogates and values past U+10FFFF are no characters: they stay as text.
            const bool character = codePoint > 0 && codePoint <= 0x10FFFF &&
                                   (codePoint < 0xD800 || codePoint > 0xDFFF);
            if (character) {
                uint16_t units[2] = {};
                int32_t count = 0;
                EncodeUtf16Char(codePoint, units, count);
                const OLECHAR wide[2] = {static_cast<OLECHAR>(units[0]),
                                         static_cast<OLECHAR>(units[1])};
                char ansi[5];
                BOOL usedDefault = FALSE;
                // A character the code page lacks sets usedDefault; the reference then stays in
                // the text instead of turning into a replacement character.
                const int written = WideCharToMultiByte(CP_ACP, 0, wide, count, ansi, sizeof ansi,
                                                        nullptr, &usedDefault);
                if (written > 0 && !usedDefault) {
                    out.append(ansi, static_cast<size_t>(written));
                    // The decoded character is not scanned again: "&#38;lt;" gives "&lt;" and not
                    // "<".
                    p += semicolon + 1;
                    continue;
                }
            }
        }
        // Only the '&' is passed over, so a reference right behind it is still found: "&&#60;"
        // gives "&<".
        out += '&';
        ++p;
    }
    return out;
}
