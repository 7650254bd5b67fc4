// The language of the stand-in's server: SQLite's SQL, plus the Transact-SQL statements that
// a client of a Sybase server sends on its own (use, begin/commit/rollback transaction, and
// "if @@trancount > 0 ..."); the body of a procedure call runs the same way, its "?" taking the
// call's parameters in turn. Each statement of a batch gives its result types in turn; a
// failed one gives CS_CMD_FAIL after its server message and ends the batch.
#include <sys/stat.h>

#include <cctype>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "tests/doubles/ctlib/standin.h"

namespace standin {

namespace {

// The cast matters because tolower takes no negative value but EOF, and a plain char above 127 may
// be negative. The result keeps the length of the input, so Run can use an offset found in the
// lowered copy to cut the original text.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Text of nothing but blanks gives an empty string, which is how SplitBatch tells that there is no
// statement to keep.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Splits at whitespace alone: quotes group nothing and punctuation stays on its word.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// True when the verb stands alone or is followed by exactly one of the three words. "commit" and
// "commit tran" pass; "commit tran t1" does not, and Run then hands it to SQLite as it stands.
bool IsTransactionWord(const std::vector<std::string>& words, size_t at) {
    if (words.size() <= at) return true;
    const std::string word = Lower(words[at]);
    return words.size() == at + 1 && (word == "tran" || word == "transaction" || word == "work");
}

// Two successive calls of ct_results hand these out, so a statement without rows takes two turns
// of the client's loop.
void Succeeded(_cs_command* command) {
    command->ready.push_back(CS_CMD_SUCCEED);
    command->ready.push_back(CS_CMD_DONE);
}

// The statement failed: its server message, then CS_CMD_FAIL, and nothing more of the batch.
void Failed(_cs_command* command, const StandinStatement& statement, CS_MSGNUM number,
            CS_INT severity, const std::string& text) {
    ServerMessage(command->connection, number, severity, 1, statement.line, text);
    command->ready.push_back(CS_CMD_FAIL);
    // Moving next to the end skips the remaining statements, among them the status marker that an
    // "exec" has inserted.
    command->next = command->statements.size();
    command->statusGiven = true;  // a failed procedure gives no return status
}

// Must run before another call on the same database handle, since SQLite keeps only the latest
// error there.
void FailedInSqlite(_cs_command* command, const StandinStatement& statement) {
    const std::string text = sqlite3_errmsg(command->connection->db);
    const int code = sqlite3_errcode(command->connection->db);
    // The low byte is SQLite's primary result code, so SQLITE_BUSY (5) becomes message 20005. The
    // tests below replace that number where the text of the error shows a case with a server
    // number of its own.
    CS_MSGNUM number = 20000 + (code & 0xFF);
    CS_INT severity = 16;
    if (text.rfind("no such table", 0) == 0) number = 208;
    if (text.find("syntax error") != std::string::npos) number = 102, severity = 15;
    if (text.rfind("UNIQUE constraint failed", 0) == 0) number = 2601, severity = 14;
    Failed(command, statement, number, severity, text);
}

// On false the failure has already been reported and the batch ended, so a caller has only to
// return.
bool Exec(_cs_command* command, const StandinStatement& statement, const char* sql) {
    if (sqlite3_exec(command->connection->db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    FailedInSqlite(command, statement);
    return false;
}

// "@@trancount" outside quotes becomes the connection's count of open transactions.
std::string WithTrancount(const std::string& text, int trancount) {
    static const std::string kName = "@@trancount";
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == 0 && (c == '\'' || c == '"'))
            quote = c;
        else if (quote != 0 && c == quote)
            quote = 0;
        // Compared without regard to case and only outside quotes: with a count of 2, "select
        // @@TRANCOUNT, '@@trancount'" becomes "select 2, '@@trancount'".
        if (quote == 0 && Lower(text.substr(i, kName.size())) == kName) {
            out += std::to_string(trancount);
            // One less than the name's length, because the loop's own ++i takes the last step.
            i += kName.size() - 1;
            continue;
        }
        out += c;
    }
    return out;
}

void Use(_cs_command* command, const StandinStatement& statement, const std::string& name) {
    _cs_connection* connection = command->connection;
    if (name.empty()) return Failed(command, statement, 102, 15, "Incorrect syntax near 'use'.");
    // SQLite's transaction belongs to the database handle that is replaced below, so the switch
    // would lose the open work.
    if (connection->trancount > 0)
        return Failed(command, statement, 226, 16,
                      "USE command not allowed within multi-statement transaction.");
    const std::string file = connection->serverFolder + "/" + name + ".db";
    struct stat info {};
    sqlite3* db = nullptr;
    // The name becomes part of a path, so a slash is refused to keep it inside the server's
    // folder. Without SQLITE_OPEN_CREATE a missing database is an error and not a new empty one.
    if (name.find('/') != std::string::npos || stat(file.c_str(), &info) != 0 ||
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite may give a handle even when the open fails, and it has to be closed; closing null
        // does nothing.
        sqlite3_close_v2(db);
        return Failed(command, statement, 911, 11,
                      "Attempt to locate entry in sysdatabases for database '" + name +
                          "' by name failed - no entry found under that name. Make sure that "
                          "name is entered properly.");
    }
    sqlite3_busy_timeout(db, 5000);
    AddCatalogue(db);
    // The old database is closed only once the new one is open, so a failed "use" leaves the
    // connection where it was. The catalogue views are temporary and belong to one handle, hence
    // the call of AddCatalogue for the new one.
    sqlite3_close_v2(connection->db);
    connection->db = db;
    connection->database = name;
    Succeeded(command);
}

void RunSql(_cs_command* command, const StandinStatement& statement, const std::string& text) {
    _cs_connection* connection = command->connection;
    const std::string sql = WithTrancount(text, connection->trancount);
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(connection->db, sql.c_str(), -1, &prepared, nullptr) != SQLITE_OK)
        return FailedInSqlite(command, statement);
    // Nothing is queued here, so the loop in ct_results goes straight on to the next statement.
    if (prepared == nullptr) return;  // nothing but a comment
    if (command->rpc && !BindParameters(command, prepared)) {
        sqlite3_finalize(prepared);
        return Failed(
            command, statement, 201, 16,
            "Procedure '" + command->text + "' expects a parameter which was not supplied.");
    }
    // Columns decide, not the verb. The prepared statement now belongs to the command, and Reset
    // or a cancel finalizes it; it has not been stepped yet.
    if (sqlite3_column_count(prepared) > 0) {
        // Its rows wait for ct_fetch, or for a cancel of the current result.
        command->rows = prepared;
        command->rowsOfCursor = false;
        command->ready.push_back(CS_ROW_RESULT);
        return;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(prepared)) == SQLITE_ROW) {
    }
    // Finalizing does not clear the error of a failed step, so FailedInSqlite can still read it
    // from the database handle.
    sqlite3_finalize(prepared);
    if (step != SQLITE_DONE) return FailedInSqlite(command, statement);
    Succeeded(command);
}

