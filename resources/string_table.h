// The component's own string table, built from strings.txt.
#pragma once

#include <cstddef>

#include "platform/resources/strings.h"

namespace qx::resources {
extern const QxStringEntry kComponentStrings[];
extern const size_t kComponentStringCount;
}  // namespace qx::resources
