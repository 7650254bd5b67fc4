#include "backends/client_globals.h"

// Neither client library is loaded by this build, so there is no shared state to reset or
// unload yet.
void ResetOracleGlobals() {}
void UnloadOracleLibrarys() {}
void ResetSybaseGlobals() {}
void UnloadSybaseLibrarys() {}
void ClearSybaseLastMessage() {}