// Handles the statements SQLite does not know or would treat differently, and leaves the rest to
// RunSql. Each branch either queues results, reports a failure or, for "exec", puts more
// statements in the batch.
void Run(_cs_command* command, const StandinStatement& statement, const std::string& text) {
    _cs_connection* connection = command->connection;
    const std::vector<std::string> words = Words(text);
    const std::string first = words.empty() ? std::string() : Lower(words[0]);
    if (first == "use") {
        if (words.size() > 2)
            return Failed(command, statement, 102, 15, "Incorrect syntax near '" + words[2] + "'.");
        return Use(command, statement, words.size() > 1 ? words[1] : "");
    }
    if ((first == "exec" || first == "execute") && words.size() == 2) {
        // A procedure without parameters: its body's statements run next, then its status.
        std::string body;
        if (!ProcedureBody(connection->db, words[1], &body))
            return Failed(command, statement, 2812, 16,
                          "Stored procedure '" + words[1] + "' not found.");
        // The body's statements take the line of the "exec", so their messages point into the
        // batch the client sent and not into the procedure.
        std::vector<StandinStatement> inner = SplitBatch(body);
        for (StandinStatement& each : inner)
            each.line = statement.line;
        // The marker has no text; RunNextStatement sees its flag and gives the return status after
        // the body.
        inner.push_back({std::string(), statement.line, true});
        // Nothing below reads the statement, which the insert may move.
        command->statements.insert(
            command->statements.begin() + static_cast<std::ptrdiff_t>(command->next), inner.begin(),
            inner.end());
        return;
    }
    if (first == "begin" && words.size() >= 2 &&
        (Lower(words[1]) == "tran" || Lower(words[1]) == "transaction")) {
        // SQLite does not nest BEGIN, so only the outermost one reaches it. For begin, begin,
        // commit, commit the count goes 1, 2, 1, 0, and SQLite sees one BEGIN and one COMMIT.
        if (connection->trancount == 0 && !Exec(command, statement, "BEGIN")) return;
        ++connection->trancount;
        return Succeeded(command);
    }
    if (first == "commit" && IsTransactionWord(words, 1)) {
        if (connection->trancount == 0)
            return Failed(command, statement, 3902, 16,
                          "The COMMIT TRANSACTION request has no corresponding BEGIN "
                          "TRANSACTION.");
        // When SQLite refuses the COMMIT, the count stays at 1 and the client can still roll back
        // or try again.
        if (connection->trancount == 1 && !Exec(command, statement, "COMMIT")) return;
        --connection->trancount;
        return Succeeded(command);
    }
    if (first == "rollback" && IsTransactionWord(words, 1)) {
        if (connection->trancount == 0)
            return Failed(command, statement, 3903, 16,
                          "The ROLLBACK TRANSACTION request has no corresponding BEGIN "
                          "TRANSACTION.");
        // A rollback ends all levels at once, whatever the count. It is cleared before the call,
        // so it is zero even if SQLite reports an error.
        connection->trancount = 0;
        if (!Exec(command, statement, "ROLLBACK")) return;
        return Succeeded(command);
    }
    if (first == "if") {
        // Only the test of the transaction count: "if @@trancount > 0 <statement>".
        const std::string lowered = Lower(text);
        const std::string kTest = "if @@trancount > 0 ";
        const size_t at = lowered.find(kTest);
        if (at != lowered.find_first_not_of(" \t\r\n"))
            return Failed(command, statement, 102, 15, "Incorrect syntax near 'if'.");
        // The rest of the text runs as a statement of its own, cut from the original so that its
        // literals keep their case. "if @@trancount > 0 commit" thus ends in the commit branch;
        // with a count of zero nothing runs and the statement still succeeds.
        if (connection->trancount > 0)
            return Run(command, statement, text.substr(at + kTest.size()));
        return Succeeded(command);
    }
    RunSql(command, statement, text);
}

}  // namespace

