// An object's pool of physical connections. Picks run under the process-wide pool lock, so
// a pool may be used from several threads; each connection's counters have a lock of their own.
#pragma once

#include <memory>
#include <vector>

#include "core/pool/qxdb_connection.h"

class ConnPool {
  public:
    ConnPool() = default;
    // Closes and deletes the connections that are left: nothing else can reach them once the
    // object that owns the pool has ended.
    ~ConnPool();
    ConnPool(const ConnPool&) = delete;
    ConnPool& operator=(const ConnPool&) = delete;

    // A matching connection that is not busy, with one more use counted; else a new one,
    // connected and added, while the pool holds fewer than connection_max. None when the limit
    // is reached (errorText: the limit's text) or the connect failed. isNew: 1 for a new one.
    QXDbConnection* Pick(SHORT type, BSTR server, BSTR database, BSTR connectionString,
                         BSTR effectiveConnectionString, BSTR user, BSTR password, int* isNew,
                         BSTR* errorText);
    // The first matching connection that is not busy, with one more use counted. The caller
    // holds the pool lock.
    QXDbConnection* Search(SHORT type, BSTR server, BSTR database, BSTR connectionString, BSTR user,
                           BSTR password);
    // Appends; the caller holds the pool lock.
    void Add(std::unique_ptr<QXDbConnection> connection);
    // Takes the connection out and deletes it, when it is in this pool.
    void Remove(QXDbConnection* connection);
    // Deletes every connection. The caller holds the pool lock and forgets the connections.
    void ReleaseAll();

    // Read with the pool lock held, or while no pick can run.
    size_t Count() const { return connections_.size(); }
    QXDbConnection* At(size_t index) const { return connections_.at(index).get(); }

  private:
    std::vector<std::unique_ptr<QXDbConnection>> connections_;
};
