// The Windows code pages this layer converts through iconv, each with the name glibc's iconv
// knows it by and the traits that decide how a conversion walks it.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

namespace qx {

enum CodePageTrait : uint8_t {
    // Every byte below 0x80 is that ASCII character and never part of another one, so ASCII
    // runs need no table.
    kAsciiCompatible = 1,
    // A lead byte and its trail byte (which may lie below 0x80) are one character.
    kDoubleByte = 2,
    // Shift sequences carry state from one character to the next (ISO-2022, UTF-7, the EBCDIC
    // double-byte pages): the whole text goes through one conversion.
    kStateful = 4,
    // WideCharToMultiByte takes no default character and no "used default" flag for it.
    kNoDefaultChar = 8,
};

struct CodePageEntry {
    UINT page;
    const char* iconvName;
    uint8_t traits;
};

// The entry of a page, NULL when the page is not one of ours (65001 is converted by hand and
// has none). An entry does not promise a converter: see CodePageAvailable.
const CodePageEntry* FindCodePage(UINT page);
// Whether iconv here converts the entry's page both ways; tried once per page.
bool CodePageAvailable(const CodePageEntry& entry);
// Lead byte of a double-byte character in the entry's page.
bool IsLeadByte(const CodePageEntry& entry, unsigned char b);

}  // namespace qx
