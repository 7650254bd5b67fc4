// Win32 mutexes. A named mutex is an flock'ed file in the session's runtime folder
// ($XDG_RUNTIME_DIR, else ${TMPDIR:-/tmp}/qx-<uid>), shared by every process of the user's
// session; the kernel drops the lock of a process that dies, and the next owner is told
// WAIT_ABANDONED. Ownership belongs to a thread and is recursive, as on Windows. An unnamed
// mutex is process-local. Handles are closed with CloseHandle.
#pragma once

#include "platform/win32/handle.h"
#include "platform/win32/types.h"

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

inline constexpr LONG ERROR_INVALID_NAME = 123;
inline constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr LONG ERROR_NOT_OWNER = 288;

// A name that already has a mutex in the session gives that mutex, with ERROR_ALREADY_EXISTS
// as the last error (and no ownership, whatever initialOwner says). Null or "" is unnamed.
QXAPI HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
// Null with ERROR_FILE_NOT_FOUND when no process of the session holds a handle to the name.
QXAPI HANDLE OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
// WAIT_OBJECT_0 or WAIT_ABANDONED with ownership, WAIT_TIMEOUT without, WAIT_FAILED for a
// handle that is no mutex.
QXAPI DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// FALSE with ERROR_NOT_OWNER unless the calling thread owns the mutex.
QXAPI BOOL ReleaseMutex(HANDLE mutex);
