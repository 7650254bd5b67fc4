// Process-wide state of the raw OCI layer: the client library its table was filled from, and
// the shared handle set on which the entries of the process-wide list begin their sessions
// (a pooled Oracle connection publishes its own set here).
#pragma once

#include <memory>

#include "backends/oracle/raw_oci.h"

// At process attach: no shared handles and no library.
void ResetOracleGlobals();
// 1 when the raw table is loaded; loads it first, from the library the Oracle client layer
// finds, when it is not. 0 when there is none to be had.
int LoadOracleLibrarys();
// At the unload check: nothing without a library; else the shared set and the library are
// let go (each freed with its last holder), with the warnings of the unload.
void UnloadOracleLibrarys();
// Detaches the shared server and frees the shared server, service context and error handle;
// the environment and the library stay. Nothing in the component calls it.
void cleanup_oracle();

// The loaded library, or null.
std::shared_ptr<RawOciLibrary> OracleLibrary();
// The shared handle set, or null.
std::shared_ptr<OciHandleSet> SharedOciHandles();
// The shared set, made (with no handle yet) when there is none; null without a library.
std::shared_ptr<OciHandleSet> SharedOciHandlesForConnect();
// Makes a set the shared one, in place of what was shared before.
void PublishOciHandles(std::shared_ptr<OciHandleSet> handles);
