// The seam between the dialog model and what shows a dialog to a user: a modal runner (the
// headless driver of headless_driver.h, or the real windows of the window module), the view
// through which a runner hears of every change the dialog's code makes, and the user's actions
// that a runner reports back.
//
// With no runner set, a dialog runs on real windows when a display is present ($DISPLAY or
// $WAYLAND_DISPLAY) and the window module (libqxui_gtk.so, beside libqxplatform.so) starts its
// toolkit; otherwise nobody can answer it, and it is closed at once as a user closing its
// window would close it, with one line on standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/resources/dialog_template.h"
#include "platform/ui/window_messages.h"
#include "platform/win32/types.h"

namespace qx::ui {

// A font's dialog base units as Windows computes them: the average width of the 52 Latin
// letters, rounded as (width / 26 + 1) / 2, and the character cell height, in pixels.
// Horizontal dialog units become MulDiv(x, width, 4) pixels, vertical ones MulDiv(y, height, 8).
struct BaseUnits {
    int width = 0;
    int height = 0;
};

// The base units of a font when nothing measures it: a CJK font at 96 dots per inch (the
// point size's pixel height, Latin letters half as wide), the cell of "宋体" 9 point on
// Windows (6 x 12); the system font's 8 x 16 for a template without DS_SETFONT.
QX_EXPORT BaseUnits NominalBaseUnits(const DialogTemplate& dialog);
// The frame when nothing draws one: 3-pixel borders (8 with WS_THICKFRAME) and a 23-pixel
// caption bar with WS_CAPTION.
QX_EXPORT RECT NominalFrame(const DialogTemplate& dialog);

// Told of every change of a dialog's model, after it is made.
class DialogView {
  public:
    virtual void TextChanged(HWND window) = 0;
    virtual void ItemsChanged(HWND control) = 0;  // items, and with them the selection
    virtual void SelectionChanged(HWND control) = 0;
    virtual void EnabledChanged(HWND window) = 0;
    virtual void Moved(HWND window) = 0;  // a control, or the dialog's size
    virtual void FocusChanged(HWND control) = 0;
    virtual void Ended(HWND dialog) = 0;  // EndDialog was called

  protected:
    ~DialogView() = default;
};

class ModalRunner {
  public:
    // Base units of the template's font, in the pixels the runner shows.
    virtual BaseUnits MeasureFont(const DialogTemplate& dialog) = 0;
    // The non-client frame around a dialog's client area: left, top, right and bottom widths.
    virtual RECT Frame(const DialogTemplate& dialog) = 0;
    // The user's part of a dialog that WM_INITDIALOG left open. Should return once the dialog
    // has ended; one still open then is closed (WM_CLOSE) and, failing that, ended with
    // IDCANCEL, so no run waits for ever.
    virtual void Run(HWND dialog) = 0;

  protected:
    ~ModalRunner() = default;
};

// Installs a runner for every dialog of the process (null returns to the default choice
// above) and returns the one it replaces.
QX_EXPORT ModalRunner* SetModalRunner(ModalRunner* runner);

// The view of a dialog, for as long as the runner shows it (null: none).
QX_EXPORT void SetDialogView(HWND dialog, DialogView* view);
QX_EXPORT BaseUnits DialogBaseUnits(HWND dialog);
// The id of the template a dialog was made from; 0 for a handle that names no dialog.
QX_EXPORT UINT DialogTemplateId(HWND dialog);
// The template itself (its controls in the order GetWindow walks them).
QX_EXPORT std::optional<DialogTemplate> DialogTemplateOf(HWND dialog);
// True once EndDialog was called, with its result.
QX_EXPORT bool DialogEnded(HWND dialog, INT_PTR* result);
// The number of items of a list or combo box and one item's text (empty past the end).
QX_EXPORT int ItemCount(HWND control);
QX_EXPORT std::u16string ItemText(HWND control, int index);
// The selected item, -1 for none.
QX_EXPORT int Selection(HWND control);

// What a back-end that draws real windows knows once a dialog is on the screen, and the user's
// actions as its toolkit itself delivers them (through the toolkit's own signals).
class ShownDialog {
  public:
    // The rectangle the toolkit gave a control, in the dialog's client pixels.
    virtual bool AllocatedRect(HWND control, RECT* rect) const = 0;
    // The dialog's client area as the toolkit sized it.
    virtual bool AllocatedClientSize(int* width, int* height) const = 0;
    // What the toolkit shows: a control's text, a list's selected item (-1 for none).
    virtual std::u16string ShownText(HWND control) const = 0;
    virtual int ShownSelection(HWND control) const = 0;
    // Writes what the dialog shows as a PNG file.
    virtual bool SaveScreenshot(const std::string& path) const = 0;
    virtual bool ToolkitClick(HWND button) = 0;
    // A pick in a list box or a drop-down list.
    virtual bool ToolkitSelect(HWND listOrCombo, int index) = 0;
    // An edit's whole text replaced, as by typing.
    virtual bool ToolkitType(HWND edit, std::u16string_view text) = 0;

