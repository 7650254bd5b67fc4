// Which runner plays a dialog (internal to libqxplatform).
#pragma once

#include "platform/ui/dialog_runner.h"

namespace qx::ui {

// The runner set with SetModalRunner; else the window module's, when a display is present
// and the module starts; else the one that closes every dialog at once.
ModalRunner& ChosenRunner();

}  // namespace qx::ui
