// The ADO back-end of Types 0 (OLE DB) and 3 (SQL Server): the object's pooled ADO
// connection, the recordset of the open query, the values of its current row, statements,
// transactions, and the caller's recordset.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/object/backend.h"
#include "platform/ado/ado_wrappers.h"

class AdoBackend final : public QXDbBackend {
  public:
    using QXDbBackend::QXDbBackend;

    HRESULT Connect() override;
    HRESULT Open(BSTR* errorText) override;
    HRESULT Execute(BSTR sql, BSTR* errorText) override;
    HRESULT Close() override;
    HRESULT BeginTrans() override;
    HRESULT CommitTrans() override;
    HRESULT RollbackTrans() override;
    HRESULT MoveFirst() override;
    HRESULT MoveLast() override;
    HRESULT MovePrev() override;
    HRESULT MoveNext() override;
    HRESULT IsEOF(VARIANT_BOOL* value) override;
    HRESULT IsBOF(VARIANT_BOOL* value) override;
    HRESULT GetCount(LONG* count) override;
    HRESULT GetValues() override;
    std::u16string DescribeConnection() const override;
    // The schema lists from the connection's table schema and a table open (ado_schema.cpp).
    HRESULT GetTables(TableList& tables) override;
    HRESULT GetColumns(BSTR table, ColumnList& columns) override;
    // The column list's type code of an ADO field type: 1 number, 2 date, 0 string; any other
    // code is given back unchanged.
    static int32_t AdoTypeToFieldType(int32_t adoType);
    void End() override;
    bool HoldsCallerRecordset() const override { return static_cast<bool>(m_pCustomRecordset); }
    HRESULT GetCallerRecordset(IDispatch** recordset) override;
    HRESULT PutCallerRecordset(IDispatch* recordset) override;
    HRESULT ShareCallerRecordset(IUnknown* recordset) override;

    // The operations themselves; each returns 1 for success, 0 for failure, and writes an
    // error place only when given one.
    // Makes a relative "Data Source" path of ConnectionString absolute with the project
    // folder (Type 0 only); 1 and the merged text in *result, else 0 and *result untouched.
    int Ado_MergeProjectPath(qx::Bstr* result);
    // Gives the object its pooled ADO connection, once for the object's life.
    int Connect_Inter_Ado(BSTR* errorText);
    // Opens sql as a recordset (or takes the caller's recordset) and builds the field records.
    int Open_Inter_Ado(BSTR sql, BSTR* errorText);
    // Loads the current row's values into the field records; 0 (values empty, error text
    // set) when the recordset cannot be read.
    int GetValues_Inter_Ado();
    int Execute_Inter_Ado(BSTR sql, BSTR* errorText);
    // Frees the field records and releases the recordset; the connection stays.
    int Close_Inter_Ado();
    int BeginTrans_Inter_Ado(BSTR* errorText);
    int CommitTrans_Inter_Ado(BSTR* errorText);
    int RollbackTrans_Inter_Ado(BSTR* errorText);

  private:
    void ReleaseAdoRecordset();
    void TakeConnectFailure();
    // Error code and text from the last entry of the connection's Errors, else from failure;
    // with sameNumber only an entry of the failure's own number counts (a failure the layer
    // raised itself leaves an earlier statement's entry there).
    void TakeAdoError(const qx::ComError& failure, bool sameNumber = false);
    // Runs one call on the open recordset; a failure (or no open query) becomes the error
    // text and E_FAIL.
    HRESULT OnRecordset(const std::function<void(const qx::ado::RecordsetPtr&)>& call);
    int AdoTransaction(const std::function<void(const qx::ado::ConnectionPtr&)>& call,
                       UINT failureText, BSTR* errorText);

    qx::ado::ConnectionPtr m_adoConnection;  // the pooled connection's, held for the object's life
    qx::ado::RecordsetPtr m_pRecordset;      // the open query
    qx::ado::RecordsetPtr m_pCustomRecordset;    // the caller's, as a read-only clone
    std::vector<qx::ado::FieldPtr> m_adoFields;  // m_pRecordset's fields, by position
    std::u16string m_connectFailure;  // the last failed connect's reason, passwords left out
};
