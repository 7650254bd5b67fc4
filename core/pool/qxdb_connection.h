// One physical database connection of an object's pool: its key (type and five connection
// strings), its use counters and busy flag under a lock of its own, and the client of its
// type, which that type's back-end provides.
#pragma once

#include <memory>
#include <string>

#include "core/pool/pooled_client.h"
#include "platform/bstr/bstr.h"
#include "platform/sync/sync.h"

class QXDbConnection {
  public:
    // All strings absent; the first use is counted with the type already set.
    explicit QXDbConnection(SHORT type);
    QXDbConnection(SHORT type, BSTR server, BSTR database, BSTR connectionString, BSTR user,
                   BSTR password);
    // Disconnects first when connected.
    ~QXDbConnection();
    QXDbConnection(const QXDbConnection&) = delete;
    QXDbConnection& operator=(const QXDbConnection&) = delete;

    // Stores each string given; an absent one leaves its field absent.
    void StoreStrings(BSTR server, BSTR database, BSTR connectionString,
                      BSTR effectiveConnectionString, BSTR user, BSTR password);
    // Equal types and the five key strings each equal: absent only equals absent, present
    // strings compare case-sensitively up to their first NUL.
    bool Matches(SHORT type, BSTR server, BSTR database, BSTR connectionString, BSTR user,
                 BSTR password) const;

    // Counting uses and giving them back, each under the connection's lock.
    void AddRef();
    void Release();

    // The connect of the type's client; returns the connected flag. errorText as the type
    // gives one.
    int Connect(BSTR* errorText);
    void Disconnect();
    // Publishes the client's handles as the process's shared ones, for the types that share.
    void SetGlobalConnInfo();
    // The description for log lines; any password in the connection string is left out.
    std::u16string InfoText() const;

    // The lock that guards the counters and busy; re-entrant.
    CRITICAL_SECTION* Lock() const { return &lock_; }
    SHORT Type() const { return type_; }
    int Connected() const { return connected_; }
    int32_t CumulativeUses() const;
    int32_t CurrentUses() const;
    int Busy() const;
    // The type's client; null for a type that no pooled connect serves.
    PooledClient* Client() const { return client_.get(); }
    const qx::Bstr& ConnectionString() const { return connectionString_; }
    const qx::Bstr& EffectiveConnectionString() const { return effectiveConnectionString_; }
    const qx::Bstr& Server() const { return server_; }
    const qx::Bstr& Database() const { return database_; }
    const qx::Bstr& User() const { return user_; }
    const qx::Bstr& Password() const { return password_; }

  private:
    // Busy by the rule of the type; the caller holds the lock.
    void ApplyBusyRule();

    SHORT type_;
    qx::Bstr connectionString_;
    qx::Bstr effectiveConnectionString_;
    qx::Bstr server_;
    qx::Bstr database_;
    qx::Bstr user_;
    qx::Bstr password_;
    mutable CRITICAL_SECTION lock_;
    int connected_ = 0;
    int32_t cumulativeUses_ = 0;
    int32_t currentUses_ = 0;
    int busy_ = 0;
    std::unique_ptr<PooledClient> client_;
};
