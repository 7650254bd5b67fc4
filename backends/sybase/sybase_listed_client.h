// The client of a Sybase entry of the process-wide connection list (Type 2): the entry's
// CT-Library connection on the process's one context.
#pragma once

#include <memory>

#include "backends/sybase/ct_library.h"
#include "core/pool/listed_client.h"

class GlobalConn;

std::unique_ptr<ListedClient> MakeSybaseListedClient();

// The entry's CT-Library connection; null when the entry is not a connected Sybase entry.
CS_CONNECTION* SybaseConnectionOf(const GlobalConn& entry);
