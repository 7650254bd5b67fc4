// The SQLite back-end of Type 4: the object's SqliteClient, which lives in the module that
// the loader brings in. Values and names are read from the client's current row as text.
#pragma once

#include <memory>
#include <vector>

#include "backends/sqlite/sqlite_client.h"
#include "core/object/backend.h"

class SqliteBackend final : public QXDbBackend {
  public:
    using QXDbBackend::QXDbBackend;

    bool TakesStructureCondition() const override { return false; }
    HRESULT Connect() override;
    HRESULT Open(BSTR* errorText) override;
    HRESULT Execute(BSTR sql, BSTR* errorText) override;
    HRESULT Close() override;
    void DropResult() override;
    HRESULT Disconnect() override;
    HRESULT BeginTrans() override;
    HRESULT CommitTrans() override;
    HRESULT RollbackTrans() override;
    HRESULT MoveFirst() override;
    HRESULT MoveLast() override;
    HRESULT MovePrev() override;
    HRESULT MoveNext() override;
    HRESULT MoveGoto(LONG row) override;
    HRESULT IsEOF(VARIANT_BOOL* value) override;
    HRESULT IsBOF(VARIANT_BOOL* value) override;
    HRESULT GetCount(LONG* count) override;
    HRESULT FieldCount(LONG* count) override;
    HRESULT FieldValue(const VARIANT& index, VARIANT* value) override;
    HRESULT FieldName(const VARIANT& index, VARIANT* name) override;
    HRESULT GetValues() override;
    HRESULT FillFields() override;
    // The schema lists from SQLite's catalogue (sqlite_schema.cpp).
    HRESULT GetTables(TableList& tables) override;
    HRESULT GetColumns(BSTR table, ColumnList& columns) override;

    // 1 after filling the records from the current row, 0 without a client, -1 when the
    // records cannot be made or the row cannot be read.
    int FillFields_Inter_Sqlite();

  private:
    // The connect of Connect, Open and Execute; a failure to load the client is also left in
    // *loadFailure when given.
    HRESULT ConnectSqlite(SqliteFailure* loadFailure);
    // FieldValue with a name (or another index that is not a number).
    HRESULT FieldValueByName(const VARIANT& index, VARIANT* value);
    void SetSqliteError(const SqliteFailure& failure, bool withCode);
    // Runs one client call; a failure becomes the object's error text and false.
    template <class Call>
    bool Sqlite(Call call, bool withCode = false) {
        if (call(*m_sqlite)) return true;
        SetSqliteError(m_sqlite->LastError(), withCode);
        return false;
    }
    // One call when a client exists: S_OK without one, E_FAIL when the call failed.
    template <class Call>
    HRESULT IfClient(Call call) {
        return !m_sqlite || Sqlite(call) ? S_OK : E_FAIL;
    }

    std::unique_ptr<SqliteClient> m_sqlite;
    // Where the fill puts each column's text: the strings of the field records.
    std::vector<BSTR*> m_valueSlots;
};
