#include "backends/sybase/sybase_pooled_client.h"

#include "backends/sybase/sybase_globals.h"
#include "core/module/text_format.h"
#include "core/pool/pool_log.h"
#include "core/pool/qxdb_connection.h"

namespace {

constexpr UINT kIdSybaseMissing = 34524;
constexpr UINT kIdSybaseFailed = 34525;
constexpr UINT kIdSybaseShared = 34528;

class SybasePooledClient final : public PooledClient {
  public:
    bool Connect(const QXDbConnection& /*connection*/, BSTR* errorText) override {
        if (LoadSybaseLibrarys() == 0) {
            pool_log::SetOut(errorText, pool_log::Text(kIdSybaseMissing));
            return false;
        }
        // The context and the connection are made through the Sybase client layer, which
        // this build does not carry: its libraries never load, so no connect gets here.
        pool_log::SetOut(errorText, pool_log::Text(kIdSybaseFailed));
        return false;
    }

    // No connection is ever opened without the Sybase client layer, so none is closed.
    bool Disconnect() override { return false; }

    void PublishShared() override {
        SybaseSharedContext() = context_;
        pool_log::Trace(1, FormatText(pool_log::Text(kIdSybaseShared), {context_}));
    }

    // A Sybase connection serves one user at a time.
    int32_t UsersBeforeBusy() const override { return 1; }

  private:
    void* context_ = nullptr;  // opaque until the client layer gives it its type
};

}  // namespace

std::unique_ptr<PooledClient> MakeSybasePooledClient() {
    return std::make_unique<SybasePooledClient>();
}
