// The client of a pooled Oracle connection (Type 1): the raw OCI handles and session of the
// connection.
#pragma once

#include <memory>

#include "core/pool/pooled_client.h"
#include "oraclient/oci.h"

std::unique_ptr<PooledClient> MakeOraclePooledClient();
// The connection's session, or null when it has none (or is of another type).
OCISession* OraclePooledSession(const QXDbConnection& connection);
