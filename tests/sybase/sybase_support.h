// What the Sybase tests share: the install key the loader needs, the stand-in's servers (a
// folder of SQLite databases each, with a logins file), and a language batch run on a
// connection through the loaded function table.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "backends/sybase/ct_library.h"
#include "backends/sybase/sybase_globals.h"
#include "tests/support/test_env.h"
#include "tests/sybase/sybase_setup_key.h"

namespace qxtest {

// Servers of the stand-in library below a private folder, named by $QX_CTLIB_STANDIN_ROOT.
class StandinServers {
  public:
    // A server with one login and its default database (made by the given SQL).
    void AddServer(const std::string& server, const std::string& user, const std::string& password,
                   const std::string& database, const std::string& sql = "") {
        MakeDirs(dir / server);
        WriteFile(dir / server + "/logins", user + "\t" + password + "\t" + database + "\n");
        AddDatabase(server, database, sql);
    }
    void AddDatabase(const std::string& server, const std::string& database,
                     const std::string& sql = "") {
        sqlite3* db = nullptr;
        sqlite3_open(File(server, database).c_str(), &db);
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::string Folder(const std::string& server) const { return dir / server; }
    std::string File(const std::string& server, const std::string& database) const {
        return dir / server + "/" + database + ".db";
    }
    // The first column of every row, read from the file itself (not through the stand-in).
    std::vector<std::string> Column(const std::string& server, const std::string& database,
                                    const std::string& sql) const {
        std::vector<std::string> values;
        sqlite3* db = nullptr;
        sqlite3_open_v2(File(server, database).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(statement, 0);
                values.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
        else
            values.emplace_back("error: " + std::string(sqlite3_errmsg(db)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return values;
    }

    TempDir dir;
    ScopedEnv root{"QX_CTLIB_STANDIN_ROOT", dir.path().c_str()};
};

// What a language batch gave: ct_send's status, then each result type until the loop ended,
// and the status that ended it. A row result is cancelled unless keepRows is set, in which case
// the loop stops there with the rows pending.
struct BatchRun {
    CS_RETCODE sent = CS_FAIL;
    std::vector<CS_INT> results;
    CS_RETCODE ended = CS_FAIL;
};
inline BatchRun RunBatch(CS_CONNECTION* connection, const std::string& sql,
                         CS_COMMAND** keptCommand = nullptr) {
    const SybaseFunctionTable& ct = SybaseFunctions();
    BatchRun run;
    CS_COMMAND* command = nullptr;
    if (ct.ct_cmd_alloc(connection, &command) != CS_SUCCEED) return run;
    std::string text = sql;
    ct.ct_command(command, CS_LANG_CMD, text.data(), CS_NULLTERM, CS_UNUSED);
    run.sent = ct.ct_send(command);
    CS_INT type = 0;
    while (run.sent == CS_SUCCEED && (run.ended = ct.ct_results(command, &type)) == CS_SUCCEED) {
        run.results.push_back(type);
        if (type == CS_ROW_RESULT) {
            if (keptCommand != nullptr) {
                *keptCommand = command;
                return run;
            }
            ct.ct_cancel(nullptr, command, CS_CANCEL_CURRENT);
        }
    }
    if (run.sent != CS_SUCCEED) ct.ct_cancel(nullptr, command, CS_CANCEL_ALL);
    ct.ct_cmd_drop(command);
    return run;
}

}  // namespace qxtest
