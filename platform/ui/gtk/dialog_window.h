// One dialog of the layer drawn as a real window: a wxDialog with a widget for each control,
// placed at the control's pixels. The model stays the truth: the widgets follow every change
// the dialog's code makes (the view), and what the user does goes back to the model as the
// user's actions of dialog_runner.h.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <exception>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/dialog_runner.h"
#include "platform/ui/gtk/drawn_signal.h"

namespace qx::ui::gtk {

class DialogWindow final : public DialogView, public ShownDialog {
  public:
    DialogWindow(HWND dialog, const wxFont& font, wxWindow* owner);
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Shows the dialog modally until the model's dialog has ended, or until a call into the
    // model threw; then returns that exception, for the runner to rethrow once the window is
    // gone.
    std::exception_ptr Run();
    wxWindow* Window() { return &frame_; }

    // DialogView
    void TextChanged(HWND window) override;
    void ItemsChanged(HWND control) override;
    void SelectionChanged(HWND control) override;
    void EnabledChanged(HWND window) override;
    void Moved(HWND window) override;
    void FocusChanged(HWND control) override;
    void Ended(HWND dialog) override;

    // ShownDialog
    bool AllocatedRect(HWND control, RECT* rect) const override;
    bool AllocatedClientSize(int* width, int* height) const override;
    std::u16string ShownText(HWND control) const override;
    int ShownSelection(HWND control) const override;
    bool SaveScreenshot(const std::string& path) const override;
    bool ToolkitClick(HWND button) override;
    bool ToolkitSelect(HWND listOrCombo, int index) override;
    bool ToolkitType(HWND edit, std::u16string_view text) override;

  private:
    void MakeWidget(HWND control);
    void BindUserActions(HWND control, wxWindow* widget);
    void FillItems(HWND control);
    void PlaceWidget(HWND control);
    void OnKey(wxKeyEvent& event);
    bool WantsReturn(wxWindow* focused) const;
    void OnClose(wxCloseEvent& event);
    void OnSize(wxSizeEvent& event);
    // Reports the dialog shown once the toolkit has placed and drawn it.
    void OnShownCheck(wxTimerEvent& event);
    wxWindow* WidgetOf(HWND control) const;
    // Runs a toolkit handler's call into the model, the dialog's own code behind it. An
    // exception must not unwind through GTK's C frames: the first is kept and ends the run.
    template <typename Call>
    void Guarded(Call&& call) noexcept;

    HWND dialog_;
    wxDialog frame_;
    wxTimer shownCheck_;
    std::unique_ptr<DrawnWatch> drawn_;  // watches the client area until it is first drawn
    int shownChecks_ = 0;
    // While the view follows the model, or goes away, the toolkit's events are echoes of what
    // the code did, not the user's.
    bool quiet_ = false;
    std::exception_ptr failure_;         // the first exception a handler's call threw
    std::map<HWND, wxWindow*> widgets_;  // owned by frame_, as wxWidgets' children are
};

}  // namespace qx::ui::gtk
