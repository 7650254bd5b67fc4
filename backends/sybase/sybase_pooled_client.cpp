#include "backends/sybase/sybase_pooled_client.h"

#include "backends/sybase/sybase_context.h"
#include "backends/sybase/sybase_globals.h"
#include "backends/sybase/sybase_messages.h"
#include "backends/sybase/sybase_session.h"
#include "core/module/text_format.h"
#include "core/pool/pool_log.h"
#include "core/pool/qxdb_connection.h"
#include "platform/codepage/codepage.h"

namespace {

constexpr UINT kIdSybaseMissing = 34524;
constexpr UINT kIdSybaseFailed = 34525;
constexpr UINT kIdReleasing = 34526;
constexpr UINT kIdSybaseShared = 34528;

class SybasePooledClient final : public PooledClient {
  public:
    // A context that was never made the shared one is this connection's alone. Once shared,
    // the process's state keeps it until the unload: other connections may have been made on it.
    ~SybasePooledClient() override {
        try {
            if (!SybaseLibrariesLoaded()) return;
            CloseSybaseConnection(connection_);
            if (!shared_) EndSybaseContext(context_);
        } catch (...) {
        }
    }

    // QXDbConnection::ConnectSybase: the steps of the list's connect on a context of its own.
    bool Connect(const QXDbConnection& connection, BSTR* errorText) override {
        if (!ReadyToConnectSybase(connection.Database(), kIdSybaseMissing, errorText)) return false;
        if (context_ == nullptr) context_ = SetUpSybaseContext();
        if (context_ != nullptr)
            connection_ =
                OpenSybaseConnection(context_, {connection.Server(), connection.Database(),
                                                connection.User(), connection.Password()});
        if (connection_ == nullptr) {
            pool_log::SetOut(errorText, pool_log::Text(kIdSybaseFailed));
            return false;
        }
        PublishShared();
        return true;
    }

    bool Disconnect() override {
        if (connection_ == nullptr) return false;
        pool_log::Warning(pool_log::Text(kIdReleasing));
        if (SybaseLibrariesLoaded())
            CloseSybaseConnection(connection_);
        else
            connection_ = nullptr;  // ended with its context at the unload
        return true;
    }

    void PublishShared() override {
        if (context_ != nullptr) {
            PublishSybaseContext(context_);
            shared_ = true;
        }
        pool_log::Trace(
            1, FormatText(pool_log::Text(kIdSybaseShared), {static_cast<const void*>(context_)}));
    }

    // A Sybase connection serves one user at a time.
    int32_t UsersBeforeBusy() const override { return 1; }

    CS_CONTEXT* Context() const { return context_; }
    CS_CONNECTION* Connection() const { return connection_; }

  private:
    CS_CONTEXT* context_ = nullptr;
    CS_CONNECTION* connection_ = nullptr;
    bool shared_ = false;
};

const SybasePooledClient* ClientOf(const QXDbConnection& connection) {
    return dynamic_cast<const SybasePooledClient*>(connection.Client());
}

}  // namespace

std::unique_ptr<PooledClient> MakeSybasePooledClient() {
    return std::make_unique<SybasePooledClient>();
}

CS_CONTEXT* SybaseContextOf(const QXDbConnection& connection) {
    const SybasePooledClient* client = ClientOf(connection);
    return client ? client->Context() : nullptr;
}

CS_CONNECTION* SybaseConnectionOf(const QXDbConnection& connection) {
    const SybasePooledClient* client = ClientOf(connection);
    return client ? client->Connection() : nullptr;
}
