/*
 * Opens, drops and hands out the ADO connection of an entry in the process-wide list. Connect
 * works on a local pointer and fills ado_ only after the open has succeeded, and it turns
 * exceptions into a false result. AdoConnectionOf gives out a counted reference, so a connection
 * already taken stays alive after Disconnect.
 */
#include "backends/ado/ado_listed_client.h"

#include "core/module/module.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/global_conn.h"
#include "core/pool/pool_log.h"
#include "platform/com/com_runtime.h"

namespace {

constexpr UINT kIdConnectFailed = 34581;
constexpr UINT kIdReleasing = 34582;
constexpr UINT kIdReleased = 34583;
constexpr LONG kAdoOptionsUnspecified = -1;

}  // namespace

bool AdoListedClient::Connect(const GlobalConn& entry, BSTR* errorText) {
    qx::ComPtr<_Connection> made;
    HRESULT hr = E_FAIL;
    try {
        hr = CoCreateInstance(CLSID_AdoConnection, nullptr, CLSCTX_ALL, IID__Connection,
                              reinterpret_cast<void**>(made.Out()));
        // A success code with a null pointer is made a failure, since the Open below would call
        // through it.
        if (SUCCEEDED(hr) && !made) hr = E_POINTER;
        if (SUCCEEDED(hr)) {
            const qx::Bstr none(u"");
            hr = made->Open(entry.ConnectionString().get(), none.get(), none.get(),
                            kAdoOptionsUnspecified);
        }
    } catch (...) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        made.Reset();
        pool_log::SetOut(errorText, pool_log::Text(kIdConnectFailed));
        return false;
    }
    ado_ = std::move(made);
    return true;
}

void AdoListedClient::Disconnect() {
    if (!ado_) return;
    pool_log::Warning(pool_log::Text(kIdReleasing));
    ado_.Reset();
    pool_log::Warning(pool_log::Text(kIdReleased));
}

bool AdoListedClient::BusyAt(int32_t currentUses) const {
    // The limit itself is still allowed: with 5 configured, 5 uses are not busy and 6 are.
    return currentUses > Config().connection_per_apps;
}

qx::ComPtr<_Connection> AdoConnectionOf(const GlobalConn& entry) {
    CritSecLock guard(entry.Lock());
    const auto* client = dynamic_cast<const AdoListedClient*>(entry.Client());
    return client ? client->ado_ : qx::ComPtr<_Connection>();
}
