#include "core/pool/global_conn.h"

#include "core/pool/conn_info_text.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/key_strings.h"

namespace {

constexpr ConnInfoTextIds kInfoIds = {34567, 34568, 34569, 34570, 34571};

}  // namespace

GlobalConn::GlobalConn(SHORT type) : type_(type), client_(backend_table::MakeListedClient(type)) {
    InitializeCriticalSection(&lock_);
    CountUse();
}

GlobalConn::GlobalConn(SHORT type, BSTR server, BSTR database, BSTR connectionString, BSTR user,
                       BSTR password)
    : GlobalConn(type) {
    server_ = key_strings::CopyOf(server);
    database_ = key_strings::CopyOf(database);
    connectionString_ = key_strings::CopyOf(connectionString);
    user_ = key_strings::CopyOf(user);
    password_ = key_strings::CopyOf(password);
}

// The lock lives as long as the memory: a holder may give its use back after the entry left
// the list. A retired entry whose last holder let go without giving its use back closes here,
// with the lines of its type.
GlobalConn::~GlobalConn() {
    if (dead_) DisconnectClient();
    client_.reset();
    DeleteCriticalSection(&lock_);
}

bool GlobalConn::Matches(SHORT type, BSTR server, BSTR database, BSTR connectionString, BSTR user,
                         BSTR password) const {
    using key_strings::Same;
    return type == type_ && Same(server_, server) && Same(database_, database) &&
           Same(connectionString_, connectionString) && Same(user_, user) &&
           Same(password_, password);
}

void GlobalConn::CountUse() {
    CritSecLock guard(&lock_);
    ++currentUses_;
    ++cumulativeUses_;
    UpdateBusy();
}

void GlobalConn::GiveBackUse() {
    CritSecLock guard(&lock_);
    const bool wasHeld = currentUses_ > 0;
    if (--currentUses_ < 0) currentUses_ = 0;
    if (wasHeld && currentUses_ == 0) {
        if (dead_) {
            // The entry left the list while held: its last holder is done with the connection.
            DisconnectClient();
        } else if (client_) {
            // Still under the lock, so no acquire sees the entry idle before its client is done.
            try {
                client_->GivenBack();
            } catch (...) {
                // Only a log line can have failed.
            }
        }
    }
    UpdateBusy();
}

void GlobalConn::UpdateBusy() {
    if (client_) busy_ = client_->BusyAt(currentUses_) ? 1 : 0;
}

int GlobalConn::Connect(BSTR* errorText) {
    if (!client_) return 0;
    try {
        return client_->Connect(*this, errorText) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// A holder may be inside a client call on the connection on another thread: closing it under
// that call is undefined in the client libraries, so a held entry closes at its last give-back.
void GlobalConn::Retire() {
    CritSecLock guard(&lock_);
    dead_ = true;
    if (currentUses_ == 0) DisconnectClient();
}

void GlobalConn::DisconnectClient() noexcept {
    if (!client_) return;
    try {
        client_->Disconnect();
    } catch (...) {
        // Only a log line can have failed: the client has let its connection go.
    }
}

std::u16string GlobalConn::InfoText() const {
    const Uses uses = Counters();
    return ConnInfoText(kInfoIds, {this, uses.cumulative, uses.current, uses.busy, type_, server_,
                                   database_, connectionString_, user_});
}

GlobalConn::Uses GlobalConn::Counters() const {
    CritSecLock guard(&lock_);
    return {cumulativeUses_, currentUses_, busy_};
}

bool GlobalConn::Dead() const {
    CritSecLock guard(&lock_);
    return dead_;
}
