#include "backends/oracle/oracle_listed_client.h"

#include "backends/oracle/oracle_globals.h"
#include "backends/oracle/oracle_session.h"
#include "core/module/module.h"
#include "core/pool/global_conn.h"
#include "core/pool/pool_log.h"
#include "platform/codepage/codepage.h"

namespace {

constexpr UINT kIdOracleMissing = 34584;
constexpr UINT kIdReleasing = 34588;
constexpr UINT kIdReleased = 34589;

constexpr OracleConnectTexts kConnectTexts{.noUser = 34585, .noPassword = 34586, .failed = 34587};

// An entry's session on the shared handles, begun on the set that was shared at its connect
// and ended on that same set.
class OracleListedClient final : public ListedClient {
  public:
    ~OracleListedClient() override { EndSession(); }

    // GlobalConn_ConnectOracle. A missing library, user or password is told by the error text
    // alone; a failed call is logged and ends the connect with 34587 and no session.
    bool Connect(const GlobalConn& entry, BSTR* errorText) override {
        if (LoadOracleLibrarys() == 0) {
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleMissing));
            return false;
        }
        session_ = BeginOracleSession(
            {entry.Database(), entry.User(), entry.Password()}, kConnectTexts,
            [this] {
                handles_ = SharedOciHandlesForConnect();
                return handles_.get();
            },
            errorText);
        if (session_ != nullptr) return true;
        handles_.reset();
        return false;
    }

    // GlobalConn_DisconnectOracle: the session ends, the shared handles stay.
    void Disconnect() override {
        if (session_ == nullptr) return;
        pool_log::Warning(pool_log::Text(kIdReleasing));
        EndSession();
        pool_log::Warning(pool_log::Text(kIdReleased));
    }

    bool BusyAt(int32_t currentUses) const override {
        return currentUses > Config().connection_per_apps;
    }
    std::u16string_view MonitorPrefix() const override { return u"[ORACLE] "; }

    OCISession* Session() const { return session_; }

  private:
    // Ends and frees the session when there is one (failures are logged and otherwise
    // ignored) and lets go of the set it was begun on.
    void EndSession() noexcept {
        if (handles_ != nullptr) EndOracleSession(*handles_, session_);
        session_ = nullptr;
        handles_.reset();
    }

    std::shared_ptr<OciHandleSet> handles_;
    OCISession* session_ = nullptr;
};

}  // namespace

std::unique_ptr<ListedClient> MakeOracleListedClient() {
    return std::make_unique<OracleListedClient>();
}

OCISession* OracleListedSession(const GlobalConn& entry) {
    const auto* client = dynamic_cast<const OracleListedClient*>(entry.Client());
    return client != nullptr ? client->Session() : nullptr;
}
