// The Sybase back-end of Type 2: queries as read-only cursors read in batches of FetchCount
// rows into array-bound field records, statements, and the three transactions, over the
// object's entry of the process-wide connection list.
#pragma once

#include <string>
#include <vector>

#include "backends/sybase/ct_library.h"
#include "core/object/backend.h"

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
    void GetError(LONG* code, BSTR* text) override;
    std::u16string DescribeConnection() const override;
    void FieldsFreed() override { m_formats.clear(); }
    void End() override;

    int Connect_Inter_Sybase(BSTR* errorText);
    int TestConnectionOfSybase();
    int CheckErr_Sybase(const char* name, CS_RETCODE status);
    int Close_Inter_Sybase();
    int Open_Inter_Sybase(const std::u16string& sql, BSTR* errorText);
    int GetValues_Inter_Sybase();
    int Execute_Inter_Sybase(BSTR sql, BSTR* errorText);
    static CS_INT SybaseDisplayLength(CS_INT datatype, CS_INT maxlength, const CS_DATAFMT& format);

  private:
    int Transaction(const char* text);
    void CleanUpAfterFailedTest(BSTR* errorText, UINT errorId, UINT warningId);
    void Warning(const std::string& text) const;
    bool IsProcedureCall() const;

    CS_CONNECTION* m_sybConn = nullptr;
    CS_COMMAND* m_command = nullptr;
    int32_t m_eof = 1;
    int32_t m_row = 0;         // 1-based current row; 0 before the first fetch
    int32_t m_batchRow = 0;    // slot of the current row in the batch
    int32_t m_rowsPerBatch = 2;
    int32_t m_batchRows = 0;   // rows the last fetch read
    int32_t m_rowsRead = 0;    // rows read so far by the query
    bool m_haveCount = false;  // the count query of the open succeeded
    std::vector<CS_DATAFMT> m_formats;
};
