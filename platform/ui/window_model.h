// The layer's windows (internal to libqxplatform): a table of handles to window records, the
// state of each control and of each running dialog, and the dispatch of messages to them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/resources/dialog_template.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/window_messages.h"

namespace qx::ui::model {

enum class Kind { Dialog, PushButton, GroupBox, Edit, Static, ListBox, ComboBox };

struct Item {
    std::u16string text;
    LPARAM data = 0;
};

struct DialogState {
    DialogTemplate source;  // what the dialog was made from
    DLGPROC proc = nullptr;
    LONG_PTR msgResult = 0;  // DWLP_MSGRESULT
    LONG_PTR user = 0;       // DWLP_USER
    bool ended = false;
    INT_PTR result = 0;
    BaseUnits base;
    RECT frame{};
    DialogView* view = nullptr;
    HWND focus = nullptr;
    std::vector<HWND> controls;  // template order, which is the tab order
};

struct Window {
    HWND handle = nullptr;
    Kind kind = Kind::Static;
    std::u16string className;
    int id = 0;
    DWORD style = 0;
    std::u16string text;
    // A control's rectangle in its dialog's client pixels; a dialog's window rectangle on the
    // screen.
    RECT rect{};
    LONG_PTR userData = 0;  // GWLP_USERDATA
    HWND parent = nullptr;
    std::vector<Item> items;  // list and combo boxes
    int selection = -1;
    std::unique_ptr<DialogState> dialog;  // dialogs only

    bool enabled() const { return (style & WS_DISABLED) == 0; }
};

// The window behind a handle, or null (with ERROR_INVALID_WINDOW_HANDLE set).
Window* Find(HWND handle);
// The window when it is a dialog, else null.
Window* FindDialog(HWND handle);
// The dialog a window belongs to (itself for a dialog).
Window* DialogOf(Window& window);
// Gives the window a handle and takes it into the table.
HWND Add(std::unique_ptr<Window> window);
// Removes a dialog and its controls.
void Remove(HWND dialog);

// Tells the view of the window's dialog, if it has one, of a change.
void Tell(Window& window, void (DialogView::*change)(HWND));

// WM_COMMAND with a control's notification, sent to its dialog.
void Notify(Window& control, WORD code);

// The messages of a control (Kind other than Dialog).
LRESULT ControlMessage(Window& control, UINT message, WPARAM wParam, LPARAM lParam);
// A dialog's procedure, then the default dialog handling.
LRESULT DialogMessage(Window& dialog, UINT message, WPARAM wParam, LPARAM lParam);

// This thread's running dialogs, innermost last.
std::vector<HWND>& RunningDialogs();

}  // namespace qx::ui::model
