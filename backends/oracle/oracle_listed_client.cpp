#include "backends/oracle/oracle_listed_client.h"

#include "backends/oracle/oracle_globals.h"
#include "core/module/module.h"
#include "core/pool/global_conn.h"
#include "core/pool/pool_log.h"

namespace {

constexpr UINT kIdOracleMissing = 34584;
constexpr UINT kIdOracleNoUser = 34585;
constexpr UINT kIdOracleNoPassword = 34586;
constexpr UINT kIdOracleFailed = 34587;

bool AbsentOrEmpty(const qx::Bstr& text) {
    return text.is_null() || text.empty();
}

class OracleListedClient final : public ListedClient {
  public:
    // GlobalConn_ConnectOracle. Its failures are told by the error text alone, with no log line.
    bool Connect(const GlobalConn& entry, BSTR* errorText) override {
        if (LoadOracleLibrarys() == 0) {
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleMissing));
            return false;
        }
        if (AbsentOrEmpty(entry.User())) {
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleNoUser));
            return false;
        }
        if (AbsentOrEmpty(entry.Password())) {
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleNoPassword));
            return false;
        }
        // The session is begun through the raw OCI layer, which this build does not carry:
        // its entry points never load, so no connect gets here.
        pool_log::SetOut(errorText, pool_log::Text(kIdOracleFailed));
        return false;
    }

    // GlobalConn_DisconnectOracle: no session is ever begun without the raw OCI layer, so
    // none is ended.
    void Disconnect() override {}

    bool BusyAt(int32_t currentUses) const override {
        return currentUses > Config().connection_per_apps;
    }
    std::u16string_view MonitorPrefix() const override { return u"[ORACLE] "; }
};

}  // namespace

std::unique_ptr<ListedClient> MakeOracleListedClient() {
    return std::make_unique<OracleListedClient>();
}
