// Connections: their properties, the login to a server (a folder of SQLite databases, with its
// logins in a file) and the close.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <type_traits>

#include "tests/doubles/ctlib/standin.h"

namespace {

// How long SQLite waits for a lock held by another connection before it gives up with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// The mode is read only if stat succeeded, so a missing path is simply no folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct Login {
    std::string password;
    std::string database;
};

// "user TAB password TAB database" per line of the server's logins file.
bool FindLogin(const std::string& folder, const std::string& user, Login* login) {
    // A logins file that cannot be opened gives no lines, and so the same result as an unknown
    // user.
    std::ifstream file(folder + "/logins");
    for (std::string line; std::getline(file, line);) {
        const size_t first = line.find('\t');
        // For "u1 TAB pw TAB sales" the tabs are at 2 and 5, so the password is the 2 characters
        // from 3 and the database the rest from 6. A line with fewer than two tabs is skipped, and
        // the first line for a user wins.
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos || line.compare(0, first, user) != 0 ||
            first != user.size())
            continue;
        login->password = line.substr(first + 1, second - first - 1);
        login->database = line.substr(second + 1);
        return true;
    }
    return false;
}

// The caller must hold the context's mutex, because other threads may add or drop connections and
// change their open flags.
size_t OpenConnections(const _cs_context* context) {
    return std::count_if(context->connections.begin(), context->connections.end(),
                         [](const auto& entry) { return entry.second->open; });
}

}  // namespace

// A command counts from ct_send until its Reset, even if its rows have all been read but the end
// of its results has not.
bool _cs_connection::ResultsPending() const {
    return std::any_of(commands.begin(), commands.end(),
                       [](const auto& entry) { return entry.second->sent; });
}

// The commands are reset first because sqlite3_close_v2 puts off the real close while prepared
// statements remain, which would keep the database and its locks alive. The open flag is left to
// the caller, and a second call finds db null and does no harm.
void _cs_connection::CloseDatabase() {
    for (auto& [handle, command] : commands)
        command->Reset();
    if (db != nullptr) sqlite3_close_v2(db);  // an open transaction is rolled back
    db = nullptr;
    trancount = 0;
}

STANDIN_API CS_RETCODE ct_con_alloc(CS_CONTEXT* context, CS_CONNECTION** connection) {
    if (connection == nullptr) return CS_FAIL;
    *connection = nullptr;
    // Connections can be made only between the initialising of the context and its exit.
    if (context == nullptr || !context->initialised || context->exited) return CS_FAIL;
    auto made = std::make_unique<_cs_connection>();
    made->context = context;
    std::lock_guard<std::mutex> lock(context->mutex);
    *connection = made.get();
    // The context owns the connection from here on; the client holds a plain pointer that is good
    // until ct_con_drop.
    context->connections.emplace(made.get(), std::move(made));
    return CS_SUCCEED;
}

STANDIN_API CS_RETCODE ct_con_drop(CS_CONNECTION* connection) {
    if (connection == nullptr) return CS_FAIL;
    if (connection->open)
        return standin::ApiFailure(connection, "ct_con_drop",
                                   "This routine can be called only if the connection is closed.");
    // Taken out first, since the erase destroys the connection. The mutex is the context's and
    // outlives it, so the lock can still be released afterwards.
    _cs_context* context = connection->context;
    std::lock_guard<std::mutex> lock(context->mutex);
    context->connections.erase(connection);
    return CS_SUCCEED;
}

STANDIN_API CS_RETCODE ct_con_props(CS_CONNECTION* connection, CS_INT action, CS_INT property,
                                    CS_VOID* buffer, CS_INT buflen, CS_INT* outlen) {
    if (connection == nullptr) return CS_FAIL;
    if (property != CS_USERNAME && property != CS_PASSWORD)
        return standin::ApiFailure(connection, "ct_con_props",
                                   "The stand-in carries only the user name and the password.");
    // One reference serves both the setting and the reading of either property.
    std::string& value = property == CS_USERNAME ? connection->user : connection->password;
    if (action == CS_SET) {
        if (connection->open)
            return standin::ApiFailure(connection, "ct_con_props",
                                       "This property cannot be set on an open connection.");
        value = standin::TextArgument(buffer, buflen);
        return CS_SUCCEED;
    }
    if (action == CS_GET && buffer != nullptr) {
        const CS_INT length = static_cast<CS_INT>(value.size());
        // The length is given even when the buffer is too small, so the client can call again with
        // enough room. It counts no terminating zero, and none is written.
        if (outlen != nullptr) *outlen = length;
        if (buflen < length) return CS_FAIL;
        std::memcpy(buffer, value.data(), value.size());
        return CS_SUCCEED;
    }
    return CS_FAIL;
}

