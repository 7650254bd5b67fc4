// Dialog templates as resource data: what a Windows DLGTEMPLATE carries (the dialog's style,
// position and size in dialog units, font and caption) and its controls in template order,
// which is also their tab order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace qx {

struct ControlTemplate {
    int32_t id = 0;            // -1 is IDC_STATIC, the id of controls nobody addresses
    std::u16string className;  // "Button", "Edit", "Static", "ListBox" or "ComboBox"
    DWORD style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::u16string text;
};

struct DialogTemplate {
    UINT id = 0;  // the resource id, 1 to 65535 (MAKEINTRESOURCE)
    DWORD style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::u16string fontName;               // with DS_SETFONT
    uint16_t pointSize = 0;
    std::u16string caption;
    std::vector<ControlTemplate> controls;
};

// The template a module carries under id: the component's own (registered at attach) or a
// satellite's (read from its container). A copy, taken under the module table's lock.
QX_EXPORT std::optional<DialogTemplate> FindDialogTemplate(HINSTANCE instance, UINT id);

}  // namespace qx

// Registers the dialog templates of a resource container's bytes for a module that carries
// them as code does (the component's own), replacing any it had. FALSE when the bytes do not
// parse (the reason in qx::LastLoadError) or name no module; the module keeps what it had.
QXAPI BOOL QxSetModuleDialogs(HMODULE module, const char* containerBytes, size_t size);
