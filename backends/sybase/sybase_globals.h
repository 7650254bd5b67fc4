// Process-wide state of the Sybase client: its libraries, the one CT-Library context, and
// the last message of the client library, which GetError reports for Sybase.
#pragma once

#include <cstdint>
#include <string>

void ResetSybaseGlobals();
void UnloadSybaseLibrarys();
// 1 when both Sybase client libraries are loaded and resolved, else 0.
int LoadSybaseLibrarys();

// The one CT-Library context of the process; a pooled Sybase connection may publish its own.
void*& SybaseSharedContext();

struct SybaseMessage {
    int32_t number = 0;
    std::u16string text;
};
const SybaseMessage& SybaseLastMessage();
void ClearSybaseLastMessage();
