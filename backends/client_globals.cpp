#include "backends/client_globals.h"

// Neither client library is loaded by this build, so there is no shared state to reset or
// unload yet, and no Sybase message is ever kept.
void ResetOracleGlobals() {}
void UnloadOracleLibrarys() {}
void ResetSybaseGlobals() {}
void UnloadSybaseLibrarys() {}
void ClearSybaseLastMessage() {}

const SybaseMessage& SybaseLastMessage() {
    static const SybaseMessage none;
    return none;
}
