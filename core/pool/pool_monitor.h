// What the pool monitor (IQXDbPool) tells a host: the connection limit and a short text per
// entry of the process-wide connection list.
#pragma once

#include <cstdint>
#include <string>

#include "core/pool/global_conn.h"

// The low 16 bits of connection_max.
SHORT PoolMonitorMaxConnections();
// The type's prefix, then the current uses ("应用数：" and the number) or "空闲", then
// "；累计应用数：" and the cumulative uses. currentUses receives the current uses.
std::u16string PoolMonitorText(const GlobalConn& entry, int32_t* currentUses);
