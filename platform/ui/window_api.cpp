// The Win32 window calls over the layer's model: look-ups, texts, enabling, focus, the
// rectangles of windows and the conversion of dialog units.
#include "platform/ui/window_api.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/codepage/codepage.h"
#include "platform/ui/window_model.h"
#include "platform/win32/errors.h"

using qx::ui::model::Find;
using qx::ui::model::FindDialog;
using qx::ui::model::Kind;
using qx::ui::model::Tell;
using qx::ui::model::Window;

namespace {

// The screen position of a window's client area.
POINT ClientOrigin(const Window& window) {
    // A dialog's rectangle is already in screen coordinates, so only the left and top of its frame
    // are added.
    if (window.kind == Kind::Dialog) {
        const RECT& frame = window.dialog->frame;
        return {window.rect.left + frame.left, window.rect.top + frame.top};
    }
    // A control's rectangle is relative to its dialog's client area. With the dialog at (100, 50),
    // a frame of 8 left and 31 top, and the control at (10, 20), the result is (118, 101). The
    // recursion is one step deep, because the parent found here is a dialog.
    const Window* dialog = FindDialog(window.parent);
    POINT origin{window.rect.left, window.rect.top};
    if (dialog != nullptr) {
        const POINT parent = ClientOrigin(*dialog);
        origin.x += parent.x;
        origin.y += parent.y;
    }
    return origin;
}

LONG Width(const RECT& r) {
    return r.right - r.left;
}
LONG Height(const RECT& r) {
    return r.bottom - r.top;
}

// Starts at (0, 0). The size is held at zero or more: a dialog 10 wide with 8 of frame on each
// side gives 0, not -6.
RECT ClientRectOf(const Window& window) {
    if (window.kind != Kind::Dialog) return {0, 0, Width(window.rect), Height(window.rect)};
    const RECT& frame = window.dialog->frame;
    return {0, 0, std::max<LONG>(0, Width(window.rect) - frame.left - frame.right),
            std::max<LONG>(0, Height(window.rect) - frame.top - frame.bottom)};
}

}  // namespace

// Searches in list order, so when ids repeat, as IDC_STATIC does on labels, the first control is
// the one returned.
HWND GetDlgItem(HWND dialog, int id) {
    Window* window = FindDialog(dialog);
    if (window == nullptr) return nullptr;
    for (HWND control : window->dialog->controls) {
        const Window* child = Find(control);
        if (child != nullptr && child->id == id) return control;
    }
    // Keeps a missing control apart from a bad dialog handle, for which Find has set its own
    // error.
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    const Window* window = Find(control);
    return window != nullptr ? window->id : 0;
}

HWND GetParent(HWND window) {
    const Window* found = Find(window);
    return found != nullptr ? found->parent : nullptr;
}

