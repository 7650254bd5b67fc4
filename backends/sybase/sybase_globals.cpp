#include "backends/sybase/sybase_globals.h"

void*& SybaseSharedContext() {
    static void* context = nullptr;
    return context;
}

// The Sybase client layer is not carried yet: nothing is loaded or unloaded, and no message
// is ever kept.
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
