// The client of an Oracle entry of the process-wide connection list (Type 1): the entry's
// session on the process's shared raw-OCI handles.
#pragma once

#include <memory>

#include "core/pool/listed_client.h"
#include "oraclient/oci.h"

std::unique_ptr<ListedClient> MakeOracleListedClient();
// The entry's session, or null when it has none (or is of another type).
OCISession* OracleListedSession(const GlobalConn& entry);
