// FindRegistryValue: the depth-first search of a registry subtree for a value, which the
// OCI library loader uses to find the Oracle client's folder.
#pragma once

#include <string>

#include "platform/win32/types.h"

// 0 only when subkey cannot be opened under root, else 1. out is assigned only when the value
// is found: in subkey itself, else in its subkeys in enumeration order, depth first, each
// opened under HKEY_LOCAL_MACHINE. A value of more than 260 bytes counts as not found. A
// subkey that cannot be enumerated ends the search with the system's text of the error in a
// message box captioned "REVevuzi"; the result is still 1.
int FindRegistryValue(HKEY root, const std::string& subkey, const char* name, std::string& out);
