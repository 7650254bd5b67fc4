/*
 * Creates, opens and releases the ADO connection behind a pooled connection. Connect either
 * returns true or throws, with the scrubbed reason already in errorText. The back-end then reaches
 * the open connection through AdoConnectionOf, which relies on the pooled connection staying
 * alive.
 */
#include "backends/ado/ado_pooled_client.h"

#include "core/log/password_scrubber.h"
#include "core/module/module.h"
#include "core/pool/pool_log.h"
#include "core/pool/qxdb_connection.h"
#include "platform/ado/ado_wrappers.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com_error.h"
#include "platform/com/com_runtime.h"

namespace {

constexpr UINT kIdReleasingAdo = 34518;
constexpr LONG kAdoConnectionTimeoutSeconds = 80;
constexpr LONG kAdoConnectSynchronous = 0;

}  // namespace

// A failure throws, as the pool expects of a connect; its reason (the driver's diagnostic,
// passwords left out) goes to errorText first, so that the back-end can tell the host why.
bool AdoPooledClient::Connect(const QXDbConnection& connection, BSTR* errorText) {
    pool_log::Trace(1, "QXDbConnection::ConnectOLEDB Open");
    pool_log::Trace(1, ScrubPasswords(connection.EffectiveConnectionString().view()));
    try {
        CLSID clsid{};
        qx::ThrowIfFailed(CLSIDFromProgID(kAdoConnectionProgId, &clsid),
                          u"The ADO connection class is not registered.");
        qx::ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID__Connection,
                                           reinterpret_cast<void**>(ado_.Out())),
                          u"The ADO connection class could not be created.");
        if (!ado_) throw qx::ComError(E_POINTER);
        // Both properties have to be set before the Open: ADO makes the timeout read-only on an
        // open connection, and the cursor location applies only to what is opened later.
        qx::ado::Check(ado_->put_ConnectionTimeout(kAdoConnectionTimeoutSeconds));
        qx::ado::Check(ado_->put_CursorLocation(adUseClient));
        const qx::Bstr none(u"");
        qx::ado::Check(ado_->Open(connection.EffectiveConnectionString().get(), none.get(),
                                  none.get(), kAdoConnectSynchronous));
    } catch (const qx::ComError& failure) {
        const std::u16string reason =
            failure.description().empty() ? qx::AnsiToWide(failure.what()) : failure.description();
        pool_log::SetOut(errorText, ScrubPasswords(reason));
        throw;
    }
    return true;
}

bool AdoPooledClient::Disconnect() {
    // False means there was nothing to release, so a second call logs no warning.
    if (!ado_) return false;
    pool_log::Warning(pool_log::Text(kIdReleasingAdo));
    ado_.Reset();  // the last reference closes the connection
    return true;
}

int32_t AdoPooledClient::UsersBeforeBusy() const {
    return Config().connection_per_apps;
}

// The pointer is borrowed, with no reference added, unlike the overload for list entries. A client
// of another kind, or none, gives null through the dynamic_cast.
_Connection* AdoConnectionOf(const QXDbConnection& connection) {
    const auto* client = dynamic_cast<const AdoPooledClient*>(connection.Client());
    return client ? client->Connection() : nullptr;
}
