// Process-wide state of the Oracle (raw OCI) and Sybase client layers.
#pragma once

#include <cstdint>
#include <string>

void ResetOracleGlobals();
void UnloadOracleLibrarys();
void ResetSybaseGlobals();
void UnloadSybaseLibrarys();
// The process-wide last message of the Sybase client library, which GetError reports.
void ClearSybaseLastMessage();

struct SybaseMessage {
    int32_t number = 0;
    std::u16string text;
};
const SybaseMessage& SybaseLastMessage();
