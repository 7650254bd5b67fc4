// Texts the component carries as resources, built from the files of this folder.
#pragma once

namespace qx::resources {
// The class's registry script (QuorvixDb.rgs).
extern const char kRegistryScript[];
}  // namespace qx::resources
