// The MySQL back-end of Type 5: the object's MySqlClient, its requests, and the field records
// filled from the client's current row.
#pragma once

#include <memory>

#include "backends/mysql/mysql_client.h"
#include "core/object/backend.h"

class MySqlBackend final : public QXDbBackend {
  public:
    using QXDbBackend::QXDbBackend;

    HRESULT Connect() override;
    HRESULT Open(BSTR* errorText) override;
    HRESULT Execute(BSTR sql, BSTR* errorText) override;
    HRESULT Close() override;
    void DropResult() override;
    HRESULT Disconnect() override;
    HRESULT RollbackTrans() override;
    HRESULT MoveNext() override;
    HRESULT IsEOF(VARIANT_BOOL* value) override;
    HRESULT GetCount(LONG* count) override;
    HRESULT FieldCount(LONG* count) override;
    HRESULT GetValues() override;
    HRESULT FillFields() override;
    // The schema lists from SHOW TABLES and SHOW COLUMNS (mysql_schema.cpp).
    HRESULT GetTables(TableList& tables) override;
    HRESULT GetColumns(BSTR table, ColumnList& columns) override;

    // 1 after filling the records from the current row, 0 without a client, -1 when the
    // records cannot be made.
    int FillFields_Inter_MySql();
    // Frees the client's held result and the field records; 1.
    int Close_Inter_MySql();

    // Whether a column's type text, as SHOW COLUMNS gives it ("int(11)", "decimal(9,2)",
    // "bigint unsigned"), names a numeric type by the client's numeric rule.
    static bool IsNumericTypeText(std::u16string_view type);

  private:
    // Each failure copies the client's last error into the object's.
    bool EnsureMySqlClient();
    void TakeMySqlError();
    bool ConnectClient();

    std::unique_ptr<MySqlClient> m_mysql;
    // Set by an open: the first IsEOF after it answers false whatever the result holds.
    int8_t m_mysqlFirstRow = 0;
};
