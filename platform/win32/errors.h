// Win32 error codes and the per-thread last error.
#pragma once

#include "platform/win32/types.h"

// The codes are LONG while the last error is a DWORD; none is negative, so converting keeps the
// value. A code added here also needs a row in kSystemTexts, or FormatMessageA answers it with
// ERROR_MR_MID_NOT_FOUND.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_BAD_FORMAT = 11;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_READ_FAULT = 30;
inline constexpr LONG ERROR_SHARING_VIOLATION = 32;
// Distinct from ERROR_ALREADY_EXISTS, which is what Win32ErrorFromErrno gives for EEXIST.
inline constexpr LONG ERROR_FILE_EXISTS = 80;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;
inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;
inline constexpr LONG ERROR_DIR_NOT_EMPTY = 145;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_MR_MID_NOT_FOUND = 317;
inline constexpr LONG ERROR_INVALID_FLAGS = 1004;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr LONG ERROR_RESOURCE_LANG_NOT_FOUND = 15100;
inline constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;

// Reading does not reset the code, and FormatMessageA does not clear it on success, so look at it
// only right after a call has reported failure.
QXAPI DWORD GetLastError(void);
// Stores the code unchecked and for the calling thread only; each new thread starts at 0.
QXAPI void SetLastError(DWORD code);

namespace qx {
// errno of a failed POSIX call as the Win32 code Windows would give for the same failure.
QX_EXPORT DWORD Win32ErrorFromErrno(int err);
}  // namespace qx
