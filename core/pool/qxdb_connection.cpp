#include "core/pool/qxdb_connection.h"

#include "core/log/password_scrubber.h"
#include "core/module/text_format.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/pool_log.h"

namespace {

constexpr UINT kIdReleased = 34516;
constexpr UINT kIdInfo = 34511;
constexpr UINT kIdInfoServer = 34512;
constexpr UINT kIdInfoDatabase = 34513;
constexpr UINT kIdInfoConnectionString = 34514;
constexpr UINT kIdInfoUser = 34515;

qx::Bstr CopyOf(BSTR text) {
    return text ? qx::Bstr(static_cast<const OLECHAR*>(text)) : qx::Bstr();
}

bool SameKeyString(const qx::Bstr& stored, BSTR asked) {
    if (stored.is_null() || asked == nullptr) return stored.is_null() && asked == nullptr;
    return std::u16string_view(stored.get()) == std::u16string_view(asked);
}

}  // namespace

QXDbConnection::QXDbConnection(SHORT type)
    : type_(type), client_(backend_table::MakePooledClient(type)) {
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
    if (connected_) Disconnect();
    client_.reset();
    DeleteCriticalSection(&lock_);
}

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
    return type == type_ && SameKeyString(connectionString_, connectionString) &&
           SameKeyString(server_, server) && SameKeyString(database_, database) &&
           SameKeyString(user_, user) && SameKeyString(password_, password);
}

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
        connected_ = client_->Connect(*this, errorText) ? 1 : 0;
    } catch (...) {
        connected_ = 0;
        pool_log::Trace(1, "QXDbConnection::Connect Except");
    }
    return connected_;
}

void QXDbConnection::Disconnect() {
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
        CritSecLock guard(&lock_);
        cumulative = cumulativeUses_;
        current = currentUses_;
        busy = busy_;
    }
    std::u16string text = FormatText(pool_log::Text(kIdInfo), {static_cast<const void*>(this),
                                                               cumulative, current, busy, type_});
    auto append = [&text](UINT label, const qx::Bstr& field, bool scrub) {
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
