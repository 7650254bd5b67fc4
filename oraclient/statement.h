// oraclient::statement: one SQL statement prepared on a connection. It holds the OCI
// statement handle and its type and the parameters bound to it, executes it, and for a query
// makes the result set.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "oraclient/oci.h"

namespace oraclient {

class connection;
class parameter;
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

    // A new parameter bound by this name (type 0: the kind from the name, else 1 number,
    // 2 date, 3 text, 4 cursor); the statement keeps it. A second one of a name takes the
    // name's place in the lookup.
    parameter* bind(const std::string& name, uint32_t type = 0);
    // Exactly this name, else error 1010.
    parameter* operator[](const std::string& name);
    // 1-based, in bind order, else error 1010.
    parameter* operator[](uint16_t index);

    OCIStmt* get_handle() const { return handle_; }
    connection& get_connection() const { return *connection_; }
    ub4 get_statement_type() const { return statementType_; }
    bool is_prepared() const { return prepared_; }
    bool is_executed() const { return executed_; }

  private:
    struct ParameterDelete {
        void operator()(parameter* p) const;
    };

    void Prepare(const char* sql, int length);
    void Cleanup();

    connection* connection_;
    OCIStmt* handle_ = nullptr;
    ub4 statementType_ = 0;
    std::vector<std::unique_ptr<parameter, ParameterDelete>> parameters_;
    std::map<std::string, parameter*> parametersByName_;
    bool prepared_ = false;
    bool executed_ = false;
};

}  // namespace oraclient
