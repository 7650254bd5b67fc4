// The DT_NEEDED names of a 64-bit ELF shared object, read from its file without mapping it.
#pragma once

#include <string>
#include <vector>

namespace qx::modules {

// In the order the file lists them; empty when the file is no 64-bit little-endian ELF object
// or its dynamic section cannot be read.
std::vector<std::string> NeededLibraries(const std::string& path);

}  // namespace qx::modules
