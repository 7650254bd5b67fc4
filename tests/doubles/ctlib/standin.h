// The stand-in CT-Library and CS-Library over SQLite: the objects behind the handles it gives
// out, and the helpers its entry points share. Servers are folders, databases SQLite files in
// them (see README.md).
#pragma once

#include <sqlite3.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backends/sybase/ct_library.h"

#define STANDIN_API extern "C" __attribute__((visibility("default")))

struct _cs_locale {};

struct _cs_context {
    CS_INT version = 0;
    bool initialised = false;  // ct_init
    bool exited = false;       // ct_exit
    CS_INT maxConnect = 25;    // no limit at 0 or below
    CS_CSLIBMSG_FUNC csMessages = nullptr;
    CS_CLIENTMSG_FUNC clientMessages = nullptr;
    CS_SERVERMSG_FUNC serverMessages = nullptr;
    std::vector<std::unique_ptr<_cs_locale>> locales;
    // The context owns its connections, each connection its commands.
    std::map<_cs_connection*, std::unique_ptr<_cs_connection>> connections;
    // Connections of one context may be used from several threads at once.
    std::mutex mutex;
};

// One statement of a batch as the command runs it.
struct StandinStatement {
    std::string text;
    int line = 1;  // the line of the batch it starts on
    // The end of a procedure that the batch ran by "exec name": its return status.
    bool returnStatus = false;
};

// A column bound by ct_bind: where each fetched row's value goes.
struct StandinBinding {
    CS_DATAFMT format{};
    CS_VOID* buffer = nullptr;
    CS_INT* lengths = nullptr;
    CS_SMALLINT* indicators = nullptr;
};

// A parameter of a procedure call, as SQLite binds it.
struct StandinValue {
    enum class Kind { Null, Integer, Real, Text } kind = Kind::Null;
    int64_t integer = 0;
    double real = 0;
    std::string text;
};

struct _cs_command {
    _cs_command() = default;
    ~_cs_command() { Reset(); }
    _cs_command(const _cs_command&) = delete;
    _cs_command& operator=(const _cs_command&) = delete;

    _cs_connection* connection = nullptr;
    bool initiated = false;  // ct_command given, ct_send not yet
    std::string text;
    bool sent = false;  // results to read until CS_END_RESULTS
    std::vector<StandinStatement> statements;
    size_t next = 0;
    std::deque<CS_INT> ready;      // result types ct_results hands out next
    sqlite3_stmt* rows = nullptr;  // a row result not yet fetched or cancelled
    bool rowStepped = false;       // rows holds a stepped row not yet fetched
    int rowStep = SQLITE_DONE;     // the result of that step
    // A cursor: its declared text, its rows per fetch, and the command ct_send runs next
    // (CS_CURSOR_OPEN or CS_CURSOR_CLOSE; 0 for a language command).
    std::string cursorText;
    CS_INT cursorRows = 1;
    CS_INT cursorCommand = 0;
    bool rowsOfCursor = false;  // rows holds an open cursor's rows, fetched cursorRows at most
    std::map<CS_INT, StandinBinding> bindings;  // by column, from 1
    // A procedure call (CS_RPC_CMD): its name in text, its parameters in the order ct_param
    // gave them, the next one a statement binds, and whether its return status was given.
    bool rpc = false;
    std::vector<StandinValue> parameters;
    size_t nextParameter = 0;
    bool statusGiven = false;
    // Forgets the command's results (and its statement), as a cancel does.
    void Reset();
};

struct _cs_connection {
    _cs_connection() = default;
    ~_cs_connection() { CloseDatabase(); }
    _cs_connection(const _cs_connection&) = delete;
    _cs_connection& operator=(const _cs_connection&) = delete;

    _cs_context* context = nullptr;
    std::string user;
    std::string password;
    CS_CLIENTMSG_FUNC clientMessages = nullptr;
    CS_SERVERMSG_FUNC serverMessages = nullptr;
    bool open = false;
    bool lost = false;  // the server went away: every later call fails
    std::string server;
    std::string serverFolder;
    std::string database;
    sqlite3* db = nullptr;
    int trancount = 0;
    std::map<_cs_command*, std::unique_ptr<_cs_command>> commands;
    // True while one of its commands has results that were not read to their end.
    bool ResultsPending() const;
    void CloseDatabase();
};

namespace standin {

// A client message number from its four parts.
constexpr CS_MSGNUM Packed(int layer, int origin, int severity, int number) {
    return static_cast<CS_MSGNUM>((layer << 24) | (origin << 16) | (severity << 8) | number);
}

// Messages through the callbacks installed on the connection (or its context).
void ClientMessage(_cs_connection* connection, CS_INT severity, CS_MSGNUM number,
                   std::string_view text, CS_INT osNumber = 0, std::string_view osText = {});
void ContextClientMessage(_cs_context* context, CS_INT severity, CS_MSGNUM number,
                          std::string_view text);
void ServerMessage(_cs_connection* connection, CS_MSGNUM number, CS_INT severity, CS_INT state,
                   CS_INT line, std::string_view text);
void CsLibMessage(_cs_context* context, CS_INT severity, CS_MSGNUM number, std::string_view text);
// A misused call ("user api layer"), reported as a client message of severity CS_SV_API_FAIL.
CS_RETCODE ApiFailure(_cs_connection* connection, std::string_view routine,
                      std::string_view problem);

// A text argument as the library takes it: a byte length, or CS_NULLTERM.
std::string TextArgument(const CS_VOID* buffer, CS_INT length);

// The folder that holds the servers: $QX_CTLIB_STANDIN_ROOT, or empty.
std::string ServersRoot();
// True when $QX_CTLIB_STANDIN_FAIL names the routine (names separated by commas): a test
// makes a step of the context's set-up fail so.
bool Injected(std::string_view routine);

// Runs the next statement of a sent command and queues its result types.
void RunNextStatement(_cs_command* command);
// Runs a cursor's open or close (ct_send of a cursor command) and queues its result types.
void RunCursorCommand(_cs_command* command);
// The body of the procedure of that name (the database's procs table); false when none.
bool ProcedureBody(sqlite3* db, const std::string& name, std::string* body);
// Starts a sent procedure call: its body from the database's procs table, or its failure.
void StartProcedure(_cs_command* command);
// Binds the next parameters of a procedure call to the statement's "?"; false when too few
// are left.
bool BindParameters(_cs_command* command, sqlite3_stmt* statement);
// The return status of a procedure call that ran, as a fetchable CS_STATUS_RESULT.
void GiveStatus(_cs_command* command);
// Makes the catalogue views sysobjects and syscolumns of a database just opened.
void AddCatalogue(sqlite3* db);
// Splits a language batch at semicolons outside quotes.
std::vector<StandinStatement> SplitBatch(const std::string& text);

}  // namespace standin
