// oraclient::statement: one SQL statement prepared on a connection. It holds the OCI
// statement handle and its type, executes it, and for a query makes the result set.
#pragma once

#include <cstdint>

#include "oraclient/oci.h"

namespace oraclient {

class connection;
class resultset;

class statement {
  public:
    // Prepares the text; a length of -1 means up to its terminator.
    statement(connection& conn, const char* sql, int length);
    ~statement();
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    // Destroys a statement made with new; null is allowed.
    static void release(statement* s);

    // Executes with this OCI mode (OCI_DEFAULT or OCI_COMMIT_ON_SUCCESS); a SELECT with no
    // iterations, its rows coming only from fetches. Every result but OCI_SUCCESS raises.
    void execute(ub4 mode);
    // Executes and returns a new result set holding its first block; the caller owns it.
    resultset* select(ub4 mode);

    OCIStmt* get_handle() const { return handle_; }
    ub4 get_statement_type() const { return statementType_; }
    bool is_prepared() const { return prepared_; }
    bool is_executed() const { return executed_; }

  private:
    void Prepare(const char* sql, int length);
    void Cleanup();

    connection* connection_;
    OCIStmt* handle_ = nullptr;
    ub4 statementType_ = 0;
    bool prepared_ = false;
    bool executed_ = false;
};

}  // namespace oraclient