STANDIN_API CS_RETCODE ct_connect(CS_CONNECTION* connection, CS_CHAR* server, CS_INT length) {
    if (connection == nullptr) return CS_FAIL;
    if (connection->open)
        return standin::ApiFailure(connection, "ct_connect", "The connection is already open.");
    const std::string name = standin::TextArgument(server, length);
    const std::string root = standin::ServersRoot();
    const std::string folder = root + "/" + name;
    // The server's name is used as a folder name, so a slash is refused to keep the path directly
    // below the root. An unset root, an empty name and an unknown server all give the same
    // message.
    if (root.empty() || name.empty() || name.find('/') != std::string::npos || !IsFolder(folder)) {
        standin::ClientMessage(connection, CS_SV_CONFIG_FAIL,
                               standin::Packed(6, 6, CS_SV_CONFIG_FAIL, 1),
                               "ct_connect(): directory service layer: internal directory "
                               "control layer error: Requested server name not found.");
        return CS_FAIL;
    }
    _cs_context* context = connection->context;
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        // A limit of zero or less means no limit. With a limit of 2 and two connections open, a
        // third is refused before its login is looked at.
        if (context->maxConnect > 0 &&
            OpenConnections(context) >= static_cast<size_t>(context->maxConnect))
            return standin::ApiFailure(
                connection, "ct_connect",
                "The maximum number of connections have already been opened.");
    }
    // Kept even if the login then fails, unlike the fields set at the end.
    connection->server = name;
    Login login;
    // An unknown user and a wrong password give the same answer: the server's message first, then
    // the client library's.
    if (!FindLogin(folder, connection->user, &login) || login.password != connection->password) {
        standin::ServerMessage(connection, 4002, 14, 1, 1, "Login failed.");
        standin::ClientMessage(connection, CS_SV_COMM_FAIL,
                               standin::Packed(4, 1, CS_SV_COMM_FAIL, 44),
                               "ct_connect(): protocol specific layer: external error: The "
                               "attempt to connect to the server failed.");
        return CS_FAIL;
    }
    const std::string file = folder + "/" + login.database + ".db";
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a login that names a missing database fails here, where SQLite
    // would otherwise make an empty file.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open may still have given a handle, which must be closed.
        sqlite3_close_v2(db);
        standin::ServerMessage(connection, 4001, 11, 1, 1,
                               "Cannot open default database '" + login.database + "'.");
        return CS_FAIL;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    standin::AddCatalogue(db);
    // Set only after every check has passed, so a failed attempt leaves the connection closed and
    // ready for another. Clearing lost makes a connection usable again after its server had gone.
    connection->db = db;
    connection->serverFolder = folder;
    connection->database = login.database;
    connection->trancount = 0;
    connection->lost = false;
    std::lock_guard<std::mutex> lock(context->mutex);
    // Comes last and under the lock, since OpenConnections reads the flag of each connection under
    // the same mutex.
    connection->open = true;
    return CS_SUCCEED;
}

// Results still pending keep a connection open unless the close is forced.
STANDIN_API CS_RETCODE ct_close(CS_CONNECTION* connection, CS_INT option) {
    if (connection == nullptr) return CS_FAIL;
    if (!connection->open)
        return standin::ApiFailure(connection, "ct_close", "The connection is not open.");
    // A lost connection may be closed without force, because ct_send would refuse it from now on
    // anyway.
    if (option != CS_FORCE_CLOSE && connection->ResultsPending() && !connection->lost)
        return standin::ApiFailure(connection, "ct_close",
                                   "This routine cannot be called while results are pending for "
                                   "a command that has been sent to the server.");
    // The database goes before the flag, so the connection still counts towards the limit until
    // its transaction has been rolled back.
    connection->CloseDatabase();
    std::lock_guard<std::mutex> lock(connection->context->mutex);
    connection->open = false;
    return CS_SUCCEED;
}

// The same check at build time for the functions defined here.
static_assert(std::is_same_v<decltype(&ct_con_alloc), ct_con_alloc_fn>);
static_assert(std::is_same_v<decltype(&ct_con_drop), ct_con_drop_fn>);
static_assert(std::is_same_v<decltype(&ct_con_props), ct_con_props_fn>);
static_assert(std::is_same_v<decltype(&ct_connect), ct_connect_fn>);
static_assert(std::is_same_v<decltype(&ct_close), ct_close_fn>);
