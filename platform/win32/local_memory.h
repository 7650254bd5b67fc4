// The local heap of Win32: blocks that a callee allocates for its caller (FormatMessageA with
// FORMAT_MESSAGE_ALLOCATE_BUFFER) and the caller frees with LocalFree.
#pragma once

#include "platform/win32/types.h"

using HLOCAL = void*;

inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Fixed blocks only: the handle is the block's address. Null with ERROR_NOT_ENOUGH_MEMORY.
QXAPI HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success, as on Windows; null is accepted and does nothing.
QXAPI HLOCAL LocalFree(HLOCAL memory);
