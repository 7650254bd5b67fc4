// Code-page conversions between the ANSI code page (936 or 65001), UTF-8 and UTF-16.
// OLECHAR text is UTF-16 in char16_t; "ANSI" text is bytes in the process's code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_936 = 936;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// The process's ANSI code page: a test override, else $QX_ANSI_CODEPAGE (936 or 65001),
// else the code set of LC_ALL, LC_CTYPE or LANG (GBK, GB2312, GB18030 give 936), else 65001.
QXAPI UINT GetACP(void);
// Test hook: 0 returns to what the environment says.
QXAPI void QxSetAnsiCodePage(UINT codePage);

// As on Windows: cbMultiByte/cchWideChar of -1 means "NUL-terminated, terminator counted";
// a zero output size asks for the size needed; a too-small output gives 0 and
// ERROR_INSUFFICIENT_BUFFER. Bytes that are not text in the code page become U+FFFD (UTF-8)
// or "?" (936) unless MB_ERR_INVALID_CHARS asks for failure (ERROR_NO_UNICODE_TRANSLATION).
QXAPI int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbMultiByte, OLECHAR* dst,
                              int cchWideChar);
// Characters the code page lacks become defaultChar (default "?") and set *usedDefaultChar;
// unpaired surrogates become U+FFFD under UTF-8.
QXAPI int WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* src, int cchWideChar,
                              LPSTR dst, int cbMultiByte, LPCSTR defaultChar,
                              BOOL* usedDefaultChar);

// Lead byte of a double-byte character: 0x81-0xFE under 936, never under UTF-8.
QXAPI BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
QXAPI BOOL IsDBCSLeadByte(BYTE testChar);

// The last occurrence of c in s, stepping over double-byte characters of the ANSI code
// page so a trail byte never matches.
QXAPI unsigned char* _mbsrchr(const unsigned char* s, unsigned int c);

namespace qx {
QX_EXPORT std::u16string AnsiToWide(std::string_view text, UINT codePage = CP_ACP);
QX_EXPORT std::string WideToAnsi(std::u16string_view text, UINT codePage = CP_ACP);
inline std::u16string Utf8ToWide(std::string_view text) {
    return AnsiToWide(text, CP_UTF8);
}
inline std::string WideToUtf8(std::u16string_view text) {
    return WideToAnsi(text, CP_UTF8);
}
// Appends text as UTF-8; false (with out partly appended) on an unpaired surrogate, which
// UTF-8 cannot carry. For stored formats that must round-trip exactly.
QX_EXPORT bool AppendStrictUtf8(std::u16string_view text, std::string* out);
// ANSI bytes of the process's code page to UTF-8 and back (the file system speaks UTF-8).
QX_EXPORT std::string AnsiToUtf8(std::string_view text);
QX_EXPORT std::string Utf8ToAnsi(std::string_view text);
// Whether no byte of text[0, length) has its high bit set. Inline, for the paths that check
// every value they read; from 4 bytes on, words that may overlap cover the text.
inline bool IsAscii(const char* text, size_t length) {
    uint64_t any = 0;
    if (length >= 8) {
        uint64_t word;
        for (size_t i = 0; i + 8 <= length; i += 8) {
            std::memcpy(&word, text + i, 8);
            any |= word;
        }
        std::memcpy(&word, text + length - 8, 8);
        any |= word;
    } else if (length >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, text, 4);
        std::memcpy(&tail, text + length - 4, 4);
        any = head | tail;
    } else {
        for (size_t i = 0; i < length; ++i)
            any |= static_cast<unsigned char>(text[i]);
    }
    return (any & 0x8080808080808080ull) == 0;
}
// Bytes of the next character at p: 2 for a lead byte followed by a byte that can trail it
// (0x40-0xFE but 0x7F) under a DBCS code page, else 1. p must not point at the terminator.
QX_EXPORT size_t CharBytesAt(const char* p, UINT codePage = CP_ACP);
}  // namespace qx
