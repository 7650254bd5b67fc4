// The client of a pooled Oracle connection (Type 1): the raw OCI session of the connection.
#pragma once

#include <memory>

#include "core/pool/pooled_client.h"

std::unique_ptr<PooledClient> MakeOraclePooledClient();
