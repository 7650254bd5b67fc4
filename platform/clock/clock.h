// Wall clock and tick count, with a switch that fixes either for tests.
#pragma once

#include "platform/win32/types.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

QXAPI void GetLocalTime(LPSYSTEMTIME time);
QXAPI void GetSystemTime(LPSYSTEMTIME time);
// Milliseconds since boot, wrapping at 2^32 as on Windows.
QXAPI DWORD GetTickCount(void);
QXAPI ULONGLONG GetTickCount64(void);
QXAPI void Sleep(DWORD milliseconds);

// Test hooks: fix the local time (null releases it) or the tick count.
QXAPI void QxClockFixLocalTime(const SYSTEMTIME* time);
QXAPI void QxClockFixTickCount(ULONGLONG tick);
QXAPI void QxClockReleaseTickCount(void);
