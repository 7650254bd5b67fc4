// One CT-Library connection to a Sybase server, as list entries and pooled connections make
// it: the login with its properties and the "use" of the database, its close, and the clean-up
// that makes it fit for its next user.
#pragma once

#include <string>

#include "backends/sybase/ct_library.h"
#include "platform/bstr/bstr.h"

struct SybaseLogin {
    const qx::Bstr& server;
    const qx::Bstr& database;
    const qx::Bstr& user;
    const qx::Bstr& password;
};

// Empty when the database may follow "use " (absent, empty, or a name of letters, digits and
// _ @ # $); otherwise the text that says why it may not. A name is sent as a language batch,
// so anything else could carry a statement of its own.
std::u16string SybaseDatabaseNameProblem(const qx::Bstr& database);

// What comes before any connection of a list entry or a pooled one: a database name with a
// problem is refused (warned and given as the text), then the client libraries are loaded
// (their absence given as the text of missingTextId). True when a connection may be opened.
bool ReadyToConnectSybase(const qx::Bstr& database, UINT missingTextId, BSTR* errorText);

// A connection on the context, logged in as the login says, after "use <database>" (whose
// outcome does not decide: a database the server refuses leaves the login's default one). Null
// when a step failed: the failing call is logged and what the steps made is released. The
// libraries are loaded.
CS_CONNECTION* OpenSybaseConnection(CS_CONTEXT* context, const SybaseLogin& login);

// ct_close (forced when results pending refuse it) and ct_con_drop, each tested and logged on
// failure; the pointer is emptied.
void CloseSybaseConnection(CS_CONNECTION*& connection);

// Cancels whatever is pending on the connection and rolls back a transaction left open; false
// when that failed, so the connection cannot be handed to anyone else.
bool ResetSybaseConnection(CS_CONNECTION* connection);
