// Message boxes never block here: each goes to a process-wide sink that a host or a test
// replaces. The default sink writes one line to standard error and answers IDOK.
#pragma once

#include "platform/win32/types.h"

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_ICONASTERISK = MB_ICONINFORMATION;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// text and caption are the caller's ANSI bytes, unchanged.
using QxMessageBoxSink = int (*)(void* context, HWND owner, LPCSTR text, LPCSTR caption, UINT type);

QXAPI int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
QXAPI int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Installs a sink (null restores the default) and returns the one it replaces.
QXAPI void QxSetMessageBoxSink(QxMessageBoxSink sink, void* context, QxMessageBoxSink* previous,
                               void** previousContext);
