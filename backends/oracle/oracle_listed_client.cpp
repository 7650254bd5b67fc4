#include "backends/oracle/oracle_listed_client.h"

#include <stdexcept>

#include "backends/oracle/oracle_globals.h"
#include "core/module/module.h"
#include "core/pool/global_conn.h"
#include "core/pool/pool_log.h"
#include "platform/codepage/codepage.h"

namespace {

constexpr UINT kIdOracleMissing = 34584;
constexpr UINT kIdOracleNoUser = 34585;
constexpr UINT kIdOracleNoPassword = 34586;
constexpr UINT kIdOracleFailed = 34587;
constexpr UINT kIdReleasing = 34588;
constexpr UINT kIdReleased = 34589;

bool AbsentOrEmpty(const qx::Bstr& text) {
    return text.is_null() || text.empty();
}

// A failed OCI call of a connect: CheckErr_OCI has logged it.
struct CallFailed : std::runtime_error {
    CallFailed() : std::runtime_error("an OCI call failed") {}
};

void Check(sword result, OCIError* err) {
    if (CheckErr_OCI(result, err) == 0) throw CallFailed();
}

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
        if (AbsentOrEmpty(entry.User())) {
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleNoUser));
            return false;
        }
        if (AbsentOrEmpty(entry.Password())) {
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleNoPassword));
            return false;
        }
        try {
            handles_ = SharedOciHandlesForConnect();
            if (handles_ == nullptr) throw CallFailed();
            const std::string database =
                entry.Database().is_null() ? std::string() : entry.Database().ToAnsi();
            if (!handles_->Complete(entry.Database().is_null() ? nullptr : database.c_str()))
                throw CallFailed();
            const RawOciTable& oci = handles_->api();
            OCIError* err = handles_->error;
            OCISession* made = nullptr;
            Check(oci.OCIHandleAlloc(handles_->environment, reinterpret_cast<void**>(&made),
                                     OCI_HTYPE_SESSION, 0, nullptr),
                  err);
            session_ = made;
            std::string user = entry.User().ToAnsi();
            std::string password = entry.Password().ToAnsi();
            Check(oci.OCIAttrSet(session_, OCI_HTYPE_SESSION, user.data(),
                                 static_cast<ub4>(user.size()), OCI_ATTR_USERNAME, err),
                  err);
            Check(oci.OCIAttrSet(session_, OCI_HTYPE_SESSION, password.data(),
                                 static_cast<ub4>(password.size()), OCI_ATTR_PASSWORD, err),
                  err);
            Check(oci.OCISessionBegin(handles_->serviceContext, err, session_, OCI_CRED_RDBMS,
                                      OCI_DEFAULT),
                  err);
            Check(oci.OCIAttrSet(handles_->serviceContext, OCI_HTYPE_SVCCTX, session_,
                                 sizeof(OCISession*), OCI_ATTR_SESSION, err),
                  err);
            return true;
        } catch (...) {
            EndSession();
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleFailed));
            return false;
        }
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
        if (session_ != nullptr && handles_ != nullptr) {
            const RawOciTable& oci = handles_->api();
            if (handles_->serviceContext != nullptr && handles_->error != nullptr)
                CheckErr_OCI(oci.OCISessionEnd(handles_->serviceContext, handles_->error, session_,
                                               OCI_DEFAULT),
                             handles_->error);
            CheckErr_OCI(oci.OCIHandleFree(session_, OCI_HTYPE_SESSION), handles_->error);
        }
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
