/*
 * Hands out database connections from a list, preferring an idle one with the same keys over a new
 * one. Pick holds the process-wide lock from the search to the insertion, so two threads cannot
 * both take the last free place. The pool owns its connections and callers get plain pointers,
 * which dangle once Remove, ReleaseAll or the destructor has deleted the connection.
 */
#include "core/pool/conn_pool.h"

#include <algorithm>

#include "core/log/password_scrubber.h"
#include "core/module/module.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/pool_log.h"

namespace {

constexpr UINT kIdReused = 34506;
constexpr UINT kIdLimitError = 34507;
constexpr UINT kIdLimitTrace = 34508;
constexpr UINT kIdCreated = 34509;
constexpr UINT kIdCreateFailed = 34510;

}  // namespace

ConnPool::~ConnPool() {
    if (connections_.empty()) return;
    CritSecLock poolLock(&Config().poolLock);
    ReleaseAll();
}

// effectiveConnectionString is stored in a new connection but takes no part in the search, so a
// reused connection may have been created with a different one.
QXDbConnection* ConnPool::Pick(SHORT type, BSTR server, BSTR database, BSTR connectionString,
                               BSTR effectiveConnectionString, BSTR user, BSTR password, int* isNew,
                               BSTR* errorText) {
    pool_log::Trace(1, "ConnPool::Pick In");
    CritSecLock poolLock(&Config().poolLock);
    if (isNew != nullptr) *isNew = 0;
    if (QXDbConnection* found = Search(type, server, database, connectionString, user, password)) {
        pool_log::Trace(1, "Search In Pick: Find");
        pool_log::Trace(0, pool_log::Text(kIdReused) + found->InfoText());
        return found;
    }
    pool_log::Trace(1, "Search In Pick: not Find");

    // Unsigned, as the limit always was: a negative connection_max sets no limit at all.
    if (connections_.size() >= static_cast<uint32_t>(Config().connection_max)) {
        // Idle connections with other keys count towards the limit too, and none is closed to make
        // room: with connection_max 2 and two held, a pick that matches neither is refused.
        pool_log::Warning(u"连接数达到阀值");
        pool_log::SetOut(errorText, pool_log::Text(kIdLimitError));
        pool_log::Trace(0, pool_log::Text(kIdLimitTrace));
        return nullptr;
    }

    pool_log::Trace(1, "conn = new QXDbConnection()");
    // Owned locally until Add, so a failed connect deletes it and leaves the list unchanged.
    auto connection = std::make_unique<QXDbConnection>(type);
    connection->StoreStrings(server, database, connectionString, effectiveConnectionString, user,
                             password);
    if (effectiveConnectionString != nullptr)
        pool_log::Trace(1, ScrubPasswords(std::u16string_view(effectiveConnectionString)));
    pool_log::Trace(1, "conn->Connect");
    if (!connection->Connect(errorText)) {
        pool_log::Trace(1, "conn->Connect In Pick : unconnected");
        connection.reset();
        pool_log::Trace(1, pool_log::Text(kIdCreateFailed));
        return nullptr;
    }
    pool_log::Trace(1, "conn->Connect In Pick : connected");
    // Taken before the move, which leaves connection null. The list stores pointers, so its growth
    // does not move the object.
    QXDbConnection* added = connection.get();
    Add(std::move(connection));
    if (isNew != nullptr) *isNew = 1;
    pool_log::Trace(1, pool_log::Text(kIdCreated) + added->InfoText());
    return added;
}

QXDbConnection* ConnPool::Search(SHORT type, BSTR server, BSTR database, BSTR connectionString,
                                 BSTR user, BSTR password) {
    pool_log::Trace(1, "ConnPool::Search In");
    if (connections_.empty()) {
        pool_log::Trace(1, "connections.size() == 0");
        return nullptr;
    }
    pool_log::Trace(1, "ConnPool::Search begin find");
    for (const auto& connection : connections_) {
        if (!connection ||
            !connection->Matches(type, server, database, connectionString, user, password))
            continue;
        // The busy test and the added use share one hold of the connection's own lock, so no other
        // holder of that lock can change the state between them.
        CritSecLock guard(connection->Lock());
        if (connection->Busy()) continue;
        connection->AddRef();
        connection->SetGlobalConnInfo();
        return connection.get();
    }
    return nullptr;
}

void ConnPool::Add(std::unique_ptr<QXDbConnection> connection) {
    connections_.push_back(std::move(connection));
}

void ConnPool::Remove(QXDbConnection* connection) {
    CritSecLock poolLock(&Config().poolLock);
    // Compares addresses only, so a pointer that is not in this pool is not dereferenced and
    // nothing happens.
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [connection](const auto& held) { return held.get() == connection; });
    if (it != connections_.end()) connections_.erase(it);
}

void ConnPool::ReleaseAll() {
    connections_.clear();
}
