// Process-wide state of the Oracle (raw OCI) and Sybase client layers.
#pragma once

void ResetOracleGlobals();
void UnloadOracleLibrarys();
void ResetSybaseGlobals();
void UnloadSybaseLibrarys();
// The process-wide last message of the Sybase client library, which GetError reports.
void ClearSybaseLastMessage();
