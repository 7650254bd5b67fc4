// Texts the component carries as resources, built from the files of this folder.
#pragma once

#include <cstddef>

namespace qx::resources {
// The class's registry script (QuorvixDb.rgs).
extern const char kRegistryScript[];
// The component's dialog templates, a resource container (dialogs.qxrc) as its bytes.
extern const unsigned char kDialogTemplates[];
extern const size_t kDialogTemplatesSize;
}  // namespace qx::resources
