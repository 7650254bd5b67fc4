#include "backends/oracle/oracle_pooled_client.h"

#include <stdexcept>
#include <string>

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
constexpr UINT kIdReleasing = 34523;
constexpr UINT kIdOracleShared = 34527;

bool AbsentOrEmpty(const qx::Bstr& text) {
    return text.is_null() || text.empty();
}

struct CallFailed : std::runtime_error {
    CallFailed() : std::runtime_error("an OCI call failed") {}
};

void Check(sword result, OCIError* err) {
    if (CheckErr_OCI(result, err) == 0) throw CallFailed();
}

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
        if (AbsentOrEmpty(connection.User())) {
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleNoUser));
            return false;
        }
        if (AbsentOrEmpty(connection.Password())) {
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleNoPassword));
            return false;
        }
        try {
            if (handles_ == nullptr) handles_ = std::make_shared<OciHandleSet>(library);
            const std::string database =
                connection.Database().is_null() ? std::string() : connection.Database().ToAnsi();
            if (!handles_->Complete(connection.Database().is_null() ? nullptr : database.c_str()))
                throw CallFailed();
            const RawOciTable& oci = handles_->api();
            OCIError* err = handles_->error;
            OCISession* made = nullptr;
            Check(oci.OCIHandleAlloc(handles_->environment, reinterpret_cast<void**>(&made),
                                     OCI_HTYPE_SESSION, 0, nullptr),
                  err);
            session_ = made;
            std::string user = connection.User().ToAnsi();
            std::string password = connection.Password().ToAnsi();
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
        } catch (...) {
            EndSession();
            pool_log::SetOut(errorText, pool_log::Text(kIdOracleFailed));
            return false;
        }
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
        if (session_ != nullptr && handles_ != nullptr) {
            const RawOciTable& oci = handles_->api();
            if (handles_->serviceContext != nullptr && handles_->error != nullptr)
                CheckErr_OCI(oci.OCISessionEnd(handles_->serviceContext, handles_->error, session_,
                                               OCI_DEFAULT),
                             handles_->error);
            CheckErr_OCI(oci.OCIHandleFree(session_, OCI_HTYPE_SESSION), handles_->error);
        }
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
