// The component that the host tool works: the one it was built or installed with (beside it
// in the build tree, in ../<libdir>/ when installed), and that the registry names that file.
#pragma once

#include <string>

// The component's full path: explicitPath when given, else the tool's own. A missing file is
// a failure that names where it was looked for.
std::string ComponentPath(const std::string& explicitPath);

// Registers the component at path unless the registry already names that file (always when
// forced). Returns what was done in words, empty when nothing was; a failure throws.
std::string EnsureRegistered(const std::string& path, bool force);