// Knows two commands: GW_CHILD gives the first control, and GW_HWNDNEXT repeated from there visits
// the rest in list order until null.
HWND GetWindow(HWND window, UINT command) {
    const Window* found = Find(window);
    if (found == nullptr) return nullptr;
    if (command == GW_CHILD) {
        if (found->kind != Kind::Dialog || found->dialog->controls.empty()) return nullptr;
        return found->dialog->controls.front();
    }
    if (command == GW_HWNDNEXT) {
        const Window* dialog = FindDialog(found->parent);
        if (dialog == nullptr) return nullptr;
        const auto& controls = dialog->dialog->controls;
        // Each step searches the list again from its start. A dialog owned by another dialog is
        // not in that list, so it has no next window.
        const auto at = std::find(controls.begin(), controls.end(), window);
        return at != controls.end() && at + 1 != controls.end() ? *(at + 1) : nullptr;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

BOOL IsWindow(HWND window) {
    return Find(window) != nullptr;
}

int GetClassNameW(HWND window, LPWSTR className, int maxCount) {
    const Window* found = Find(window);
    if (found == nullptr || className == nullptr || maxCount <= 0) return 0;
    // One place is kept for the terminator: a seven-character name with maxCount 5 is cut to four
    // characters, and 4 is returned.
    const size_t n = std::min<size_t>(found->className.size(), static_cast<size_t>(maxCount - 1));
    std::copy_n(found->className.data(), n, className);
    className[n] = 0;
    return static_cast<int>(n);
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (Find(window) == nullptr) return FALSE;
    // FALSE where the window refuses a text (a drop-down list's is its selected item's).
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) == TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    const std::u16string wide = qx::AnsiToWide(text ? text : "");
    return SetWindowTextW(window, wide.c_str());
}

int GetWindowTextW(HWND window, LPWSTR text, int maxCount) {
    if (text == nullptr || maxCount <= 0) return 0;
    // Terminates the buffer before the look-up, so a bad handle leaves the caller an empty string
    // and not old contents.
    text[0] = 0;
    if (Find(window) == nullptr) return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                         reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextA(HWND window, LPSTR text, int maxCount) {
    if (text == nullptr || maxCount <= 0) return 0;
    const std::string ansi = qx::WideToAnsi(qx::ui::WindowText(window));
    // Whole characters only: a double-byte character is not split at the limit.
    size_t n = 0;
    while (n < ansi.size()) {
        // With maxCount 4 and two double-byte characters, the first brings n to 2; the second
        // would need 4 bytes where 3 are free, so the loop stops and 2 is returned.
        const size_t step = qx::CharBytesAt(ansi.c_str() + n);
        if (n + step > static_cast<size_t>(maxCount - 1)) break;
        n += step;
    }
    std::copy_n(ansi.data(), n, text);
    text[n] = 0;
    return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND window) {
    if (Find(window) == nullptr) return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr && SetWindowTextW(control, text);
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr && SetWindowTextA(control, text);
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount) {
    // GetWindowTextW is not reached when the control is missing, so the buffer is emptied here
    // first.
    if (text != nullptr && maxCount > 0) text[0] = 0;
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? static_cast<UINT>(GetWindowTextW(control, text, maxCount)) : 0;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    Window* found = Find(window);
    if (found == nullptr) return FALSE;
    const BOOL wasDisabled = found->enabled() ? FALSE : TRUE;
    if (enable)
        found->style &= ~WS_DISABLED;
    else
        found->style |= WS_DISABLED;
    // Compares the old disabled state with the new one, so the view hears of real changes only.
    // Enabling a window that was already enabled compares FALSE with FALSE and stays silent.
    if (wasDisabled != (enable ? FALSE : TRUE)) Tell(*found, &qx::ui::DialogView::EnabledChanged);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    const Window* found = Find(window);
    return found != nullptr && found->enabled();
}

// Focus is kept per dialog, so each remembers its own while another runs on top. Null is returned
// both on failure and when nothing had focus before.
HWND SetFocus(HWND window) {
    Window* found = Find(window);
    if (found == nullptr) return nullptr;
    Window* dialog = qx::ui::model::DialogOf(*found);
    if (dialog == nullptr) return nullptr;
    const HWND previous = dialog->dialog->focus;
    dialog->dialog->focus = window;
    if (previous != window) Tell(*found, &qx::ui::DialogView::FocusChanged);
    return previous;
}

// Reads the innermost running dialog of this thread. Focus set in an outer dialog shows here only
// once that dialog is innermost again.
HWND GetFocus(void) {
    const auto& running = qx::ui::model::RunningDialogs();
    if (running.empty()) return nullptr;
    const Window* dialog = FindDialog(running.back());
    return dialog != nullptr ? dialog->dialog->focus : nullptr;
}

HWND GetActiveWindow(void) {
    const auto& running = qx::ui::model::RunningDialogs();
    return running.empty() ? nullptr : running.back();
}

// The two DWLP indexes are valid for dialogs only; on a control they fail like an unknown index. A
// 0 may be a stored value or a failure.
LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    const Window* found = Find(window);
    if (found == nullptr) return 0;
    if (index == GWL_STYLE) return static_cast<LONG_PTR>(found->style);
    if (index == GWL_ID) return found->id;
    if (index == GWLP_USERDATA) return found->userData;
    if (found->kind == Kind::Dialog && index == DWLP_MSGRESULT) return found->dialog->msgResult;
    if (found->kind == Kind::Dialog && index == DWLP_USER) return found->dialog->user;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    Window* found = Find(window);
    if (found == nullptr) return 0;
    // Stays null unless the index names a writable field, so GWL_STYLE and GWL_ID can be read but
    // not set here.
    LONG_PTR* slot = nullptr;
    if (index == GWLP_USERDATA) slot = &found->userData;
    if (found->kind == Kind::Dialog && index == DWLP_MSGRESULT) slot = &found->dialog->msgResult;
    if (found->kind == Kind::Dialog && index == DWLP_USER) slot = &found->dialog->user;
    if (slot == nullptr) {  // styles and ids are the template's
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LONG_PTR previous = *slot;
    *slot = value;
    return previous;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    const Window* found = Find(window);
    if (found == nullptr || rect == nullptr) return FALSE;
    *rect = ClientRectOf(*found);
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    const Window* found = Find(window);
    if (found == nullptr || rect == nullptr) return FALSE;
    if (found->kind == Kind::Dialog) {
        *rect = found->rect;
        return TRUE;
    }
    // Moves the control's rectangle to the screen and keeps its size: (10, 20) to (60, 34) with a
    // screen origin of (118, 101) becomes (118, 101) to (168, 115).
    const POINT origin = ClientOrigin(*found);
    *rect = {origin.x, origin.y, origin.x + Width(found->rect), origin.y + Height(found->rect)};
    return TRUE;
}

// For a control the origin is the control's own corner, not its dialog's. ClientToScreen adds the
// same origin, so the two undo each other.
BOOL ScreenToClient(HWND window, LPPOINT point) {
    const Window* found = Find(window);
    if (found == nullptr || point == nullptr) return FALSE;
    const POINT origin = ClientOrigin(*found);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
    const Window* found = Find(window);
    if (found == nullptr || point == nullptr) return FALSE;
    const POINT origin = ClientOrigin(*found);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL /*repaint*/) {
    Window* found = Find(window);
    if (found == nullptr) return FALSE;
    // Taken before the rectangle changes, so that a mere move can be told from a change of size.
    const RECT before = ClientRectOf(*found);
    // Negative sizes become 0, so right and bottom never lie before left and top.
    found->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    Tell(*found, &qx::ui::DialogView::Moved);
    const RECT after = ClientRectOf(*found);
    // The view has been told by now, and the procedure hears of the size last. The client size
    // travels in two 16-bit halves: 300 by 200 is 0x00C8012C.
    if (found->kind == Kind::Dialog &&
        (Width(before) != Width(after) || Height(before) != Height(after)))
        SendMessageW(window, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(static_cast<WORD>(Width(after)), static_cast<WORD>(Height(after))));
    return TRUE;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    const Window* found = FindDialog(dialog);
    if (found == nullptr || rect == nullptr) return FALSE;
    const qx::ui::BaseUnits base = found->dialog->base;
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height: with base 7 by 15, 50 across is 87.5, rounded to 88, and 14 down is 26.25, rounded
    // to 26. Each edge is rounded by itself, so a mapped width may differ by a pixel from the same
    // width mapped from zero.
    rect->left = MulDiv(rect->left, base.width, 4);
    rect->right = MulDiv(rect->right, base.width, 4);
    rect->top = MulDiv(rect->top, base.height, 8);
    rect->bottom = MulDiv(rect->bottom, base.height, 8);
    return TRUE;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // Two 32-bit factors give at most 2^62 in magnitude, so the 64-bit product cannot overflow.
    const int64_t product = static_cast<int64_t>(number) * numerator;
    // Rounding is done on magnitudes and the sign is put back afterwards, which sends halves away
    // from zero: -7 * 1 / 2 gives (7 + 1) / 2 = 4, then -4.
    const int64_t magnitude =
        (std::llabs(product) + std::llabs(denominator) / 2) / std::llabs(denominator);
    const int64_t result = (product < 0) != (denominator < 0) ? -magnitude : magnitude;
    // A result outside int also gives -1, so callers cannot tell it from a true -1.
    return result < INT_MIN || result > INT_MAX ? -1 : static_cast<int>(result);
}

namespace qx::ui {

// Asks for the length, then for the text, both through messages. For "OK" the length is 2, the
// buffer holds 3 with the terminator, and the string is cut back to the 2 characters copied.
std::u16string WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(0, copied)));
    return text;
}

