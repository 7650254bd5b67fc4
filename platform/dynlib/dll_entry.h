// Runs a module's DllMain when the shared object is loaded and unloaded, as Windows does.
// Used by the shared module only: a static build of the same code attaches explicitly.
#pragma once

#include "platform/dynlib/dynlib.h"

#define QX_DLL_ENTRY_POINT(DllMainFn)                                                       \
    namespace {                                                                             \
    HMODULE qx_dll_self_ = nullptr;                                                         \
    __attribute__((constructor)) void qx_dll_attach_() {                                    \
        qx_dll_self_ = QxModuleFromAddress(reinterpret_cast<const void*>(&qx_dll_attach_)); \
        DllMainFn(qx_dll_self_, DLL_PROCESS_ATTACH, nullptr);                               \
    }                                                                                       \
    __attribute__((destructor)) void qx_dll_detach_() {                                     \
        DllMainFn(qx_dll_self_, DLL_PROCESS_DETACH, nullptr);                               \
    }                                                                                       \
    }
