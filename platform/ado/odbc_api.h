// unixODBC's headers over our Windows types. Left alone, sqltypes.h declares its own HWND,
// WCHAR, ULONG (as 8-byte long) and friends; told that the Windows types exist, it takes ours,
// so SQLWCHAR is char16_t and nothing clashes. Only the names it then still needs are given.
#pragma once

#include "platform/win32/types.h"

#define ALREADY_HAVE_WINDOWS_TYPE
#ifndef FAR
#define FAR
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef SQL_API
#define SQL_API
#endif
using TCHAR = char;
using LPTSTR = TCHAR*;
using SCHAR = signed char;
using SQLSCHAR = SCHAR;
using SDWORD = int32_t;
using UDWORD = uint32_t;
using SWORD = int16_t;
using UWORD = uint16_t;
using SLONG = int64_t;
using SSHORT = int16_t;
using SDOUBLE = double;
using LDOUBLE = double;
using SFLOAT = float;
using PTR = void*;
using RETCODE = int16_t;
using SQLHWND = void*;

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

static_assert(sizeof(SQLWCHAR) == 2 && sizeof(SQLINTEGER) == 4 && sizeof(SQLLEN) == 8);