// Cuts at semicolons outside quotes. A doubled quote inside a literal closes and reopens it at
// once, so it needs no case of its own.
std::vector<StandinStatement> SplitBatch(const std::string& text) {
    std::vector<StandinStatement> statements;
    std::string current;
    int line = 1;
    int startLine = 1;
    char quote = 0;
    auto flush = [&] {
        if (!Trimmed(current).empty()) statements.push_back({current, startLine});
        current.clear();
        startLine = line;
    };
    for (char c : text) {
        if (quote == 0 && (c == '\'' || c == '"'))
            quote = c;
        else if (quote != 0 && c == quote)
            quote = 0;
        if (quote == 0 && c == ';') {
            flush();
            continue;
        }
        if (Trimmed(current).empty()) startLine = line;
        current += c;
        if (c == '\n') ++line;
    }
    // The last statement needs no semicolon after it.
    flush();
    return statements;
}

// Called by ct_send after Reset, so the rows of an earlier open are already finalized and a close
// has only to be answered. Unlike a language batch, the query runs during the send, but its
// failure still reaches the client through ct_results.
void RunCursorCommand(_cs_command* command) {
    const CS_INT which = command->cursorCommand;
    command->cursorCommand = 0;
    if (which == CS_CURSOR_CLOSE) return Succeeded(command);
    // The open: the declared text runs at once, its rows wait for ct_fetch. The first row is
    // stepped now, so that a column without a declared type is described by its first value.
    _cs_connection* connection = command->connection;
    const StandinStatement statement{command->cursorText, 1};
    std::string text = command->cursorText;
    // A cursor over "exec[ute] name" reads the rows of a procedure whose body is one query.
    const std::vector<std::string> words = Words(text);
    if (words.size() == 2 && (Lower(words[0]) == "exec" || Lower(words[0]) == "execute")) {
        std::string body;
        if (!ProcedureBody(connection->db, words[1], &body))
            return Failed(command, statement, 2812, 16,
                          "Stored procedure '" + words[1] + "' not found.");
        // Only one result can stand behind a cursor, so a body of two statements is refused before
        // anything runs. A final semicolon does no harm, as SplitBatch drops the blank rest.
        if (SplitBatch(body).size() != 1)
            return Failed(command, statement, 102, 15,
                          "A cursor's procedure must consist of one query.");
        text = body;
    }
    const std::string sql = WithTrancount(text, connection->trancount);
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(connection->db, sql.c_str(), -1, &prepared, nullptr) != SQLITE_OK ||
        prepared == nullptr || sqlite3_column_count(prepared) == 0) {
        if (prepared == nullptr || sqlite3_column_count(prepared) > 0)
            return FailedInSqlite(command, statement);
        sqlite3_finalize(prepared);
        return Failed(command, statement, 102, 15,
                      "A cursor must be declared over a statement that returns rows.");
    }
    // SQLITE_DONE is no failure: a query without rows still opens the cursor. The outcome is kept
    // in rowStep, and rowStepped records that this step has been taken.
    command->rowStep = sqlite3_step(prepared);
    if (command->rowStep != SQLITE_ROW && command->rowStep != SQLITE_DONE) {
        sqlite3_finalize(prepared);
        return FailedInSqlite(command, statement);
    }
    command->rows = prepared;
    command->rowStepped = true;
    command->rowsOfCursor = true;
    command->ready.push_back(CS_CURSOR_RESULT);
}

void RunNextStatement(_cs_command* command) {
    // next moves on before the statement runs, so the body of an "exec" is inserted right behind
    // it, and Failed can still set next to the end.
    const StandinStatement& statement = command->statements[command->next++];
    if (statement.returnStatus) return GiveStatus(command);
    Run(command, statement, Trimmed(statement.text));
}

}  // namespace standin
