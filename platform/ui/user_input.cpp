// What a user does to a dialog, turned into the messages Windows would send its procedure.
#include "platform/ui/dialog_runner.h"
#include "platform/ui/window_api.h"
#include "platform/ui/window_model.h"

namespace qx::ui::user {
namespace {

using model::Kind;
using model::Window;

// The window when its dialog still runs and both are enabled; else null.
Window* Live(HWND handle) {
    // Look-ups run again on each call, so a handle whose window has gone ends here as null and the
    // action is refused instead of using a stale pointer.
    Window* window = model::Find(handle);
    if (window == nullptr || !window->enabled()) return nullptr;
    // For a dialog's own handle DialogOf gives back the same window, so this path serves dialogs
    // as well as their controls.
    Window* dialog = model::DialogOf(*window);
    if (dialog == nullptr || dialog->dialog->ended || !dialog->enabled()) return nullptr;
    return window;
}

// Narrows Live to one kind. Asking for Kind::Dialog is what allows callers to read window->dialog
// without a further test.
Window* LiveOf(HWND handle, Kind kind) {
    Window* window = Live(handle);
    return window != nullptr && window->kind == kind ? window : nullptr;
}

// Sends the command a button click makes. `from` may be null, which Enter and Escape use when the
// dialog has no such button; the id is cut to 16 bits. The result is true whatever the procedure
// answers.
bool Command(HWND dialog, int id, HWND from) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(from));
    return true;
}

bool StillRunning(HWND dialog) {
    return !DialogEnded(dialog, nullptr);
}

}  // namespace

// Replaces the whole text; it does not insert at a caret. The model changes first, then the view
// is told, and EN_CHANGE goes last, so a procedure that reads the edit while handling it finds the
// new text.
bool TypeText(HWND edit, std::u16string_view text) {
    Window* window = LiveOf(edit, Kind::Edit);
    if (window == nullptr) return false;
    SetFocus(edit);
    window->text.assign(text);
    model::Tell(*window, &DialogView::TextChanged);
    model::Notify(*window, EN_CHANGE);
    return true;
}

// With three items, indexes 0 to 2 are accepted; -1 is refused, so a user cannot clear a selection
// this way.
bool Pick(HWND listOrCombo, int index) {
    Window* window = Live(listOrCombo);
    if (window == nullptr || (window->kind != Kind::ListBox && window->kind != Kind::ComboBox) ||
        index < 0 || index >= static_cast<int>(window->items.size()))
        return false;
    SetFocus(listOrCombo);
    if (window->kind == Kind::ListBox) {
        // On Windows a selection set by message sends no notification, so the one a user's pick
        // causes is sent separately below. A list box needs LBS_NOTIFY for it, a combo box does
        // not.
        SendMessageW(listOrCombo, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        if (window->style & LBS_NOTIFY) model::Notify(*window, LBN_SELCHANGE);
    } else {
        SendMessageW(listOrCombo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        model::Notify(*window, CBN_SELCHANGE);
    }
    return true;
}

// The first click selects, so the procedure gets LBN_SELCHANGE and then LBN_DBLCLK. The result is
// still true when the selection's handler ended the dialog and the second notification is left
// out.
bool DoubleClick(HWND list, int index) {
    Window* window = LiveOf(list, Kind::ListBox);
    if (window == nullptr || !Pick(list, index)) return false;
    // The pick's notification may have ended the dialog.
    if ((window->style & LBS_NOTIFY) && StillRunning(window->parent))
        model::Notify(*window, LBN_DBLCLK);
    return true;
}

bool Click(HWND button) {
    Window* window = LiveOf(button, Kind::PushButton);
    if (window == nullptr) return false;
    // Focus moves before the command goes out, so a handler that asks GetFocus in the running
    // dialog sees the button.
    SetFocus(button);
    return Command(window->parent, window->id, button);
}

// True means that WM_CLOSE was delivered, not that the dialog has ended; that depends on how it is
// handled.
bool Close(HWND dialog) {
    if (LiveOf(dialog, Kind::Dialog) == nullptr) return false;
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    return true;
}

// Tries in turn the focused button, an edit that takes line breaks, the first default button and
// last IDOK. The first match decides the result.
bool PressEnter(HWND dialog) {
    Window* window = LiveOf(dialog, Kind::Dialog);
    if (window == nullptr) return false;
    Window* focus = model::Find(window->dialog->focus);
    if (focus != nullptr && focus->kind == Kind::PushButton) return Click(focus->handle);
    // Both bits are needed, 0x1004 together. An edit with ES_MULTILINE alone lets Enter go on to
    // the default button.
    if (focus != nullptr && focus->kind == Kind::Edit &&
        (focus->style & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN))
        return TypeText(focus->handle, focus->text + u"\r\n");
    // The first default button in list order wins. If it is disabled, Click returns false and IDOK
    // is not tried.
    for (HWND control : window->dialog->controls) {
        const Window* child = model::Find(control);
        if (child != nullptr && child->kind == Kind::PushButton &&
            (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return Click(control);
    }
    // A dialog without an IDOK control still gets the command, with a null control handle; only a
    // disabled control blocks it.
    const HWND ok = GetDlgItem(dialog, IDOK);
    if (ok != nullptr && !IsWindowEnabled(ok)) return false;
    return Command(dialog, IDOK, ok);
}

bool PressEscape(HWND dialog) {
    if (LiveOf(dialog, Kind::Dialog) == nullptr) return false;
    const HWND cancel = GetDlgItem(dialog, IDCANCEL);
    if (cancel != nullptr && !IsWindowEnabled(cancel)) return false;
    return Command(dialog, IDCANCEL, cancel);
}

// The message goes to the dialog, and the structure names the focused control, or the dialog
// itself when nothing has focus. The structure is on the stack, so a handler must not keep its
// address.
bool PressF1(HWND dialog) {
    Window* window = LiveOf(dialog, Kind::Dialog);
    if (window == nullptr) return false;
    const HWND focus = window->dialog->focus != nullptr ? window->dialog->focus : dialog;
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = GetDlgCtrlID(focus);
    info.hItemHandle = focus;
    SendMessageW(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    return true;
}

// Takes a client size and adds the frame: 300 by 200 with a frame of 8, 31, 8, 8 (left, top,
// right, bottom) gives a window of 316 by 239. The top left corner stays, and MoveWindow sends
// WM_SIZE if the client size changed.
bool Resize(HWND dialog, int clientWidth, int clientHeight) {
    Window* window = LiveOf(dialog, Kind::Dialog);
    if (window == nullptr || (window->style & WS_THICKFRAME) == 0 || clientWidth < 0 ||
        clientHeight < 0)
        return false;
    const RECT& frame = window->dialog->frame;
    return MoveWindow(dialog, window->rect.left, window->rect.top,
                      clientWidth + frame.left + frame.right,
                      clientHeight + frame.top + frame.bottom, TRUE) != FALSE;
}

bool Focus(HWND control) {
    Window* window = Live(control);
    if (window == nullptr || window->kind == Kind::Dialog || window->kind == Kind::Static ||
        window->kind == Kind::GroupBox)
        return false;
    SetFocus(control);
    return true;
}

}  // namespace qx::ui::user