int ItemCount(HWND control) {
    const Window* found = Find(control);
    return found != nullptr ? static_cast<int>(found->items.size()) : 0;
}

// Returns a copy, which stays good when the list changes. An index out of range gives the same
// empty string as an item without text.
std::u16string ItemText(HWND control, int index) {
    const Window* found = Find(control);
    if (found == nullptr || index < 0 || index >= static_cast<int>(found->items.size())) return {};
    return found->items[static_cast<size_t>(index)].text;
}

// An unknown handle gives -1, which is no valid index, so callers can test for a negative value.
int Selection(HWND control) {
    const Window* found = Find(control);
    return found != nullptr ? found->selection : -1;
}

// Keeps the bare pointer, through which Tell calls on later changes. The view must therefore
// outlive its use by the dialog or be replaced first; null detaches it.
void SetDialogView(HWND dialog, DialogView* view) {
    Window* found = FindDialog(dialog);
    if (found != nullptr) found->dialog->view = view;
}

BaseUnits DialogBaseUnits(HWND dialog) {
    const Window* found = FindDialog(dialog);
    return found != nullptr ? found->dialog->base : BaseUnits{};
}

UINT DialogTemplateId(HWND dialog) {
    const Window* found = FindDialog(dialog);
    return found != nullptr ? found->dialog->source.id : 0;
}

// Hands out a copy, so the caller may keep it after the dialog has been removed.
std::optional<DialogTemplate> DialogTemplateOf(HWND dialog) {
    const Window* found = FindDialog(dialog);
    if (found == nullptr) return std::nullopt;
    return found->dialog->source;
}

// False covers both a dialog that still runs and a handle that names none, and `result` is then
// left untouched.
bool DialogEnded(HWND dialog, INT_PTR* result) {
    const Window* found = FindDialog(dialog);
    if (found == nullptr || !found->dialog->ended) return false;
    if (result != nullptr) *result = found->dialog->result;
    return true;
}

}  // namespace qx::ui
