/*
 * Begins a user session on a set of OCI handles that a callback supplies, and ends such a session.
 * The credentials are checked before the callback runs; then the set is completed, a session
 * handle is allocated, given user and password, begun, and set into the service context. Each
 * failed step on this path throws, so one handler does the undoing and the reporting. A returned
 * session has to go back to EndOracleSession with the same set, while that set still lives.
 */
#include "backends/oracle/oracle_session.h"

#include <stdexcept>
#include <string>

#include "core/pool/pool_log.h"

namespace {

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

}  // namespace

OCISession* BeginOracleSession(const OracleLogon& logon, const OracleConnectTexts& texts,
                               const std::function<OciHandleSet*()>& handlesFor, BSTR* errorText) {
    if (AbsentOrEmpty(logon.user)) {
        pool_log::SetOut(errorText, pool_log::Text(texts.noUser));
        return nullptr;
    }
    if (AbsentOrEmpty(logon.password)) {
        pool_log::SetOut(errorText, pool_log::Text(texts.noPassword));
        return nullptr;
    }
    // Both live outside the try so that the handler can tell how far the steps came: a null set
    // leaves nothing to undo, and a null session makes EndOracleSession return at once.
    OciHandleSet* handles = nullptr;
    OCISession* session = nullptr;
    try {
        handles = handlesFor();
        if (handles == nullptr) throw CallFailed();
        const std::string database =
            logon.database.is_null() ? std::string() : logon.database.ToAnsi();
        // A null database name stays a null pointer here, which Complete accepts only for a set
        // that already has its server.
        if (!handles->Complete(logon.database.is_null() ? nullptr : database.c_str()))
            throw CallFailed();
        const RawOciTable& oci = handles->api();
        OCIError* err = handles->error;
        // What a failed allocation leaves in its out argument is no session to free.
        OCISession* made = nullptr;
        Check(oci.OCIHandleAlloc(handles->environment, reinterpret_cast<void**>(&made),
                                 OCI_HTYPE_SESSION, 0, nullptr),
              err);
        session = made;
        std::string user = logon.user.ToAnsi();
        std::string password = logon.password.ToAnsi();
        // The length is counted in bytes of the converted text, since a character may take two
        // bytes in a double-byte code page.
        Check(oci.OCIAttrSet(session, OCI_HTYPE_SESSION, user.data(), static_cast<ub4>(user.size()),
                             OCI_ATTR_USERNAME, err),
              err);
        Check(oci.OCIAttrSet(session, OCI_HTYPE_SESSION, password.data(),
                             static_cast<ub4>(password.size()), OCI_ATTR_PASSWORD, err),
              err);
        Check(
            oci.OCISessionBegin(handles->serviceContext, err, session, OCI_CRED_RDBMS, OCI_DEFAULT),
            err);
        Check(oci.OCIAttrSet(handles->serviceContext, OCI_HTYPE_SVCCTX, session,
                             sizeof(OCISession*), OCI_ATTR_SESSION, err),
              err);
        return session;
    } catch (...) {
        // The session may be allocated but not yet begun here. Ending it can then fail, which is
        // only logged, and its handle is still freed.
        if (handles != nullptr) EndOracleSession(*handles, session);
        pool_log::SetOut(errorText, pool_log::Text(texts.failed));
        return nullptr;
    }
}

void EndOracleSession(const OciHandleSet& handles, OCISession* session) noexcept {
    if (session == nullptr) return;
    const RawOciTable& oci = handles.api();
    if (handles.serviceContext != nullptr && handles.error != nullptr)
        CheckErr_OCI(oci.OCISessionEnd(handles.serviceContext, handles.error, session, OCI_DEFAULT),
                     handles.error);
    // Runs whether the end call succeeded, failed or was skipped, so the handle does not outlive
    // this function.
    CheckErr_OCI(oci.OCIHandleFree(session, OCI_HTYPE_SESSION), handles.error);
}
