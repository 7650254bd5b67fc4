// WinHelp never opens a help viewer here: each call goes to a process-wide sink that a host or
// a test replaces. The default sink writes one line to standard error and answers TRUE.
#pragma once

#include "platform/win32/types.h"

inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_CONTEXTPOPUP = 0x0008;
inline constexpr UINT HELP_FINDER = 0x000B;
inline constexpr UINT HELP_WM_HELP = 0x000C;

// helpFile is UTF-16 whichever form the caller used (the A form's bytes converted from the
// ANSI code page).
using QxHelpSink = BOOL (*)(void* context, HWND window, LPCWSTR helpFile, UINT command,
                            ULONG_PTR data);

QXAPI BOOL WinHelpA(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data);
QXAPI BOOL WinHelpW(HWND window, LPCWSTR helpFile, UINT command, ULONG_PTR data);

// Installs a sink (null restores the default) and returns the one it replaces.
QXAPI void QxSetHelpSink(QxHelpSink sink, void* context, QxHelpSink* previous,
                         void** previousContext);
