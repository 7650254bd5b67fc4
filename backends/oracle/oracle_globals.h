// Process-wide state of the Oracle client: the raw OCI entry points and the shared handles.
#pragma once

void ResetOracleGlobals();
void UnloadOracleLibrarys();
// 1 when the raw OCI entry points are loaded, else 0.
int LoadOracleLibrarys();

// The process's shared raw-OCI handles; a pooled Oracle connection publishes its own set here.
// Opaque until the OCI layer gives them their types.
struct SharedOciHandles {
    void* environment = nullptr;
    void* error = nullptr;
    void* serviceContext = nullptr;
    void* server = nullptr;
};
SharedOciHandles& OracleSharedHandles();
