// The client of an Oracle entry of the process-wide connection list (Type 1): the entry's
// session on the process's shared raw-OCI handles.
#pragma once

#include <memory>

#include "core/pool/listed_client.h"

std::unique_ptr<ListedClient> MakeOracleListedClient();
