// Built into the shared module only: the loader's attach and detach run DllMain.
#include "core/module.h"
#include "platform/dynlib/dll_entry.h"

QX_DLL_ENTRY_POINT(DllMain)
