#include "backends/sybase/sybase_listed_client.h"

#include "backends/sybase/sybase_globals.h"
#include "core/pool/global_conn.h"
#include "core/pool/pool_log.h"

namespace {

constexpr UINT kIdSybaseMissing = 34590;
constexpr UINT kIdSybaseFailed = 34591;

class SybaseListedClient final : public ListedClient {
  public:
    // GlobalConn_ConnectSybase.
    bool Connect(const GlobalConn& /*entry*/, BSTR* errorText) override {
        if (LoadSybaseLibrarys() == 0) {
            pool_log::SetOut(errorText, pool_log::Text(kIdSybaseMissing));
            return false;
        }
        // The connection is made through the Sybase client layer, which this build does not
        // carry: its libraries never load, so no connect gets here.
        pool_log::SetOut(errorText, pool_log::Text(kIdSybaseFailed));
        return false;
    }

    // GlobalConn_DisconnectSybase: no connection is ever made without the client layer, so
    // none is closed.
    void Disconnect() override {}

    // An entry serves one object at a time.
    bool BusyAt(int32_t currentUses) const override { return currentUses != 0; }
    std::u16string_view MonitorPrefix() const override { return u"[SYBASE] "; }
};

}  // namespace

std::unique_ptr<ListedClient> MakeSybaseListedClient() {
    return std::make_unique<SybaseListedClient>();
}
