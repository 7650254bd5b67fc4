// The resource container: the data file that stands in for a satellite string library.
// UTF-8 text, first line "QXRC 1", then one "id<TAB>text" line per string (README.md).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/types.h"

namespace qx {

using StringContainerEntries = std::vector<std::pair<UINT, std::u16string>>;

namespace resources {

// True when the bytes begin like a container ("QXRC "), whatever its version: the loader
// then reports a bad container instead of handing the file to dlopen.
QX_EXPORT bool LooksLikeContainer(std::string_view firstBytes);

// Parses a whole container into entries sorted by id. A malformed line, an unknown escape,
// text that is not UTF-8 or an id given twice fails with "line N: why" in *error.
QX_EXPORT bool ParseContainer(std::string_view bytes, StringContainerEntries* out,
                              std::string* error);

}  // namespace resources

// Writes a container the parser accepts (replacing the file through a rename). False when
// the file cannot be written, an id repeats or a text holds an unpaired surrogate.
QX_EXPORT bool WriteStringContainer(const std::string& nativePath,
                                    const StringContainerEntries& entries);

}  // namespace qx
