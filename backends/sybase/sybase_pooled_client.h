// The client of a pooled Sybase connection (Type 2): its own CT-Library context and its
// connection.
#pragma once

#include <memory>

#include "backends/sybase/ct_library.h"
#include "core/pool/pooled_client.h"

class QXDbConnection;

std::unique_ptr<PooledClient> MakeSybasePooledClient();

// The pooled connection's CT-Library context and connection; null when it has none (or is not
// a Sybase connection).
CS_CONTEXT* SybaseContextOf(const QXDbConnection& connection);
CS_CONNECTION* SybaseConnectionOf(const QXDbConnection& connection);
