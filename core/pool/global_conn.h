// One entry of the process-wide connection list: its key (type and five connection strings),
// its use counters and busy flag under a lock of its own, and the client of its type, which
// that type's back-end provides. Holders share an entry through GlobalConnRef: an entry that
// leaves the list is marked dead at once and never handed out again; its connection closes at
// once when no use of it is held, else when the last current use is given back (or, should
// its last holder let go without giving it back, at the entry's end). Its memory goes with the
// last holder, so no object is ever left with a freed entry or a connection closed under it.
#pragma once

#include <memory>
#include <string>

#include "core/pool/listed_client.h"
#include "platform/bstr/bstr.h"
#include "platform/sync/sync.h"

class GlobalConn;
using GlobalConnRef = std::shared_ptr<GlobalConn>;

class GlobalConn {
  public:
    // All strings absent, one use counted (current 1, cumulative 1) and the busy rule of the
    // type applied; not connected.
    explicit GlobalConn(SHORT type);
    // The same with copies of the five key strings (an absent one stays absent).
    GlobalConn(SHORT type, BSTR server, BSTR database, BSTR connectionString, BSTR user,
               BSTR password);
    // The client goes, and with it any connection still open.
    ~GlobalConn();
    GlobalConn(const GlobalConn&) = delete;
    GlobalConn& operator=(const GlobalConn&) = delete;

    // Equal types and the five key strings each equal: absent only equals absent, present
    // strings compare case-sensitively up to their first NUL.
    bool Matches(SHORT type, BSTR server, BSTR database, BSTR connectionString, BSTR user,
                 BSTR password) const;

    // One more use (current and cumulative), then the busy rule; under the entry's lock.
    void CountUse();
    // One use given back, never below 0, then the busy rule; under the entry's lock. The last
    // use given back lets the client undo what its holder left on the connection, or, on a
    // dead entry, disconnects it.
    void GiveBackUse();
    // The busy rule of the type; a type that no listed connect serves keeps busy as it was.
    // The caller holds the entry's lock.
    void UpdateBusy();

    // The connect of the type's client; 1 when connected, 0 otherwise (a type that no listed
    // connect serves stays unconnected and gives no error text).
    int Connect(BSTR* errorText);
    // Out of the list: marks the entry dead and, when no use of it is held, disconnects the
    // client; under its lock. A held entry stays connected for its holders until the last use
    // is given back.
    void Retire();

    // The description for log lines; any password in the connection string is left out.
    std::u16string InfoText() const;

    struct Uses {
        int32_t cumulative = 0;
        int32_t current = 0;
        int busy = 0;
    };
    // The counters and busy flag, read together under the entry's lock.
    Uses Counters() const;
    // True once the entry has left the list: it is never handed out again.
    bool Dead() const;

    // The lock that guards the counters, busy, dead and the client's connection; re-entrant.
    CRITICAL_SECTION* Lock() const { return &lock_; }
    SHORT Type() const { return type_; }
    // The type's client; null for a type that no listed connect serves.
    ListedClient* Client() const { return client_.get(); }
    const qx::Bstr& Server() const { return server_; }
    const qx::Bstr& Database() const { return database_; }
    const qx::Bstr& ConnectionString() const { return connectionString_; }
    const qx::Bstr& User() const { return user_; }
    const qx::Bstr& Password() const { return password_; }

  private:
    friend class GlobalConnLinks;  // the list's walk and links (global_conn_list.cpp)
    // The client's disconnect, which ends the connection once; the caller holds the lock or
    // is the entry's end.
    void DisconnectClient() noexcept;

    SHORT type_;
    qx::Bstr server_;
    qx::Bstr database_;
    qx::Bstr connectionString_;
    qx::Bstr user_;
    qx::Bstr password_;
    mutable CRITICAL_SECTION lock_;
    int32_t cumulativeUses_ = 0;
    int32_t currentUses_ = 0;
    int busy_ = 0;
    bool dead_ = false;
    std::unique_ptr<ListedClient> client_;
    // The next entry of the list; read and changed only under the process-wide pool lock.
    GlobalConnRef next_;
};
