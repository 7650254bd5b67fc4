/*
 * Holds one database connection: its key strings, its use counts and a client made for its type
 * that does the connecting. Each use counted in or out recomputes the busy flag under the same
 * lock, so the two agree. Giving back the last use leaves the connection open; it closes on
 * Disconnect or at destruction.
 */
#include "core/pool/qxdb_connection.h"

#include "core/pool/conn_info_text.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/key_strings.h"
#include "core/pool/pool_log.h"

namespace {

constexpr UINT kIdReleased = 34516;
constexpr ConnInfoTextIds kInfoIds = {34511, 34512, 34513, 34514, 34515};

using key_strings::CopyOf;

}  // namespace

QXDbConnection::QXDbConnection(SHORT type)
    : type_(type), client_(backend_table::MakePooledClient(type)) {
    // The lock must exist before AddRef enters it. The other constructor delegates here, so it too
    // starts with one use.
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
    effectiveConnectionString_ = qx::Bstr(u"");
}

QXDbConnection::~QXDbConnection() {
    // Disconnect needs the client, and its log line takes the lock, so both outlive this call.
    if (connected_) Disconnect();
    client_.reset();
    DeleteCriticalSection(&lock_);
}

// A null argument leaves the stored string as it was, so one call can change part of the key.
void QXDbConnection::StoreStrings(BSTR server, BSTR database, BSTR connectionString,
                                  BSTR effectiveConnectionString, BSTR user, BSTR password) {
    if (server) server_ = CopyOf(server);
    if (database) database_ = CopyOf(database);
    if (connectionString) connectionString_ = CopyOf(connectionString);
    if (effectiveConnectionString) effectiveConnectionString_ = CopyOf(effectiveConnectionString);
    if (user) user_ = CopyOf(user);
    if (password) password_ = CopyOf(password);
}

bool QXDbConnection::Matches(SHORT type, BSTR server, BSTR database, BSTR connectionString,
                             BSTR user, BSTR password) const {
    using key_strings::Same;
    return type == type_ && Same(connectionString_, connectionString) && Same(server_, server) &&
           Same(database_, database) && Same(user_, user) && Same(password_, password);
}

// With UsersBeforeBusy at 3, two uses leave the connection free and the third makes it busy.
void QXDbConnection::ApplyBusyRule() {
    // A type that no connect serves keeps whatever busy was.
    if (client_) busy_ = currentUses_ >= client_->UsersBeforeBusy() ? 1 : 0;
}

void QXDbConnection::AddRef() {
    CritSecLock guard(&lock_);
    ++currentUses_;
    ++cumulativeUses_;
    ApplyBusyRule();
}

void QXDbConnection::Release() {
    CritSecLock guard(&lock_);
    // A surplus release stays at 0, so the next AddRef still counts to 1.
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
    if (!client_) return connected_;
    try {
        // A client that throws counts as not connected; the exception goes no further.
        connected_ = client_->Connect(*this, errorText) ? 1 : 0;
    } catch (...) {
        connected_ = 0;
        pool_log::Trace(1, "QXDbConnection::Connect Except");
    }
    return connected_;
}

void QXDbConnection::Disconnect() {
    // The flag clears only when the client reports a closed connection; the log line is written
    // either way.
    if (client_ && client_->Disconnect()) connected_ = 0;
    pool_log::Trace(0, pool_log::Text(kIdReleased) + InfoText());
}

void QXDbConnection::SetGlobalConnInfo() {
    if (client_) client_->PublishShared();
}

std::u16string QXDbConnection::InfoText() const {
    int32_t cumulative = 0;
    int32_t current = 0;
    int busy = 0;
    {
        // Copied under the lock and formatted after it, so building the text does not hold up
        // AddRef or Release.
        CritSecLock guard(&lock_);
        cumulative = cumulativeUses_;
        current = currentUses_;
        busy = busy_;
    }
    return ConnInfoText(kInfoIds, {this, cumulative, current, busy, type_, server_, database_,
                                   connectionString_, user_});
}
