// The Win32 window vocabulary that dialogs use: messages and notifications with their Windows
// values, window, dialog and control styles, and the small structures that messages carry.
#pragma once

#include "platform/msgbox/message_box.h"
#include "platform/win32/types.h"

// Right and bottom lie just past the area, so a width is right - left with nothing added.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

// WM_HELP's lParam points at one.
struct HELPINFO {
    // The sender fills in the structure's size, as is usual for Win32 structures.
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    // Holds the HWND of the control, or of the dialog, when iContextType is HELPINFO_WINDOW.
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
};
inline constexpr int HELPINFO_WINDOW = 1;

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// A resource named by number, as MAKEINTRESOURCE makes it.
inline LPWSTR MAKEINTRESOURCEW(WORD id) {
    // The number itself becomes the pointer value: 101 turns into address 0x65. There is no string
    // behind it, so test a name with IS_INTRESOURCE before reading it.
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(id));
}
// A number fits in the low 16 bits, so nothing is left after the shift. Null passes this test too,
// as number 0.
inline bool IS_INTRESOURCE(LPCWSTR name) {
    return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0;
}
// Passing through DWORD keeps the upper 32 bits zero; a signed value with its top bit set would
// otherwise spread its sign into them. Id 1001 with EN_CHANGE packs to 0x030003E9.
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi)));
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(lo, hi)));
}

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
// The length leaves out the terminator, so a buffer for WM_GETTEXT needs one character more.
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_USER = 0x0400;
// The value MoveWindow passes with WM_SIZE.
inline constexpr WPARAM SIZE_RESTORED = 0;

// Notifications in WM_COMMAND's high word.
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD EN_CHANGE = 0x0300;
// Codes are unique only within one kind of control: CBN_SELCHANGE is 1 as well. A handler must
// look at the id in the low word before it reads the code.
inline constexpr WORD LBN_SELCHANGE = 1;
inline constexpr WORD LBN_DBLCLK = 2;
inline constexpr WORD CBN_SELCHANGE = 1;

// List box messages.
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr LRESULT LB_OKAY = 0;
// Errors are negative because 0 is a valid index and also LB_OKAY; test for LB_ERR, not for zero.
inline constexpr LRESULT LB_ERR = -1;

// Combo box messages.
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
// Combo boxes have numbers of their own for the same operations: selecting is 0x014E here and
// 0x0186 for a list box, so the message must match the control's kind.
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr LRESULT CB_OKAY = 0;
inline constexpr LRESULT CB_ERR = -1;

// Window styles.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
// Two bits, one of them WS_BORDER. Test it by comparing the masked value with the whole constant,
// or a window with just a border seems to have a caption.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
// A dialog without this style refuses user::Resize, though MoveWindow still changes its size.
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
// The same bit as WS_TABSTOP. Its meaning depends on the window: a tab stop on a control, a
// maximize box on a dialog.
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;

// Dialog styles.
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;

// Control styles.
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
// Button types are numbers in the low four bits, not flags. BS_GROUPBOX (7) contains the bit of
// BS_DEFPUSHBUTTON (1), so mask first and then compare for equality.
inline constexpr DWORD BS_TYPEMASK = 0x000F;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
// The same value as BS_DEFPUSHBUTTON: low style bits can be read only once the control's kind is
// known.
inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr DWORD LBS_SORT = 0x0002;
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
// Includes the bit of CBS_DROPDOWN, so testing for that bit alone matches both kinds of combo box.
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_SORT = 0x0100;

// Shared by controls that need no id of their own. In a WM_COMMAND word it arrives as 0xFFFF.
inline constexpr int IDC_STATIC = -1;

// GetWindowLongPtrW and SetWindowLongPtrW.
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_ID = -12;
// Negative indexes apply to windows of either sort, while the DWLP ones below are offsets that
// belong to dialogs.
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_USER = 16;  // the 64-bit offset: after the result and the procedure

// GetWindow.
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_CHILD = 5;
