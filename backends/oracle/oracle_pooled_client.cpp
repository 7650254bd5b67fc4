#include "backends/oracle/oracle_pooled_client.h"

#include "backends/oracle/oracle_globals.h"
#include "backends/oracle/oracle_session.h"
#include "core/module/module.h"
#include "core/module/text_format.h"
#include "core/pool/pool_log.h"
#include "core/pool/qxdb_connection.h"

namespace {

constexpr UINT kIdOracleMissing = 34519;
constexpr UINT kIdReleasing = 34523;
constexpr UINT kIdOracleShared = 34527;

constexpr OracleConnectTexts kConnectTexts{.noUser = 34520, .noPassword = 34521, .failed = 34522};

// A pooled connection's own five handles: a set of its own, attached to the connection's
// database, and its session there. The set is published as the shared one at the connect
// and at each reuse, and lives as long as its last holder.
class OraclePooledClient final : public PooledClient {
  public:
    ~OraclePooledClient() override { EndSession(); }

    // ConnectOracle: the steps of a list entry's connect, on the connection's own handles.
    bool Connect(const QXDbConnection& connection, BSTR* errorText) override {
        std::shared_ptr<RawOciLibrary> library;
        if (LoadOracleLibrarys() == 0 || (library = OracleLibrary()) == nullptr) {
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleMissing));
            return false;
        }
        session_ = BeginOracleSession(
            {connection.Database(), connection.User(), connection.Password()}, kConnectTexts,
            [&] {
                if (handles_ == nullptr) handles_ = std::make_shared<OciHandleSet>(library);
                return handles_.get();
            },
            errorText);
        if (session_ == nullptr) return false;
        PublishShared();
        return true;
    }

    // DisconnectOracle: the session ends; the connection's other handles go with it.
    bool Disconnect() override {
        if (session_ == nullptr) return false;
        pool_log::Warning(pool_log::Text(kIdReleasing));
        EndSession();
        return true;
    }

    // The shared handles become the connection's, none while it has none.
    void PublishShared() override {
        PublishOciHandles(handles_);
        const OciHandleSet none(nullptr);
        const OciHandleSet& shown = handles_ != nullptr ? *handles_ : none;
        pool_log::Trace(
            1, FormatText(pool_log::Text(kIdOracleShared),
                          {shown.environment, shown.error, shown.serviceContext, shown.server}));
    }

    int32_t UsersBeforeBusy() const override { return Config().connection_per_apps; }

    OCISession* Session() const { return session_; }
    const std::shared_ptr<OciHandleSet>& Handles() const { return handles_; }

  private:
    void EndSession() noexcept {
        if (handles_ != nullptr) EndOracleSession(*handles_, session_);
        session_ = nullptr;
    }

    std::shared_ptr<OciHandleSet> handles_;
    OCISession* session_ = nullptr;
};

}  // namespace

std::unique_ptr<PooledClient> MakeOraclePooledClient() {
    return std::make_unique<OraclePooledClient>();
}

OCISession* OraclePooledSession(const QXDbConnection& connection) {
    const auto* client = dynamic_cast<const OraclePooledClient*>(connection.Client());
    return client != nullptr ? client->Session() : nullptr;
}
