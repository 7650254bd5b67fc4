/*
 * Carries one database connection from construction to release. The constructor fixes the type and
 * key strings and counts the first use, Matches compares a request with that key, and Connect and
 * Disconnect switch on the type: 0 and 3 go through ADO, 1 through Oracle, 2 through Sybase. Use
 * counters and busy flag change together under the object's own lock; the strings, the connected
 * flag and the client handles are used without it. StoreStrings has to supply the effective
 * connection string before an ADO connect, since no constructor fills it.
 */
#include "core/qxdb_connection.h"

#include "backends/client_globals.h"
#include "core/crit_sec_lock.h"
#include "core/module.h"
#include "core/password_scrubber.h"
#include "core/pool_log.h"
#include "core/text_format.h"
#include "platform/com/com_error.h"
#include "platform/com/com_runtime.h"

namespace {

constexpr UINT kIdReleased = 34516;
constexpr UINT kIdInfo = 34511;
constexpr UINT kIdInfoServer = 34512;
constexpr UINT kIdInfoDatabase = 34513;
constexpr UINT kIdInfoConnectionString = 34514;
constexpr UINT kIdInfoUser = 34515;
constexpr UINT kIdReleasingAdo = 34518;
constexpr UINT kIdOracleMissing = 34519;
constexpr UINT kIdOracleNoUser = 34520;
constexpr UINT kIdOracleNoPassword = 34521;
constexpr UINT kIdOracleFailed = 34522;
constexpr UINT kIdSybaseMissing = 34524;
constexpr UINT kIdSybaseFailed = 34525;
constexpr UINT kIdOracleShared = 34527;
constexpr UINT kIdSybaseShared = 34528;

// ADO counts this timeout in seconds. The open is synchronous, so the calling thread can wait that
// long for a server that does not answer.
constexpr LONG kAdoConnectionTimeoutSeconds = 80;
constexpr LONG kAdoConnectSynchronous = 0;

// Null stays absent instead of becoming an empty string, because SameKeyString tells the two
// apart.
qx::Bstr CopyOf(BSTR text) {
    return text ? qx::Bstr(static_cast<const OLECHAR*>(text)) : qx::Bstr();
}

// With a stored user that is absent, asking for null matches but asking for "" does not, so the
// second request does not count as the same connection.
bool SameKeyString(const qx::Bstr& stored, BSTR asked) {
    if (stored.is_null() || asked == nullptr) return stored.is_null() && asked == nullptr;
    return std::u16string_view(stored.get()) == std::u16string_view(asked);
}

bool AbsentOrEmpty(const qx::Bstr& text) {
    return text.is_null() || text.empty();
}

}  // namespace

// The lock must be initialised before AddRef enters it, and type_ must be set because the busy
// rule reads it. A new type 2 connection is therefore busy from the start.
QXDbConnection::QXDbConnection(SHORT type) : type_(type) {
    InitializeCriticalSection(&lock_);
    AddRef();
}

QXDbConnection::QXDbConnection(SHORT type, BSTR server, BSTR database, BSTR connectionString,
                               BSTR user, BSTR password)
    : QXDbConnection(type) {
    server_ = CopyOf(server);
    database_ = CopyOf(database);
    connectionString_ = CopyOf(connectionString);
    user_ = CopyOf(user);
    password_ = CopyOf(password);
    // Matches leaves this string out: requests are compared by what was asked for, not by the text
    // that is finally opened.
    effectiveConnectionString_ = qx::Bstr(u"");
}

QXDbConnection::~QXDbConnection() {
    // Must run while the lock still exists, because the log line written by Disconnect calls
    // InfoText, which enters it.
    if (connected_) Disconnect();
    // Covers a connect that created the ADO object and then failed: connected_ is 0, so Disconnect
    // was skipped, yet the object is still held.
    ado_.Reset();
    DeleteCriticalSection(&lock_);
}

