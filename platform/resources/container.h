// The resource container: the data file that stands in for a satellite resource library.
// UTF-8 text, first line "QXRC 1", then one "id<TAB>text" line per string and DIALOG blocks
// for dialog templates (README.md).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/resources/dialog_template.h"
#include "platform/win32/types.h"

namespace qx {

using StringContainerEntries = std::vector<std::pair<UINT, std::u16string>>;

// Everything a container holds: strings sorted by id, dialogs sorted by id.
struct ContainerContents {
    StringContainerEntries strings;
    std::vector<DialogTemplate> dialogs;
};

namespace resources {

// True when the bytes begin like a container ("QXRC "), whatever its version: the loader
// then reports a bad container instead of handing the file to dlopen.
QX_EXPORT bool LooksLikeContainer(std::string_view firstBytes);

// Parses a whole container. A malformed line, an unknown escape, text that is not UTF-8, an
// unfinished dialog or an id given twice fails with "line N: why" in *error.
QX_EXPORT bool ParseContents(std::string_view bytes, ContainerContents* out, std::string* error);
// The strings alone (a container's dialogs are checked, then dropped).
QX_EXPORT bool ParseContainer(std::string_view bytes, StringContainerEntries* out,
                              std::string* error);

}  // namespace resources

// Writes a container the parser accepts (replacing the file through a rename). False when
// the file cannot be written, an id repeats or a text holds an unpaired surrogate.
QX_EXPORT bool WriteStringContainer(const std::string& nativePath,
                                    const StringContainerEntries& entries);
// The same for strings and dialog templates; false also for a dialog id outside 1 to 65535,
// a control id outside -1 to 65534 or a control class the format does not know.
QX_EXPORT bool WriteContainer(const std::string& nativePath, const ContainerContents& contents);
// The container's text, as WriteContainer would write it (false on the same faults).
QX_EXPORT bool FormatContainer(const ContainerContents& contents, std::string* bytes);

}  // namespace qx
