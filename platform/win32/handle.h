// Kernel handles: every HANDLE the layer gives out points at one of these, so that
// CloseHandle works for files and mutexes alike.
#pragma once

#include "platform/win32/types.h"

QXAPI BOOL CloseHandle(HANDLE h);

namespace qx {
class KernelObject {
  public:
    virtual ~KernelObject() = default;
};

// The object behind a handle, or null for null or INVALID_HANDLE_VALUE.
inline KernelObject* ObjectOf(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    return static_cast<KernelObject*>(h);
}
}  // namespace qx
