// Windows base types with the widths they have on Windows x64. C `long` and `wchar_t`
// are 8 and 4 bytes here, so nothing below is built on them.
#pragma once

#include <cstddef>
#include <cstdint>

// Gives the layer fixed-width integers, pointer-sized message parameters, 16-bit characters and
// opaque handles, so that structures and signatures keep their Windows x64 layout where the native
// C types differ. The export macros keep symbols visible even in a build that hides them by
// default; the first also turns off C++ name mangling.
#define QXAPI extern "C" __attribute__((visibility("default")))
#define QX_EXPORT __attribute__((visibility("default")))

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using INT = int32_t;
using UINT = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using CHAR = char;
using UCHAR = unsigned char;
using OLECHAR = char16_t;
using WCHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPBOOL = BOOL*;
using SIZE_T = size_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HRESULT = int32_t;
using SCODE = int32_t;
using LCID = DWORD;
using LANGID = WORD;
using REGSAM = DWORD;
using VARIANT_BOOL = int16_t;

using HANDLE = void*;
// Never defined here: each tag makes its handle a distinct pointer type, so mixing up an HWND and
// an HKEY fails to compile, while either converts implicitly to HANDLE.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HWND__;
using HWND = HWND__*;
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using FARPROC = intptr_t (*)();

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// All 16 bits set, so it is not equal to TRUE, which is 1.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;
inline constexpr DWORD MAX_PATH = 260;
// Not null, so a null check does not catch it. It is const because a constant expression cannot
// contain reinterpret_cast.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

constexpr WORD LOWORD(uintptr_t v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(uintptr_t v) {
    // Bits 32 and up are dropped: 0x100020003 gives 2 here and 3 from LOWORD.
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr LONG MAKELONG(WORD lo, WORD hi) {
    // The high word is widened to unsigned before the shift, since a WORD would otherwise promote
    // to signed int. MAKELONG(3, 2) is 0x00020003; a high word of 0x8000 or more gives a negative
    // result.
    return static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
