// FormatMessageA for the system's own message texts: the English texts Windows gives for the
// error codes of win32/errors.h.
#pragma once

#include <cstdarg>

#include "platform/win32/types.h"

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr DWORD MAKELANGID(WORD primary, WORD sub) {
    return static_cast<DWORD>(sub) << 10 | primary;
}

// Only FORMAT_MESSAGE_FROM_SYSTEM: a text ends in CR LF, as Windows' do, unless the width
// mask is FORMAT_MESSAGE_MAX_WIDTH_MASK, which drops it. Language 0, neutral, default or
// English; any other gives ERROR_RESOURCE_LANG_NOT_FOUND. A code without a text gives 0 and
// ERROR_MR_MID_NOT_FOUND. With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer receives a LocalAlloc'ed
// text (free it with LocalFree); otherwise it holds size characters, and a text that does
// not fit with its terminator gives 0 and ERROR_INSUFFICIENT_BUFFER. The result counts the
// characters without the terminator.
QXAPI DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                           LPSTR buffer, DWORD size, va_list* arguments);
