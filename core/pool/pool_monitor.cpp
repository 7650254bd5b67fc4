/*
 * Turns a list entry's counters into a short display text and narrows the configured connection
 * limit to a SHORT.
 */
#include "core/pool/pool_monitor.h"

#include "core/module/module.h"
#include "core/pool/pool_log.h"

namespace {

constexpr UINT kIdIdle = 34501;
constexpr UINT kIdInUse = 34502;
constexpr UINT kIdCumulative = 34503;

std::u16string Decimal(int32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

SHORT PoolMonitorMaxConnections() {
    // Keeps the low 16 bits with their sign: 40000 comes out as -25536, and -1 stays -1.
    return static_cast<SHORT>(static_cast<uint16_t>(Config().connection_max));
}

std::u16string PoolMonitorText(const GlobalConn& entry, int32_t* currentUses) {
    // One locked snapshot, so the text and currentUses report the same moment.
    const GlobalConn::Uses uses = entry.Counters();
    std::u16string text;
    if (const ListedClient* client = entry.Client()) text = client->MonitorPrefix();
    if (uses.current != 0)
        text += pool_log::Text(kIdInUse) + Decimal(uses.current);
    else
        text += pool_log::Text(kIdIdle);
    text += pool_log::Text(kIdCumulative) + Decimal(uses.cumulative);
    if (currentUses != nullptr) *currentUses = uses.current;
    return text;
}
