// Critical sections: recursive mutexes, as Windows' are re-entrant for their owner thread.
#pragma once

#include <pthread.h>

#include "platform/win32/types.h"

struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

QXAPI void InitializeCriticalSection(LPCRITICAL_SECTION cs);
QXAPI BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
QXAPI void EnterCriticalSection(LPCRITICAL_SECTION cs);
QXAPI BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
QXAPI void LeaveCriticalSection(LPCRITICAL_SECTION cs);
QXAPI void DeleteCriticalSection(LPCRITICAL_SECTION cs);
