// Runs a module's DllMain when the shared object is loaded and unloaded, as Windows does.
// Used by the shared module only: a static build of the same code attaches explicitly.
//
// The detach is registered with atexit at the end of the attach, not as a destructor: the
// runtime runs a module's atexit functions in reverse order, at dlclose and at process exit
// alike, so the detach runs before the statics that the attach created are destroyed.
#pragma once

#include <cstdlib>

#include "platform/dynlib/dynlib.h"

#define QX_DLL_ENTRY_POINT(DllMainFn)                                                       \
    namespace {                                                                             \
    HMODULE qx_dll_self_ = nullptr;                                                         \
    void qx_dll_detach_() {                                                                 \
        DllMainFn(qx_dll_self_, DLL_PROCESS_DETACH, nullptr);                               \
    }                                                                                       \
    __attribute__((constructor)) void qx_dll_attach_() {                                    \
        qx_dll_self_ = QxModuleFromAddress(reinterpret_cast<const void*>(&qx_dll_attach_)); \
        DllMainFn(qx_dll_self_, DLL_PROCESS_ATTACH, nullptr);                               \
        std::atexit(qx_dll_detach_);                                                        \
    }                                                                                       \
    }
