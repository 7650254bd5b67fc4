// A user session of the stand-in: the log-on against the service's users, and Oracle's
// transactions over the store: the first change opens one, COMMIT and ROLLBACK end it, and
// the end of the session commits it.
#include <cstring>
#include <string>

#include "tests/oci_standin/catalogue.h"
#include "tests/oci_standin/charset.h"
#include "tests/oci_standin/handles.h"
#include "tests/oci_standin/sqlite_errors.h"

namespace standin {

namespace {

// How long SQLite keeps retrying a lock held by another connection before it reports SQLITE_BUSY.
constexpr int kBusyMilliseconds = 5000;

// Owns one prepared statement for the length of a scope. If preparing fails, get() is null and the
// finalize does nothing; copying is barred because two owners would finalize the same statement
// twice.
class Query {
  public:
    Query(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Query() { sqlite3_finalize(stmt_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

Session::~Session() {
    // A session freed while logged on ends without its changes, as a lost connection does.
    if (db_ != nullptr) {
        // Cursors go first: a statement still open would keep the connection alive past
        // sqlite3_close_v2.
        CloseCursors();
        if (InTransaction()) Run("ROLLBACK");
        sqlite3_close_v2(db_);
    }
}

// db_ is set only after the log-on is granted, so a refusal leaves the session logged off and the
// local connection closed.
ErrorRecord Session::Begin(const Server& server, bool* warning) {
    *warning = false;
    if (!SupportedCharset(env()->charset)) return Ora(kBadNlsEnvironment);
    if (password.empty()) return Ora(kNullPassword);
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new, empty database.
    if (sqlite3_open_v2(server.databasePath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        // SQLite can hand out a connection even when opening fails, and it has to be closed as
        // well.
        sqlite3_close(db);
        return Ora(kUnresolvedService);
    }
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);

    const std::string user = ToUtf8(env()->charset, userName);
    const std::string secret = ToUtf8(env()->charset, password);
    Query lookup(db,
                 "SELECT password, expires_in_days FROM oci_users "
                 "WHERE upper(username) = upper(?1)");
    bool granted = false;
    int expiresIn = -1;
    if (lookup.get() != nullptr) {
        sqlite3_bind_text(lookup.get(), 1, user.c_str(), static_cast<int>(user.size()),
                          SQLITE_TRANSIENT);
        if (sqlite3_step(lookup.get()) == SQLITE_ROW) {
            const auto* stored = sqlite3_column_text(lookup.get(), 0);
            granted = stored != nullptr && secret == reinterpret_cast<const char*>(stored);
            if (sqlite3_column_type(lookup.get(), 1) != SQLITE_NULL)
                expiresIn = sqlite3_column_int(lookup.get(), 1);
        }
    }
    // The user name was matched without regard to case, the password exactly. A missing oci_users
    // table also ends here, as lookup is then null.
    if (!granted) {
        // lookup still holds its statement at this point; the v2 close waits for it, where
        // sqlite3_close would refuse.
        sqlite3_close_v2(db);
        return Ora(kLogonDenied);
    }
    sqlite3_exec(db, "CREATE TEMP VIEW dual AS SELECT 'X' AS dummy", nullptr, nullptr, nullptr);
    InstallCatalogue(db);
    db_ = db;
    // The log-on has succeeded here: the record carries the days left, and the warning flag tells
    // it from a failure.
    if (expiresIn >= 0) {
        *warning = true;
        return Ora(kPasswordExpiresSoon, std::to_string(expiresIn));
    }
    return {};
}

void Session::End() {
    if (db_ == nullptr) return;
    CloseCursors();
    if (InTransaction()) Run("COMMIT");
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool Session::InTransaction() const {
    // SQLite's own flag is asked instead of a copy, so a transaction that SQLite rolled back by
    // itself after an error is noticed too.
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

ErrorRecord Session::BeginTransactionIfNone() {
    return InTransaction() ? ErrorRecord{} : Run("BEGIN");
}

ErrorRecord Session::Commit() {
    return InTransaction() ? Run("COMMIT") : ErrorRecord{};
}

ErrorRecord Session::Rollback() {
    return InTransaction() ? Run("ROLLBACK") : ErrorRecord{};
}

ErrorRecord Session::Run(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    ErrorRecord record;
    if (rc != SQLITE_OK) record = OraFromSqlite(rc, message != nullptr ? message : "");
    sqlite3_free(message);
    return record;
}

void Session::CloseCursors() {
    // The set is emptied before the loop, so nothing can alter it while it is walked. Disconnect
    // relies on this and does not deregister the cursor itself.
    std::set<Statement*> cursors;
    cursors.swap(cursors_);
    for (Statement* cursor : cursors)
        cursor->Disconnect();
}

}  // namespace standin
