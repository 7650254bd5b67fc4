#include "backends/sybase/sybase_listed_client.h"

#include "backends/sybase/sybase_context.h"
#include "backends/sybase/sybase_globals.h"
#include "backends/sybase/sybase_messages.h"
#include "backends/sybase/sybase_session.h"
#include "core/pool/global_conn.h"
#include "core/pool/pool_log.h"
#include "platform/codepage/codepage.h"

namespace {

constexpr UINT kIdSybaseMissing = 34590;
constexpr UINT kIdSybaseFailed = 34591;
constexpr UINT kIdReleasing = 34592;
constexpr UINT kIdReleased = 34593;

class SybaseListedClient final : public ListedClient {
  public:
    // An entry that no list operation retired (one let go of with the list's head) still
    // closes its connection, while the libraries are there to close it.
    ~SybaseListedClient() override {
        try {
            Disconnect();
        } catch (...) {
        }
    }

    // GlobalConn_ConnectSybase, run with the pool lock held.
    bool Connect(const GlobalConn& entry, BSTR* errorText) override {
        if (!ReadyToConnectSybase(entry.Database(), kIdSybaseMissing, errorText)) return false;
        CS_CONTEXT*& shared = SybaseSharedContext();
        if (shared == nullptr) shared = SetUpSybaseContext();
        if (shared != nullptr)
            connection_ = OpenSybaseConnection(
                shared, {entry.Server(), entry.Database(), entry.User(), entry.Password()});
        if (connection_ == nullptr) {
            pool_log::SetOut(errorText, pool_log::Text(kIdSybaseFailed));
            return false;
        }
        return true;
    }

    // GlobalConn_DisconnectSybase. Failed calls are logged and otherwise ignored.
    void Disconnect() override {
        if (connection_ == nullptr) return;
        if (!SybaseLibrariesLoaded()) {
            connection_ = nullptr;  // ended with its context at the unload
            return;
        }
        pool_log::Warning(pool_log::Text(kIdReleasing));
        CloseSybaseConnection(connection_);
        pool_log::Warning(pool_log::Text(kIdReleased));
    }

    // The last holder gave the entry back: nothing it left pending or uncommitted reaches the
    // next object. A connection that cannot be made clean is closed, and the entry stays busy
    // so that no one is handed it again.
    void GivenBack() override {
        if (connection_ == nullptr || !SybaseLibrariesLoaded()) return;
        if (ResetSybaseConnection(connection_)) return;
        unusable_ = true;
        Disconnect();
    }

    // An entry serves one object at a time.
    bool BusyAt(int32_t currentUses) const override { return currentUses != 0 || unusable_; }
    std::u16string_view MonitorPrefix() const override { return u"[SYBASE] "; }

    CS_CONNECTION* Connection() const { return connection_; }

  private:
    CS_CONNECTION* connection_ = nullptr;
    bool unusable_ = false;
};

}  // namespace

std::unique_ptr<ListedClient> MakeSybaseListedClient() {
    return std::make_unique<SybaseListedClient>();
}

CS_CONNECTION* SybaseConnectionOf(const GlobalConn& entry) {
    const auto* client = dynamic_cast<const SybaseListedClient*>(entry.Client());
    return client ? client->Connection() : nullptr;
}
