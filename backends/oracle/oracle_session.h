// One raw OCI session of an Oracle connection, as list entries and pooled connections begin
// it: the check of the user and password, the handle set completed for the database, the
// session begun on it, and its end.
#pragma once

#include <functional>

#include "backends/oracle/raw_oci.h"
#include "platform/bstr/bstr.h"

struct OracleLogon {
    const qx::Bstr& database;
    const qx::Bstr& user;
    const qx::Bstr& password;
};

// The string-table ids of what a connect tells its caller: a missing user or password, and
// a failed connect.
struct OracleConnectTexts {
    UINT noUser;
    UINT noPassword;
    UINT failed;
};

// With the library loaded: user and password must be given (absent or empty: *errorText says
// which, and no handle set is asked for). Then handlesFor() gives the set, which is completed
// for the database (ANSI), and a session of the user (ANSI) is begun on its service context
// and set into it. Null when a step fails, with *errorText the failed text and what the steps
// made of the session ended and freed; CheckErr_OCI has logged a failed call.
OCISession* BeginOracleSession(const OracleLogon& logon, const OracleConnectTexts& texts,
                               const std::function<OciHandleSet*()>& handlesFor, BSTR* errorText);

// Ends the session on the set's service context (when the set has one and an error handle)
// and frees it; failures are logged and otherwise ignored. Nothing for a null session.
void EndOracleSession(const OciHandleSet& handles, OCISession* session) noexcept;
