// The system's open-file dialog never blocks here: GetOpenFileNameW asks a process-wide sink,
// which a host or a test replaces, for the file the user chose. The default sink writes one
// line to standard error and answers cancel; while the window module draws real windows it
// installs the toolkit's file dialog in its place.
//
// The record keeps the Windows field order with 64-bit pointers. The layer, not the sink,
// keeps the record's rules: the default extension, the offsets, and nMaxFile (a path that
// does not fit with its terminator fails as FNERR_BUFFERTOOSMALL and leaves lpstrFile empty).
#pragma once

#include <cstddef>
#include <string>

#include "platform/win32/types.h"

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;  // pairs of description and pattern, each NUL-ended, then a NUL
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;  // characters, the terminator included
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
using LPOPENFILENAMEW = OPENFILENAMEW*;

// The record as it stood before the fields of Windows 2000 (76 bytes in a 32-bit process).
inline constexpr DWORD OPENFILENAME_SIZE_VERSION_400W = offsetof(OPENFILENAMEW, pvReserved);
static_assert(OPENFILENAME_SIZE_VERSION_400W == 136 && sizeof(OPENFILENAMEW) == 152);

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

// CommDlgExtendedError.
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE with *chosen the path the user chose; FALSE when the user cancelled.
using QxOpenFileSink = BOOL (*)(void* context, const OPENFILENAMEW* record, std::u16string* chosen);

// TRUE when a file was chosen (in lpstrFile); FALSE on cancel (CommDlgExtendedError 0) or on
// a failure (its code).
QXAPI BOOL GetOpenFileNameW(LPOPENFILENAMEW record);
// This thread's reason for the last FALSE of GetOpenFileNameW.
QXAPI DWORD CommDlgExtendedError(void);

// Installs a sink (null restores the default) and returns the one it replaces.
QXAPI void QxSetOpenFileSink(QxOpenFileSink sink, void* context, QxOpenFileSink* previous,
                             void** previousContext);
// Installs the sink only while the default one is in place (a host's own stays); TRUE when
// it did.
QXAPI BOOL QxReplaceDefaultOpenFileSink(QxOpenFileSink sink, void* context);
