/*
 * Logs on to Oracle by building a set of OCI handles and takes them down again. open creates the
 * environment first, then the server and error handles, attaches, and joins server and session to
 * the service context; the opened flag is set after the last step. close reads from the null
 * handles how far open got, so it serves failed opens as well as normal ends. Queries go through
 * prepare, while commit and rollback are plain SQL sent through execute.
 */
#include "oraclient/connection.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "oraclient/error.h"
#include "oraclient/oci_library.h"
#include "oraclient/resultset.h"
#include "oraclient/statement.h"
#include "platform/codepage/codepage.h"

namespace oraclient {

namespace {

constexpr ub2 kZhs16Gbk = 852;
constexpr ub2 kAl32Utf8 = 873;

ub4 Length(const char* text) {
    return text != nullptr ? static_cast<ub4>(std::strlen(text)) : 0;
}

// OCI takes attribute values as non-const void pointers. A null becomes an empty string, which
// agrees with the 0 that Length gives for it.
void* Text(const char* text) {
    return const_cast<char*>(text != nullptr ? text : "");
}

struct StatementRelease {
    void operator()(statement* s) const { statement::release(s); }
};

}  // namespace

connection::connection() {
    LoadOciLibrary();
}

connection::connection(uint16_t fetchCount) : connection() {
    set_fetch_count(fetchCount);
}

// The delegated constructor has finished by the time open runs, so a throw from here also runs the
// destructor. close is therefore repeated, and the handles it has already freed are null by then.
connection::connection(const char* service, const char* user, const char* password,
                       const char* charset, uint16_t fetchCount, ub4 environmentMode,
                       bool nonBlocking)
    : connection(fetchCount) {
    try {
        open(service, user, password, charset, environmentMode, nonBlocking);
    } catch (...) {
        close();
        throw;
    }
}

connection::~connection() {
    close();
}

// The first character decides: "852" gives 852 and "873x" gives 873, while a name such as
// "ZHS16GBK" is ignored and the ANSI code page chooses. The cut to 16 bits turns 66388 into 852.
// The cast to unsigned char keeps isdigit defined for bytes above 127.
ub2 connection::charset_id(const char* charset) {
    if (charset != nullptr && std::isdigit(static_cast<unsigned char>(charset[0])))
        return static_cast<ub2>(std::strtoul(charset, nullptr, 10));
    return GetACP() == CP_936 ? kZhs16Gbk : kAl32Utf8;
}

// Differs from opened_: open holds handles well before it sets that flag, and a failure in between
// still leaves them to be freed.
bool connection::AnyHandle() const {
    return environment_ != nullptr || server_ != nullptr || error_ != nullptr ||
           session_ != nullptr || serviceContext_ != nullptr;
}

void connection::open(const char* service, const char* user, const char* password,
                      const char* charset, ub4 environmentMode, bool nonBlocking) {
    if (opened_) return;
    const OciFunctionTable& api = oci();
    // Handles left by a close that stopped early are freed before new ones are made.
    if (AnyHandle()) close();
    try {
        const ub2 charsetId = charset_id(charset);
        if (api.OCIEnvNlsCreate(&environment_, environmentMode, nullptr, nullptr, nullptr, nullptr,
                                0, nullptr, charsetId, OCI_UTF16ID) != OCI_SUCCESS)
            throw error(EC_ENV_CREATE_FAILED, __FILE__, __LINE__);
        if (api.OCIHandleAlloc(environment_, reinterpret_cast<void**>(&server_), OCI_HTYPE_SERVER,
                               0, nullptr) != OCI_SUCCESS) {
            // Nulled so that close does not try to free a handle that was never allocated.
            server_ = nullptr;
            throw error(EC_ENV_CREATE_FAILED, __FILE__, __LINE__);
        }
        if (api.OCIHandleAlloc(environment_, reinterpret_cast<void**>(&error_), OCI_HTYPE_ERROR, 0,
                               nullptr) != OCI_SUCCESS) {
            error_ = nullptr;
            throw error(EC_ENV_CREATE_FAILED, __FILE__, __LINE__);
        }
        if (api.OCIServerAttach(server_, error_, static_cast<const OraText*>(Text(service)),
                                static_cast<sb4>(Length(service)), OCI_DEFAULT) != OCI_SUCCESS)
            throw error(EC_ENV_CREATE_FAILED, __FILE__, __LINE__);
        if (api.OCIHandleAlloc(environment_, reinterpret_cast<void**>(&serviceContext_),
                               OCI_HTYPE_SVCCTX, 0, nullptr) != OCI_SUCCESS) {
            serviceContext_ = nullptr;
            throw error(EC_ENV_CREATE_FAILED, __FILE__, __LINE__);
        }
        // A handle attribute is passed with the size of a pointer.
        sword result = api.OCIAttrSet(serviceContext_, OCI_HTYPE_SVCCTX, server_,
                                      sizeof(OCIServer*), OCI_ATTR_SERVER, error_);
        if (result != OCI_SUCCESS) throw error(result, error_, __FILE__, __LINE__);
        result = api.OCIHandleAlloc(environment_, reinterpret_cast<void**>(&session_),
                                    OCI_HTYPE_SESSION, 0, nullptr);
        if (result != OCI_SUCCESS) {
            session_ = nullptr;
            throw error(result, environment_, __FILE__, __LINE__);
        }
        result = api.OCIAttrSet(session_, OCI_HTYPE_SESSION, Text(user), Length(user),
                                OCI_ATTR_USERNAME, error_);
        // From here each step runs only if the one before succeeded, so the first failing result
        // is the one raised below. The session needs its user name and password before it begins.
        if (result == OCI_SUCCESS)
            result = api.OCIAttrSet(session_, OCI_HTYPE_SESSION, Text(password), Length(password),
                                    OCI_ATTR_PASSWORD, error_);
        if (result == OCI_SUCCESS)
            result =
                api.OCISessionBegin(serviceContext_, error_, session_, OCI_CRED_RDBMS, OCI_DEFAULT);
        if (result == OCI_SUCCESS)
            result = api.OCIAttrSet(serviceContext_, OCI_HTYPE_SVCCTX, session_,
                                    sizeof(OCISession*), OCI_ATTR_SESSION, error_);
        if (result == OCI_SUCCESS && nonBlocking) {
            ub1 on = 1;
            result = api.OCIAttrSet(server_, OCI_HTYPE_SERVER, &on, sizeof on,
                                    OCI_ATTR_NONBLOCKING_MODE, error_);
        }
        if (result != OCI_SUCCESS) throw error(result, error_, __FILE__, __LINE__);
    } catch (...) {
        close();
        throw;
    }
    opened_ = true;
    available_ = true;
    // is_blocking is also false on a closed connection, so it says something about the mode only
    // while the connection is open.
    blocking_ = !nonBlocking;
}

void connection::close() noexcept {
    const OciFunctionTable* api = LoadedOci();
    if (api == nullptr || !AnyHandle()) {
        // No handle was made, so none is freed and no call is made.
        if (!AnyHandle()) opened_ = available_ = blocking_ = false;
        return;
    }
    if (server_ != nullptr) {
        ub1 off = 0;
        api->OCIAttrSet(server_, OCI_HTYPE_SERVER, &off, sizeof off, OCI_ATTR_NONBLOCKING_MODE,
                        error_);
    }
    bool allSucceeded = true;
    // open allocates the service context right after the attach, so its presence shows that there
    // is an attachment to undo. Without it both calls are skipped and just the handles are freed.
    if (serviceContext_ != nullptr && error_ != nullptr) {
        if (session_ != nullptr)
            allSucceeded =
                api->OCISessionEnd(serviceContext_, error_, session_, OCI_DEFAULT) == OCI_SUCCESS;
        if (allSucceeded)
            allSucceeded = api->OCIServerDetach(server_, error_, OCI_DEFAULT) == OCI_SUCCESS;
    }
    // Once one call has failed, the remaining handles are left alone. Nulling each freed handle
    // keeps a later close from freeing it twice. The environment goes last because the others were
    // allocated from it.
    const auto freeHandle = [&](auto*& handle, ub4 type) {
        if (!allSucceeded || handle == nullptr) return;
        allSucceeded = api->OCIHandleFree(handle, type) == OCI_SUCCESS;
        if (allSucceeded) handle = nullptr;
    };
    freeHandle(serviceContext_, OCI_HTYPE_SVCCTX);
    freeHandle(session_, OCI_HTYPE_SESSION);
    freeHandle(error_, OCI_HTYPE_ERROR);
    freeHandle(server_, OCI_HTYPE_SERVER);
    freeHandle(environment_, OCI_HTYPE_ENV);
    if (allSucceeded) opened_ = available_ = blocking_ = false;
}

void connection::execute(const char* sql, int length) {
    statement oneShot(*this, sql, length);
    oneShot.execute(OCI_COMMIT_ON_SUCCESS);
}

statement* connection::prepare(const char* sql, int length) {
    return new statement(*this, sql, length);
}

// The unique_ptr owns the statement until the result set takes it over, so a query that throws
// still releases it. OCI_DEFAULT runs the query without a commit, unlike execute.
resultset* connection::select(const char* sql, int length) {
    std::unique_ptr<statement, StatementRelease> prepared(prepare(sql, length));
    resultset* rs = prepared->select(OCI_DEFAULT);
    rs->set_owned_statement(prepared.release());
    return rs;
}

void connection::commit() {
    execute("commit", 6);
}

void connection::rollback() {
    execute("rollback", 8);
}

}  // namespace oraclient
