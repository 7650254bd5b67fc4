// The window module's runner: one DialogWindow per modal run, nested runs owned by the one
// outside them.
#include "platform/ui/gtk/window_runner.h"

#include <exception>

#include "platform/ui/gtk/dialog_window.h"
#include "platform/ui/gtk/font_choice.h"
#include "platform/ui/window_api.h"

namespace qx::ui::gtk {

BaseUnits WindowRunner::MeasureFont(const DialogTemplate& dialog) {
    return MeasureBaseUnits(TemplateFont(dialog));
}

RECT WindowRunner::Frame(const DialogTemplate& dialog) {
    // The window manager draws the frame; the model's screen positions are nominal.
    return NominalFrame(dialog);
}

void WindowRunner::Run(HWND dialog) {
    const std::optional<DialogTemplate> source = DialogTemplateOf(dialog);
    if (!source) return;
    std::exception_ptr failure;
    {
        DialogWindow window(dialog, TemplateFont(*source), ActiveWindow());
        shown_.push_back(&window);
        failure = window.Run();
        shown_.pop_back();
    }
    // Rethrown once the window is gone, for DialogBoxParamW to fail the run as it does headless.
    if (failure) std::rethrow_exception(failure);
}

wxWindow* WindowRunner::ActiveWindow() const {
    return shown_.empty() ? nullptr : shown_.back()->Window();
}

}  // namespace qx::ui::gtk
