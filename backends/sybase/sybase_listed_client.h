// The client of a Sybase entry of the process-wide connection list (Type 2): the entry's
// CT-Library connection on the process's one context.
#pragma once

#include <memory>

#include "core/pool/listed_client.h"

std::unique_ptr<ListedClient> MakeSybaseListedClient();
