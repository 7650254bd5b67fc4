// Process-level life of the component: the configuration read once at load, the process-wide
// pool lock, the satellite texts and the attach and detach sequences.
#pragma once

#include "platform/bstr/bstr.h"
#include "platform/com/server_module.h"
#include "platform/sync/sync.h"
#include "platform/win32/types.h"

struct ModuleConfig {
    int32_t Debug = 0;
    int32_t connection_max = 20;
    int32_t connection_per_apps = 10;
    qx::Bstr logpath;
    HMODULE satellite = nullptr;
    CRITICAL_SECTION poolLock{};
};

// Written only while the module attaches; read without a lock afterwards.
ModuleConfig& Config();
qx::ServerModule& Module();

void ReadConfigFromRegistry();
// 1 when a satellite string library is loaded, 0 when the component's own table serves.
int LoadResourceDll();
HMODULE LoadDll(const char* path);
// The unload check's clean-up: frees the process-wide connection list (with a warning when it
// held entries) and lets the client libraries go.
void FreeIdleGlobalConnections();

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