  protected:
    ~ShownDialog() = default;
};
// Called by such a back-end when a dialog is first drawn, within the modal run: a hook may
// play the user's actions. Null removes it.
using ShownDialogHook = void (*)(void* context, HWND dialog, ShownDialog& shown);
QX_EXPORT void SetShownDialogHook(ShownDialogHook hook, void* context);
QX_EXPORT void ReportDialogShown(HWND dialog, ShownDialog& shown);

// The toolkit's file dialog, which the window module puts in place of the default open-file
// sink, as a test sees it once it is on the screen.
class ShownFileDialog {
  public:
    // The folder it shows, and the name of the filter it has chosen.
    virtual std::u16string Folder() const = 0;
    virtual std::u16string FilterName() const = 0;
    virtual bool SaveScreenshot(const std::string& path) const = 0;
    // The user's Cancel, through the toolkit's own response.
    virtual void Cancel() = 0;
    // The user types a file name (in the folder shown) and presses Open; false when the dialog
    // takes no typed names (a file that must exist is picked from the list).
    virtual bool TypeNameAndOpen(std::u16string_view name) = 0;

  protected:
    ~ShownFileDialog() = default;
};
using ShownFileDialogHook = void (*)(void* context, ShownFileDialog& shown);
QX_EXPORT void SetShownFileDialogHook(ShownFileDialogHook hook, void* context);
QX_EXPORT void ReportFileDialogShown(ShownFileDialog& shown);

// What a user does, as a runner reports it; the dialog's code hears it as Windows tells it.
// Each returns false and does nothing when the window is missing, disabled, of another kind,
// or its dialog has ended.
namespace user {
// Replaces an edit's text (EN_CHANGE).
QX_EXPORT bool TypeText(HWND edit, std::u16string_view text);
// Selects an item of a list box (LBN_SELCHANGE when it has LBS_NOTIFY) or a combo box
// (CBN_SELCHANGE); false for an index past the items.
QX_EXPORT bool Pick(HWND listOrCombo, int index);
// A double click on a list box item: the pick, then LBN_DBLCLK (with LBS_NOTIFY).
QX_EXPORT bool DoubleClick(HWND list, int index);
// A push button's click (BN_CLICKED); group boxes take no clicks.
QX_EXPORT bool Click(HWND button);
// The window's close box (WM_CLOSE); by default a dialog takes it as IDCANCEL.
QX_EXPORT bool Close(HWND dialog);
// Enter clicks the push button that has the focus, else the default push button (IDOK when
// there is none); in a multi-line edit with ES_WANTRETURN it is the edit's.
QX_EXPORT bool PressEnter(HWND dialog);
// Escape: IDCANCEL.
QX_EXPORT bool PressEscape(HWND dialog);
// F1: WM_HELP for the control that has the focus (the dialog when none has).
QX_EXPORT bool PressF1(HWND dialog);
// A new client size for the dialog (WM_SIZE); only a dialog with WS_THICKFRAME can be resized.
QX_EXPORT bool Resize(HWND dialog, int clientWidth, int clientHeight);
QX_EXPORT bool Focus(HWND control);
}  // namespace user

}  // namespace qx::ui
