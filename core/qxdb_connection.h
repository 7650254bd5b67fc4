// One physical database connection of an object's pool: its key (type and five connection
// strings), its use counters and busy flag under a lock of its own, and the client objects
// of its type.
#pragma once

#include <string>

#include "platform/ado/ado_connection.h"
#include "platform/bstr/bstr.h"
#include "platform/com/com_ptr.h"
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

    // The connect of the type; returns the connected flag. Error texts for Oracle and Sybase.
    int Connect(BSTR* errorText);
    void Disconnect();
    // Publishes the connection's client handles (types 1 and 2) as the process's shared ones.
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
    _Connection* AdoConnection() const { return ado_.get(); }
    const qx::Bstr& ConnectionString() const { return connectionString_; }
    const qx::Bstr& EffectiveConnectionString() const { return effectiveConnectionString_; }
    const qx::Bstr& Server() const { return server_; }
    const qx::Bstr& Database() const { return database_; }
    const qx::Bstr& User() const { return user_; }
    const qx::Bstr& Password() const { return password_; }

  private:
    void ConnectOLEDB(BSTR* errorText);
    void DisconnectOLEDB();
    void ConnectOracle(BSTR* errorText);
    void DisconnectOracle();
    void ConnectSybase(BSTR* errorText);
    void DisconnectSybase();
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
    qx::ComPtr<_Connection> ado_;
    // The connection's own OCI handles (type 1) and CT-Library context and connection (type 2),
    // opaque here: only the client layers of those types know their types.
    void* ociEnvironment_ = nullptr;
    void* ociError_ = nullptr;
    void* ociServiceContext_ = nullptr;
    void* ociServer_ = nullptr;
    void* ociSession_ = nullptr;
    void* sybaseContext_ = nullptr;
    void* sybaseConnection_ = nullptr;
};
