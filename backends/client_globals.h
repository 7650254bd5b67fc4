// Process-wide state of the Oracle (raw OCI) and Sybase client layers.
#pragma once

void ResetOracleGlobals();
void UnloadOracleLibrarys();
void ResetSybaseGlobals();
void UnloadSybaseLibrarys();
