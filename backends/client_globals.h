// Process-wide state of the Oracle (raw OCI) and Sybase client layers.
#pragma once

#include <cstdint>
#include <string>

void ResetOracleGlobals();
void UnloadOracleLibrarys();
// 1 when the raw OCI entry points are loaded, else 0.
int LoadOracleLibrarys();
void ResetSybaseGlobals();
void UnloadSybaseLibrarys();
// 1 when both Sybase client libraries are loaded and resolved, else 0.
int LoadSybaseLibrarys();

// The process's shared raw-OCI handles; a pooled Oracle connection publishes its own set here.
// Opaque until the OCI layer gives them their types.
struct SharedOciHandles {
    void* environment = nullptr;
    void* error = nullptr;
    void* serviceContext = nullptr;
    void* server = nullptr;
};
SharedOciHandles& OracleSharedHandles();
// The one CT-Library context of the process; a pooled Sybase connection may publish its own.
void*& SybaseSharedContext();
// The process-wide last message of the Sybase client library, which GetError reports.
void ClearSybaseLastMessage();

struct SybaseMessage {
    int32_t number = 0;
    std::u16string text;
};
const SybaseMessage& SybaseLastMessage();
