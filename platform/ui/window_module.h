// The entry of the window module, the shared object that draws dialogs as real windows
// (platform/ui/gtk): the layer loads it by this name and asks it for its runner.
#pragma once

#include "platform/ui/dialog_runner.h"

namespace qx::ui {

inline constexpr char kWindowModuleName[] = "libqxui_gtk.so";
inline constexpr char kCreateWindowRunnerSymbol[] = "QxCreateWindowRunner";

}  // namespace qx::ui

// Starts the toolkit on the display and returns the module's runner (it lives as long as the
// process), or null when the toolkit cannot start. Called once, on the thread that will run
// every dialog.
using QxCreateWindowRunnerFn = qx::ui::ModalRunner* (*)();
