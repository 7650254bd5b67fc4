// Locale information: the system and user locales of a POSIX process, seen the way
// GetLocaleInfoA reports them on Windows.
#pragma once

#include "platform/win32/types.h"

using LCTYPE = DWORD;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

inline constexpr LCTYPE LOCALE_SABBREVLANGNAME = 0x0003;
inline constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x1001;
inline constexpr LCTYPE LOCALE_USE_CP_ACP = 0x40000000;
inline constexpr LCTYPE LOCALE_NOUSEROVERRIDE = 0x80000000;

// The locale of $QX_LOCALE_SYSTEM (or $QX_LOCALE_USER), else of the first non-empty of
// LC_ALL, LC_MESSAGES and LANG; "C", "POSIX", unset and unknown names give en_US (0x0409).
QXAPI LCID GetSystemDefaultLCID(void);
QXAPI LCID GetUserDefaultLCID(void);

// Windows' sizes: cchData 0 asks for the size needed, terminator counted; a smaller buffer
// gives 0 and ERROR_INSUFFICIENT_BUFFER; else the characters written, terminator counted.
// An unknown type gives ERROR_INVALID_FLAGS, an LCID outside the table
// ERROR_INVALID_PARAMETER.
QXAPI int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int cchData);
