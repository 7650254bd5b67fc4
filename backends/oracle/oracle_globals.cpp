#include "backends/oracle/oracle_globals.h"

SharedOciHandles& OracleSharedHandles() {
    static SharedOciHandles handles;
    return handles;
}

// The raw OCI layer is not carried yet: the shared handles are only ever emptied and the
// entry points never load.
void ResetOracleGlobals() {
    OracleSharedHandles() = SharedOciHandles{};
}
void UnloadOracleLibrarys() {}
int LoadOracleLibrarys() {
    return 0;
}