void QXDbConnection::StoreStrings(BSTR server, BSTR database, BSTR connectionString,
                                  BSTR effectiveConnectionString, BSTR user, BSTR password) {
    // A null argument keeps what is stored, so one string can be replaced alone; an empty string
    // that is not null does overwrite.
    if (server) server_ = CopyOf(server);
    if (database) database_ = CopyOf(database);
    if (connectionString) connectionString_ = CopyOf(connectionString);
    if (effectiveConnectionString) effectiveConnectionString_ = CopyOf(effectiveConnectionString);
    if (user) user_ = CopyOf(user);
    if (password) password_ = CopyOf(password);
}

bool QXDbConnection::Matches(SHORT type, BSTR server, BSTR database, BSTR connectionString,
                             BSTR user, BSTR password) const {
    return type == type_ && SameKeyString(connectionString_, connectionString) &&
           SameKeyString(server_, server) && SameKeyString(database_, database) &&
           SameKeyString(user_, user) && SameKeyString(password_, password);
}

void QXDbConnection::ApplyBusyRule() {
    switch (type_) {
        case 0:
        case 1:
        case 3:
            // With a limit of 3, the third use sets busy and the release back to 2 clears it. The
            // limit is read at each count, so a changed setting takes effect at the next AddRef or
            // Release.
            busy_ = currentUses_ >= Config().connection_per_apps ? 1 : 0;
            break;
        case 2:
            // Type 2 serves one user at a time, whatever the configured limit.
            busy_ = currentUses_ >= 1 ? 1 : 0;
            break;
        default:
            break;  // a type no connect serves keeps whatever busy was
    }
}

void QXDbConnection::AddRef() {
    CritSecLock guard(&lock_);
    ++currentUses_;
    // Release leaves this total alone, so it tells how often the connection was taken, not how
    // many hold it now.
    ++cumulativeUses_;
    ApplyBusyRule();
}

void QXDbConnection::Release() {
    CritSecLock guard(&lock_);
    // An extra Release stops at zero. At -1 the next AddRef would only reach 0, and a connection
    // in use would count as unused.
    if (--currentUses_ < 0) currentUses_ = 0;
    ApplyBusyRule();
}

int32_t QXDbConnection::CumulativeUses() const {
    CritSecLock guard(&lock_);
    return cumulativeUses_;
}

int32_t QXDbConnection::CurrentUses() const {
    CritSecLock guard(&lock_);
    return currentUses_;
}

int QXDbConnection::Busy() const {
    CritSecLock guard(&lock_);
    return busy_;
}

int QXDbConnection::Connect(BSTR* errorText) {
    // The ADO connect signals failure by throwing, the Oracle and Sybase ones by leaving
    // connected_ at 0; the catch turns both into the same returned flag.
    try {
        switch (type_) {
            case 0:
            case 3:
                ConnectOLEDB(errorText);
                break;
            case 1:
                ConnectOracle(errorText);
                break;
            case 2:
                ConnectSybase(errorText);
                break;
            default:
                break;
        }
    } catch (...) {
        connected_ = 0;
        pool_log::Trace(1, "QXDbConnection::Connect Except");
    }
    return connected_;
}

// The error text is not used: the ADO back-end reports a failed connect in its own words.
void QXDbConnection::ConnectOLEDB(BSTR* /*errorText*/) {
    pool_log::Trace(1, "QXDbConnection::ConnectOLEDB Open");
    pool_log::Trace(1, ScrubPasswords(effectiveConnectionString_.view()));
    CLSID clsid{};
    qx::ThrowIfFailed(CLSIDFromProgID(kAdoConnectionProgId, &clsid));
    qx::ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID__Connection,
                                       reinterpret_cast<void**>(ado_.Out())));
    // Guards the calls below against a success code that came without an object.
    if (!ado_) throw qx::ComError(E_POINTER);
    // Timeout and cursor location have to be set before Open: ADO makes the timeout read-only on
    // an open connection. Client-side cursors let recordsets scroll back and know their row count.
    qx::ThrowIfFailed(ado_->put_ConnectionTimeout(kAdoConnectionTimeoutSeconds));
    qx::ThrowIfFailed(ado_->put_CursorLocation(adUseClient));
    const qx::Bstr none(u"");
    // User and password are passed empty, which leaves the credentials to the connection string.
    qx::ThrowIfFailed(ado_->Open(effectiveConnectionString_.get(), none.get(), none.get(),
                                 kAdoConnectSynchronous));
    connected_ = 1;
}

