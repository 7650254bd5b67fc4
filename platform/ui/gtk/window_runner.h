// The window module's runner: measures template fonts with the toolkit and runs each dialog
// as a modal wxDialog. It also knows the dialog shown innermost, which the file dialog takes
// as its owner.
#pragma once

#include <vector>

#include "platform/ui/dialog_runner.h"

class wxWindow;

namespace qx::ui::gtk {

class DialogWindow;

class WindowRunner final : public ModalRunner {
  public:
    BaseUnits MeasureFont(const DialogTemplate& dialog) override;
    RECT Frame(const DialogTemplate& dialog) override;
    void Run(HWND dialog) override;

    // The innermost dialog on the screen, or null.
    wxWindow* ActiveWindow() const;

  private:
    std::vector<DialogWindow*> shown_;
};

}  // namespace qx::ui::gtk
