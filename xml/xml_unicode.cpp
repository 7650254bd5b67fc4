// UTF-8 and UTF-16 coding of single characters and of whole texts, with the UTF-8 validity
// test that file loading rests on. Values are taken as they decode: overlong forms and
// surrogates pass, as the coders of the document always have.
#include <cstring>

#include "xml/xml_doc.h"

// The first byte is read before any check against end, so callers must pass p < end. Each call
// moves p at least one byte, failures included, which keeps the loops built on it moving.
int32_t XmlDoc::DecodeUtf8Char(const char*& p, const char* end) {
    const auto lead = static_cast<unsigned char>(*p++);
    if (lead < 0x80) return lead;
    int32_t more;
    int32_t value;
    // The highest clear bit below 0x40 gives the number of bytes to follow. 0xE2 has 0x20 set and
    // 0x10 clear, so two more follow and its low four bits start the value.
    if (!(lead & 0x20)) {
        more = 1;
        value = lead & 0x1F;
    } else if (!(lead & 0x10)) {
        more = 2;
        value = lead & 0x0F;
    } else if (!(lead & 0x08)) {
        more = 3;
        value = lead & 0x07;
    } else {
        return -1;
    }
    for (; more > 0; --more) {
        if (p >= end || !(static_cast<unsigned char>(*p) & 0x80)) return -1;  // p stays on it
        // E2 82 AC: 2, then 2 << 6 | 2 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
        value = (value << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
    }
    return value;
}

// Appends at buffer + count and advances count. A null buffer only measures; with a real one the
// caller must have ensured room, up to four bytes, because nothing here knows the capacity.
void XmlDoc::EncodeUtf8Char(int32_t codePoint, char* buffer, int32_t& count) {
    const auto cp = static_cast<uint32_t>(codePoint);
    unsigned char bytes[4];
    int32_t n;
    if (cp < 0x80) {
        bytes[0] = static_cast<unsigned char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | ((cp >> 6) & 0x1F));
        bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp <= 0xFFFF) {
        bytes[0] = static_cast<unsigned char>(0xE0 | ((cp >> 12) & 0x0F));
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | ((cp >> 18) & 0x07));
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    if (buffer != nullptr) std::memcpy(buffer + count, bytes, static_cast<size_t>(n));
    count += n;
}

// Returns -1 when a surrogate is the last unit or a NUL follows it; that NUL is left unread.
int32_t XmlDoc::DecodeUtf16Char(const uint16_t*& p, const uint16_t* end) {
    const uint16_t first = *p++;
    if ((first & ~0x7FF) != 0xD800) return first;
    if (p >= end || *p == 0) return -1;
    const uint16_t second = *p++;
    // D83D DE00: 0x3D << 10 | 0x200 = 0xF600, plus 0x10000 gives 0x1F600.
    return (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
}

void XmlDoc::EncodeUtf16Char(int32_t codePoint, uint16_t* buffer, int32_t& count) {
    const auto cp = static_cast<uint32_t>(codePoint);
    if (cp <= 0xFFFF) {
        if (buffer != nullptr) buffer[count] = static_cast<uint16_t>(cp);
        count += 1;
        return;
    }
    if (buffer != nullptr) {
        buffer[count] = static_cast<uint16_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
        // 0x10000 has no bits in the low ten, so it need not be subtracted here as it is for the
        // first half.
        buffer[count + 1] = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
    }
    count += 2;
}

bool XmlDoc::IsValidUtf8(const char* text, int32_t length, int32_t* nonAscii) {
    int32_t count = 0;
    bool valid = true;
    if (text != nullptr) {
        const char* const end = text + length;
        for (const char* p = text; p < end && *p != 0;) {
            if (static_cast<unsigned char>(*p) < 0x80) {
                ++p;
                continue;
            }
            // Counts sequences, not bytes, and counts before decoding, so a failing sequence is
            // included.
            ++count;
            if (DecodeUtf8Char(p, end) < 0) {
                valid = false;
                break;
            }
        }
    }
    if (nonAscii != nullptr) *nonAscii = count;
    return valid;
}

// Returns the bytes produced, or with a null out the bytes needed, ignoring capacity. The text
// must end in a NUL.
int32_t XmlDoc::Utf16ToUtf8(char* out, const uint16_t* text, int32_t capacity) {
    if (text == nullptr) return 0;
    const uint16_t* end = text;
    while (*end != 0)
        ++end;
    int32_t count = 0;
    for (const uint16_t* p = text; p < end;) {
        int32_t cp = DecodeUtf16Char(p, end);
        if (cp < 0) cp = '?';
        if (out != nullptr && capacity - count < 4) {
            // Too little room for every character: measure this one first.
            int32_t needed = 0;
            EncodeUtf8Char(cp, nullptr, needed);
            // With capacity 5 and count 3, a three-byte character would reach 6, so the result
            // stays at 3 and no character is split.
            if (count + needed > capacity) return count;  // no terminator after a stop
        }
        EncodeUtf8Char(cp, out, count);
    }
    // An exact fit leaves no terminator either, so a count equal to capacity means unterminated
    // output.
    if (out != nullptr && count < capacity) out[count] = 0;
    return count;
}

// The result changes meaning with out: bytes of text consumed when writing, UTF-16 units needed
// when measuring.
int32_t XmlDoc::Utf8ToUtf16(uint16_t* out, const char* text, int32_t length, int32_t capacity) {
    if (text == nullptr) return 0;
    const char* const end = text + length;
    int32_t units = 0;
    const char* p = text;
    while (p < end) {
        const char* at = p;
        int32_t cp = DecodeUtf8Char(p, end);
        if (cp == 0) {
            // p is already past the NUL, so the consumed count includes it. A text without a NUL
            // inside length gets no terminator.
            if (out != nullptr && units < capacity) out[units] = 0;
            break;
        }
        if (cp < 0) cp = '?';
        if (out != nullptr) {
            int32_t needed = 0;
            EncodeUtf16Char(cp, nullptr, needed);
            if (units + needed > capacity) {
                // Decoding moved p on; going back lets the caller resume at this character with a
                // fresh buffer.
                p = at;  // stopped before this character
                break;
            }
        }
        EncodeUtf16Char(cp, out, units);
    }
    return out != nullptr ? static_cast<int32_t>(p - text) : units;
}
