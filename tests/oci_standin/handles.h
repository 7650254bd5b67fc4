// The handles of the stand-in: what each OCI handle type holds, and the process-wide record of
// the handles alive, so that a stale or foreign pointer is refused instead of followed.
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "oraclient/oci.h"
#include "tests/oci_standin/diagnostics.h"

namespace standin {

class Environment;
class Session;
class Statement;

class Handle {
  public:
    Handle(ub4 type, Environment* env);
    virtual ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    ub4 type() const { return type_; }
    Environment* env() const { return env_; }
    // Room the caller asked for at allocation (xtramem_sz), which it may use as it likes.
    std::vector<char> userMemory;

  private:
    ub4 type_;
    Environment* env_;
};

// The live handle behind a pointer when it is one of this type, else null.
Handle* FindLive(const void* pointer, ub4 type);
template <class T>
T* Live(const void* pointer, ub4 type) {
    return dynamic_cast<T*>(FindLive(pointer, type));
}
size_t LiveHandleCount();

class Environment final : public Handle {
  public:
    Environment(ub4 mode, ub2 charset, ub2 ncharset);
    ~Environment() override;

    // Handles made from this environment; each is freed with it at the latest.
    void Adopt(Handle* child) { children_.insert(child); }
    void Forget(Handle* child) { children_.erase(child); }

    ub4 mode;
    ub2 charset;
    ub2 ncharset;
    ErrorRecord record;

  private:
    std::set<Handle*> children_;
};

class ErrorHandle final : public Handle {
  public:
    explicit ErrorHandle(Environment* env) : Handle(OCI_HTYPE_ERROR, env) {}
    ErrorRecord record;
};

class Server final : public Handle {
  public:
    explicit Server(Environment* env) : Handle(OCI_HTYPE_SERVER, env) {}
    bool attached = false;
    std::string databasePath;
    ub1 nonBlocking = 0;
};

class Session final : public Handle {
  public:
    explicit Session(Environment* env) : Handle(OCI_HTYPE_SESSION, env) {}
    ~Session() override;

    bool begun() const { return db_ != nullptr; }
    sqlite3* db() const { return db_; }
    // Logs on to the server's database: 0, the ORA number of the refusal, or a warning's
    // number with *warning set.
    ErrorRecord Begin(const Server& server, bool* warning);
    // Commits what is pending, closes every cursor and logs off.
    void End();
    // Oracle's implicit transactions over the store's explicit ones.
    bool InTransaction() const;
    ErrorRecord BeginTransactionIfNone();
    ErrorRecord Commit();
    ErrorRecord Rollback();

    void AddCursor(Statement* cursor) { cursors_.insert(cursor); }
    void RemoveCursor(Statement* cursor) { cursors_.erase(cursor); }

    std::string userName;  // in the session's character set, as set
    std::string password;

  private:
    ErrorRecord Run(const char* sql);
    void CloseCursors();

    sqlite3* db_ = nullptr;
    std::set<Statement*> cursors_;
};

class ServiceContext final : public Handle {
  public:
    explicit ServiceContext(Environment* env) : Handle(OCI_HTYPE_SVCCTX, env) {}
    Server* server = nullptr;
    Session* session = nullptr;
};

// One select-list item as a describe reports it.
struct ColumnDescription {
    std::string name;  // in the session's character set
    ub2 type = SQLT_CHR;
    ub2 size = 0;
    sb2 precision = 0;
    sb1 scale = 0;
};

class ParamDescriptor final : public Handle {
  public:
    ParamDescriptor(Environment* env, ColumnDescription column)
        : Handle(OCI_DTYPE_PARAM, env), column(std::move(column)) {}
    ColumnDescription column;
};

struct Define {
    ub4 position = 0;
    void* value = nullptr;
    sb4 size = 0;
    ub2 type = 0;
    sb2* indicators = nullptr;
    ub2* lengths = nullptr;
    ub2* codes = nullptr;
};

// One placeholder as OCIBindByName bound it: the caller's buffer, read at each execute and
// written by a block that assigns it.
struct Bind {
    void* value = nullptr;
    sb4 size = 0;
    ub2 type = 0;
    sb2* indicator = nullptr;
    ub2* length = nullptr;
};
// By placeholder name, upper case and without its colon.
using BindMap = std::map<std::string, Bind>;

class Statement final : public Handle {
  public:
    explicit Statement(Environment* env) : Handle(OCI_HTYPE_STMT, env) {}
    ~Statement() override;

    ErrorRecord Prepare(std::string utf8Text);
    // An error record, or none; *warning when the result is OCI_SUCCESS_WITH_INFO.
    ErrorRecord Execute(Session& session, ub4 iterations, ub4 mode, bool* warning);
    // The result to return; rows and warnings as OCIStmtFetch reports them.
    sword Fetch(ub4 rows, ErrorRecord* record);
    Define* DefineAt(ub4 position);
    // The bind of a placeholder of the prepared text; null when the text has none of that
    // name.
    Bind* BindAt(const std::string& placeholder);
    // The session went away: the cursor is closed.
    void Disconnect();

    bool prepared() const { return prepared_; }
    bool executed() const { return executed_; }
    bool isQuery() const { return kind_ == Kind::Query; }
    ub2 statementType() const { return statementType_; }
    ub4 rowCount() const { return rowCount_; }
    ub4 rowsFetched() const { return rowsFetched_; }
    const std::vector<ColumnDescription>& columns() const { return columns_; }

  private:
    enum class Kind { Query, Dml, Ddl, Commit, Rollback, Block, Other };

    ErrorRecord ExecuteQuery(Session& session, bool describeOnly);
    ErrorRecord ExecuteDml(Session& session, ub4 iterations);
    ErrorRecord ExecuteDdl(Session& session, bool* warning);
    // The two PL/SQL blocks the stand-in knows: OPEN :cursor FOR query, and
    // :name := expression.
    ErrorRecord ExecuteBlock(Session& session);
    ErrorRecord Assign(Session& session, const std::string& target, const std::string& expression);
    // This statement becomes the query a block opened for a cursor variable.
    ErrorRecord OpenFor(Session& session, std::string query, BindMap binds);
    ErrorRecord PrepareStore(Session& session, const std::string& sql);
    ErrorRecord StepFirst();
    void Describe();
    // 0, truncated, or an error in *record.
    enum class Outcome { Done, Truncated, Failed };
    Outcome WriteRow(ub4 slot, ErrorRecord* record);
    void CloseCursor();

    std::string text_;  // UTF-8
    Kind kind_ = Kind::Other;
    ub2 statementType_ = OCI_STMT_UNKNOWN;
    bool prepared_ = false;
    bool executed_ = false;
    Session* session_ = nullptr;
    sqlite3_stmt* cursor_ = nullptr;
    bool haveRow_ = false;
    std::vector<ColumnDescription> columns_;
    std::map<ub4, std::unique_ptr<Define>> defines_;
    BindMap binds_;
    ub4 rowCount_ = 0;
    ub4 rowsFetched_ = 0;
};

}  // namespace standin
