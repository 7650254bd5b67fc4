// The toolkit's file dialog as the layer's open-file sink, owned by the dialog shown innermost.
#pragma once

#include "platform/msgbox/open_file_name.h"

namespace qx::ui::gtk {

class WindowRunner;

// context: the WindowRunner.
BOOL ToolkitOpenFile(void* context, const OPENFILENAMEW* record, std::u16string* chosen);

}  // namespace qx::ui::gtk
