#include "backends/client_globals.h"

SharedOciHandles& OracleSharedHandles() {
    static SharedOciHandles handles;
    return handles;
}

void*& SybaseSharedContext() {
    static void* context = nullptr;
    return context;
}

// Neither client library is loaded by this build: the shared handles are only ever emptied,
// nothing is unloaded, and no Sybase message is ever kept.
void ResetOracleGlobals() {
    OracleSharedHandles() = SharedOciHandles{};
}
void UnloadOracleLibrarys() {}
int LoadOracleLibrarys() {
    return 0;
}
void ResetSybaseGlobals() {
    SybaseSharedContext() = nullptr;
}
void UnloadSybaseLibrarys() {}
int LoadSybaseLibrarys() {
    return 0;
}
void ClearSybaseLastMessage() {}

const SybaseMessage& SybaseLastMessage() {
    static const SybaseMessage none;
    return none;
}
