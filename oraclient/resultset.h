// oraclient::resultset: the row cursor of an executed query. It describes the select list
// once, gives every column an array buffer for a block of rows, fetches the rows block by
// block and keeps a current row.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "oraclient/column.h"
#include "oraclient/oci.h"

namespace oraclient {

class connection;
class statement;

class resultset {
  public:
    // Describes and defines the columns of the executed statement; the caller fetches the
    // first block. A fetch size of 0 raises error 1012.
    resultset(OCIStmt* statementHandle, connection& conn, uint16_t fetchSize);
    ~resultset();
    resultset(const resultset&) = delete;
    resultset& operator=(const resultset&) = delete;

    // Destroys a result set made with new; null is allowed.
    static void release(resultset* rs);

    // The statement is released together with the result set.
    void set_owned_statement(statement* owned);

    uint32_t get_column_count();
    uint32_t get_row_count();
    uint32_t get_rows_fetched() const { return rowsFetched_; }

    // Fetches the next block into slot 0 onwards. A block in which a text came back cut
    // (OCI_SUCCESS_WITH_INFO with an indicator above 0) raises the OCI's error naming the
    // column.
    void fetch_rows();
    bool next();
    bool eod() const;
    // Executes the statement again and fetches its first block: the first row is current.
    bool fetch_first();
    // Refused with error 1007: the statement reads forward only.
    bool fetch_last();

    // Exactly this name (the later of two columns of one name), else error 1011.
    column* operator[](const std::string& name);
    // 1-based, else error 1011.
    column* operator[](uint16_t index);

    connection& get_connection() const { return *connection_; }
    OCIStmt* get_statement_handle() const { return statementHandle_; }
    uint32_t get_current_row() const { return currentRow_; }
    // Whether the current row is one of the rows fetched, and its slot in the buffers.
    bool has_current_row() const { return currentRow_ < rowsFetched_; }
    uint16_t current_slot() const { return static_cast<uint16_t>(currentRow_ % fetchSize_); }

  private:
    struct StatementRelease {
        void operator()(statement* s) const;
    };

    void Describe();
    void Define();
    void Cleanup();
    ub4 StatementAttribute(ub4 attribute);

    std::vector<std::unique_ptr<column>> columns_;
    std::map<std::string, column*> columnsByName_;
    connection* connection_;
    OCIStmt* statementHandle_;
    std::unique_ptr<statement, StatementRelease> ownedStatement_;
    uint16_t fetchSize_;
    uint32_t rowsFetched_ = 0;
    uint32_t currentRow_ = 0;
    bool endOfData_ = false;
    bool described_ = false;
    bool defined_ = false;
};

}  // namespace oraclient
