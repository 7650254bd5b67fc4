// The font a template names, as this machine has it, and its dialog base units.
#pragma once

#include <wx/font.h>

#include "platform/resources/dialog_template.h"
#include "platform/ui/dialog_runner.h"

namespace qx::ui::gtk {

// The template's face when installed, else the first installed CJK face of a short list
// (Windows' Chinese faces are not on Linux), else the toolkit's default face; at the
// template's point size. A template without DS_SETFONT gets the default GUI font.
wxFont TemplateFont(const DialogTemplate& dialog);

// Windows' rule for a font's base units: the average width of the 52 Latin letters as
// (width / 26 + 1) / 2, and the character height, measured with this font on the screen.
BaseUnits MeasureBaseUnits(const wxFont& font);

}  // namespace qx::ui::gtk
