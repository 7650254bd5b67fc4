// The Sybase back-end of Type 2: queries as read-only cursors (or procedure calls) read in
// batches of FetchCount rows into array-bound field records, statements, and the three
// transactions, over the object's entry of the process-wide connection list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/sybase/ct_library.h"
#include "core/object/backend.h"

class CatalogueWalk;

class SybaseBackend final : public QXDbBackend {
  public:
    using QXDbBackend::QXDbBackend;

    bool CountsEveryOpen() const override { return true; }
    void OpenCount() override;
    HRESULT Connect() override;
    HRESULT Open(BSTR* errorText) override;
    HRESULT Execute(BSTR sql, BSTR* errorText) override;
    HRESULT Close() override;
    HRESULT BeginTrans() override;
    HRESULT CommitTrans() override;
    HRESULT RollbackTrans() override;
    HRESULT MoveNext() override;
    HRESULT IsEOF(VARIANT_BOOL* value) override;
    HRESULT GetCount(LONG* count) override;
    HRESULT GetValues() override;
    HRESULT GetTables(TableList& tables) override;
    HRESULT GetColumns(BSTR table, ColumnList& columns) override;
    void GetError(LONG* code, BSTR* text) override;
    std::u16string DescribeConnection() const override;
    void FieldsFreed() override;
    void End() override;

    int Connect_Inter_Sybase(BSTR* errorText);
    int TestConnectionOfSybase();
    int CheckErr_Sybase(const char* name, CS_RETCODE status);
    int Close_Inter_Sybase();
    // The open of a query (a cursor over sql) or, when the object's SQL was an "exec", of a
    // procedure call. countLimit, when given, is a count that ends the rows before the
    // server's end of data does.
    int Open_Inter_Sybase(const std::u16string& sql, BSTR* errorText,
                          std::optional<int32_t> countLimit = std::nullopt);
    int SendRpc_Sybase(CS_COMMAND* command, const std::string& procedureName,
                       const std::string& parameterList);
    int GetValues_Inter_Sybase();
    int Execute_Inter_Sybase(BSTR sql, BSTR* errorText);
    static CS_INT SybaseDisplayLength(CS_INT datatype, CS_INT maxlength, const CS_DATAFMT& format);

  private:
    int Transaction(const char* text);
    void CleanUpAfterFailedTest(BSTR* errorText, UINT errorId, UINT warningId);
    void Warning(const std::string& text) const;
    bool IsProcedureCall() const;
    // Cancels and drops the object's command after a failure, without testing either call.
    void DropCommand();
    // An entry that a clean-up of another object retired has lost its connection, and the
    // command with it: the object forgets both and gives the entry back.
    void ForgetDeadEntry();
    // Gives the object's use of its list entry back and forgets the entry: a dead entry that
    // no one else holds closes its connection here.
    void GiveBackListEntry();
    // A schema list's count query: its first value's leading number into rows and into the
    // object's count result. False when the open or the close fails.
    bool CountCatalogueRows(CatalogueWalk& walk, std::u16string_view countSql, int32_t* rows);
    // Opens a schema list's catalogue query, its cursor ended after rows rows, for the walk.
    bool OpenCatalogue(CatalogueWalk& walk, std::u16string_view catalogueSql, int32_t rows);

    CS_CONNECTION* m_sybConn = nullptr;
    CS_COMMAND* m_command = nullptr;
    bool m_commandIsCursor = false;  // the command is a declared cursor, closed at the close
    int32_t m_eof = 1;
    int32_t m_row = 0;       // 1-based current row; 0 before the first fetch
    int32_t m_batchRow = 0;  // slot of the current row in the batch
    int32_t m_rowsPerBatch = 2;
    int32_t m_batchRows = 0;                // rows the last fetch read
    int32_t m_rowsRead = 0;                 // rows read so far by the query
    bool m_isProcedure = false;             // the open query is a procedure call
    std::optional<int32_t> m_countLimit;    // the count that ends the open query's rows
    std::optional<int32_t> m_pendingCount;  // the count query's, for the open that follows it
    std::vector<CS_DATAFMT> m_formats;
    bool m_listingCatalogue = false;  // a schema list runs its catalogue queries
};
