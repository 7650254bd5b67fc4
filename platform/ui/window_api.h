// The Win32 window calls that dialogs make, over the layer's own window model: dialogs made
// from templates and their controls (push buttons, group boxes, edits, statics, list boxes and
// combo boxes). Texts are UTF-16; the A forms convert through the ANSI code page.
//
// Windows belong to the thread that made them and are used on that thread only, as on
// Windows. A handle that names no window of the layer fails with ERROR_INVALID_WINDOW_HANDLE.
#pragma once

#include <string>

#include "platform/ui/window_messages.h"
#include "platform/win32/types.h"

inline constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr LONG ERROR_CONTROL_ID_NOT_FOUND = 1421;

// Runs a modal dialog from template `templateName` (MAKEINTRESOURCEW(id)) of `instance` and
// returns what EndDialog was given; -1 when there is no such template
// (ERROR_RESOURCE_NAME_NOT_FOUND). Who plays the user is told in dialog_runner.h.
QXAPI INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent,
                              DLGPROC dialogProc, LPARAM initParam);
// Ends the modal run once the message being handled returns.
QXAPI BOOL EndDialog(HWND dialog, INT_PTR result);

QXAPI HWND GetDlgItem(HWND dialog, int id);
QXAPI int GetDlgCtrlID(HWND control);
QXAPI HWND GetParent(HWND window);
QXAPI HWND GetWindow(HWND window, UINT command);
QXAPI BOOL IsWindow(HWND window);
QXAPI int GetClassNameW(HWND window, LPWSTR className, int maxCount);

QXAPI BOOL SetWindowTextW(HWND window, LPCWSTR text);
QXAPI BOOL SetWindowTextA(HWND window, LPCSTR text);
// Copies at most maxCount - 1 characters and a terminator; returns the characters copied.
QXAPI int GetWindowTextW(HWND window, LPWSTR text, int maxCount);
QXAPI int GetWindowTextA(HWND window, LPSTR text, int maxCount);
QXAPI int GetWindowTextLengthW(HWND window);
QXAPI BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
QXAPI BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
QXAPI UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount);

// Messages to a dialog go to its procedure, then to the default dialog handling; messages to
// a control are the control's (WM_SETTEXT, WM_GETTEXT, LB_*, CB_*). Texts are LPCWSTR.
QXAPI LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QXAPI LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// Returns nonzero when the window was disabled before.
QXAPI BOOL EnableWindow(HWND window, BOOL enable);
QXAPI BOOL IsWindowEnabled(HWND window);
QXAPI HWND SetFocus(HWND window);
QXAPI HWND GetFocus(void);
// The dialog of this thread's innermost modal run, or null.
QXAPI HWND GetActiveWindow(void);

QXAPI LONG_PTR GetWindowLongPtrW(HWND window, int index);
QXAPI LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);

// Pixels. A control's window rectangle is in screen coordinates, as on Windows; the dialog's
// client area starts at its window's origin plus the frame.
QXAPI BOOL GetClientRect(HWND window, LPRECT rect);
QXAPI BOOL GetWindowRect(HWND window, LPRECT rect);
QXAPI BOOL ScreenToClient(HWND window, LPPOINT point);
QXAPI BOOL ClientToScreen(HWND window, LPPOINT point);
// A control moves within its dialog's client area; a dialog moves on the screen and, when its
// client size changes, gets WM_SIZE.
QXAPI BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Dialog units of the dialog's font to pixels.
QXAPI BOOL MapDialogRect(HWND dialog, LPRECT rect);
// number * numerator / denominator rounded half away from zero; -1 when denominator is 0.
QXAPI int MulDiv(int number, int numerator, int denominator);

namespace qx::ui {
// The whole text of a window, whatever its length; empty for a handle that names none.
QX_EXPORT std::u16string WindowText(HWND window);
}  // namespace qx::ui
