// Built into the shared module only: the loader's attach and detach run DllMain.
#include "platform/dynlib/dll_entry.h"
#include "core/module/module.h"

QX_DLL_ENTRY_POINT(DllMain)
