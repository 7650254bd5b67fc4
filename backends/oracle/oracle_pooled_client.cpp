#include "backends/oracle/oracle_pooled_client.h"

#include "backends/oracle/oracle_globals.h"
#include "core/module/module.h"
#include "core/module/text_format.h"
#include "core/pool/pool_log.h"
#include "core/pool/qxdb_connection.h"

namespace {

constexpr UINT kIdOracleMissing = 34519;
constexpr UINT kIdOracleNoUser = 34520;
constexpr UINT kIdOracleNoPassword = 34521;
constexpr UINT kIdOracleFailed = 34522;
constexpr UINT kIdOracleShared = 34527;

bool AbsentOrEmpty(const qx::Bstr& text) {
    return text.is_null() || text.empty();
}

class OraclePooledClient final : public PooledClient {
  public:
    bool Connect(const QXDbConnection& connection, BSTR* errorText) override {
        if (LoadOracleLibrarys() == 0) {
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleMissing));
            return false;
        }
        if (AbsentOrEmpty(connection.User())) {
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleNoUser));
            return false;
        }
        if (AbsentOrEmpty(connection.Password())) {
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleNoPassword));
            return false;
        }
        // The handles and the session are made through the raw OCI layer, which this build
        // does not carry: its entry points never load, so no connect gets here.
        pool_log::SetOut(errorText, pool_log::Text(kIdOracleFailed));
        return false;
    }

    // No session is ever opened without the raw OCI layer, so none is ended.
    bool Disconnect() override { return false; }

    void PublishShared() override {
        OracleSharedHandles() = {environment_, error_, serviceContext_, server_};
        pool_log::Trace(1, FormatText(pool_log::Text(kIdOracleShared),
                                      {environment_, error_, serviceContext_, server_}));
    }

    int32_t UsersBeforeBusy() const override { return Config().connection_per_apps; }

  private:
    // The connection's own OCI handles, opaque until the OCI layer gives them their types.
    void* environment_ = nullptr;
    void* error_ = nullptr;
    void* serviceContext_ = nullptr;
    void* server_ = nullptr;
};

}  // namespace

std::unique_ptr<PooledClient> MakeOraclePooledClient() {
    return std::make_unique<OraclePooledClient>();
}
