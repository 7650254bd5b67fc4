// The client of a pooled or listed Sybase connection (Type 2): its CT-Library context and
// connection.
#pragma once

#include <memory>

#include "core/pool/pooled_client.h"

std::unique_ptr<PooledClient> MakeSybasePooledClient();
