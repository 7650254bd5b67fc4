// The object's side of the process-wide connection list: the pool monitor's slots of
// IQXDbPool and the object's own list entry.
#include "core/object/no_throw.h"
#include "core/object/qxdb.h"
#include "core/pool/global_conn_list.h"
#include "core/pool/pool_monitor.h"

HRESULT QXDb::GetMaxConnections(SHORT* count) {
    if (count == nullptr) return E_POINTER;
    *count = PoolMonitorMaxConnections();
    return S_OK;
}

HRESULT QXDb::GetConnectionCount(SHORT* count) {
    if (count == nullptr) return E_POINTER;
    *count = GlobalConnList_Count();
    return S_OK;
}

// An index outside the list gives an empty text, no uses and E_FAIL: nothing past its end is
// read.
HRESULT QXDb::GetConnectionText(SHORT index, BSTR* text, SHORT* uses) {
    if (text == nullptr || uses == nullptr) return E_POINTER;
    *uses = 0;
    *text = nullptr;
    return NoThrow([&] {
        const GlobalConnRef entry = GlobalConnList_At(index);
        int32_t current = 0;
        const std::u16string described = entry ? PoolMonitorText(*entry, &current) : u"";
        *text = SysAllocStringLen(described.data(), static_cast<UINT>(described.size()));
        if (*text == nullptr) return E_OUTOFMEMORY;
        if (!entry) return E_FAIL;
        *uses = static_cast<SHORT>(static_cast<uint16_t>(current));
        return S_OK;
    });
}

void QXDb::ReleaseListEntry() {
    if (!m_listEntry) return;
    GlobalConnList_Release(m_listEntry.get());
    m_listEntry.reset();
}