void QXDbConnection::ConnectOracle(BSTR* errorText) {
    connected_ = 0;
    // The checks run from library to user to password and stop at the first failure, so errorText
    // names one cause only.
    if (LoadOracleLibrarys() == 0) {
        pool_log::SetOut(errorText, pool_log::Text(kIdOracleMissing));
        return;
    }
    if (AbsentOrEmpty(user_)) {
        pool_log::SetOut(errorText, pool_log::Text(kIdOracleNoUser));
        return;
    }
    if (AbsentOrEmpty(password_)) {
        pool_log::SetOut(errorText, pool_log::Text(kIdOracleNoPassword));
        return;
    }
    // The handles and the session are made through the raw OCI layer, which this build does
    // not carry: its entry points never load, so no connect gets here.
    pool_log::SetOut(errorText, pool_log::Text(kIdOracleFailed));
}

void QXDbConnection::ConnectSybase(BSTR* errorText) {
    connected_ = 0;
    if (LoadSybaseLibrarys() == 0) {
        pool_log::SetOut(errorText, pool_log::Text(kIdSybaseMissing));
        return;
    }
    // The context and the connection are made through the Sybase client layer, which this
    // build does not carry: its libraries never load, so no connect gets here.
    pool_log::SetOut(errorText, pool_log::Text(kIdSybaseFailed));
}

void QXDbConnection::Disconnect() {
    switch (type_) {
        case 0:
        case 3:
            DisconnectOLEDB();
            break;
        case 1:
            DisconnectOracle();
            break;
        case 2:
            DisconnectSybase();
            break;
        default:
            break;
    }
    // Logged for every type, even when there was nothing to release.
    pool_log::Trace(0, pool_log::Text(kIdReleased) + InfoText());
}

void QXDbConnection::DisconnectOLEDB() {
    if (!ado_) return;
    pool_log::Warning(pool_log::Text(kIdReleasingAdo));
    ado_.Reset();  // the last reference closes the connection
    connected_ = 0;
}

// Without the raw OCI layer no connection of type 1 ever opens a session, so none is ended.
void QXDbConnection::DisconnectOracle() {}

// Without the Sybase client layer no connection of type 2 ever opens, so none is closed.
void QXDbConnection::DisconnectSybase() {}

void QXDbConnection::SetGlobalConnInfo() {
    if (type_ == 1) {
        // Copies the raw handles into process-wide slots; the next connection that publishes
        // replaces them.
        OracleSharedHandles() = {ociEnvironment_, ociError_, ociServiceContext_, ociServer_};
        pool_log::Trace(1,
                        FormatText(pool_log::Text(kIdOracleShared),
                                   {ociEnvironment_, ociError_, ociServiceContext_, ociServer_}));
    } else if (type_ == 2) {
        SybaseSharedContext() = sybaseContext_;
        pool_log::Trace(1, FormatText(pool_log::Text(kIdSybaseShared), {sybaseContext_}));
    }
}

std::u16string QXDbConnection::InfoText() const {
    int32_t cumulative = 0;
    int32_t current = 0;
    int busy = 0;
    {
        // The three values are copied under one lock so that they belong to the same moment; the
        // formatting then runs without holding up other users.
        CritSecLock guard(&lock_);
        cumulative = cumulativeUses_;
        current = currentUses_;
        busy = busy_;
    }
    std::u16string text = FormatText(pool_log::Text(kIdInfo), {static_cast<const void*>(this),
                                                               cumulative, current, busy, type_});
    auto append = [&text](UINT label, const qx::Bstr& field, bool scrub) {
        // An absent field drops its label too, while an empty one still shows the label.
        if (field.is_null()) return;
        text += pool_log::Text(label);
        text += scrub ? ScrubPasswords(field.view()) : std::u16string(field.view());
    };
    append(kIdInfoServer, server_, false);
    append(kIdInfoDatabase, database_, false);
    append(kIdInfoConnectionString, connectionString_, true);
    append(kIdInfoUser, user_, false);
    text += u"]";
    return text;
}
