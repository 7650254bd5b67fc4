// The layer's Connection class: one ODBC connection behind ADO's _Connection.
#pragma once

#include <memory>
#include <string>

#include "platform/ado/ado_connection.h"
#include "platform/ado/ado_object.h"
#include "platform/ado/ado_rowset.h"
#include "platform/ado/odbc_link.h"
#include "platform/com/com_ptr.h"
#include "platform/com/object_root.h"

namespace qx::ado {

// What the connection and the recordsets opened on it share.
class ConnectionState {
  public:
    bool IsOpen() const { return open_; }
    LONG commandTimeout = 30;  // ADO's defaults
    LONG connectionTimeout = 15;
    CursorLocationEnum cursorLocation = adUseServer;
    std::u16string connectionString;
    std::shared_ptr<ErrorList> errors = std::make_shared<ErrorList>();

    HRESULT Open(std::u16string_view connectionString, std::u16string_view user,
                 std::u16string_view password);
    HRESULT Close();
    // Runs sql; when it gives rows, *hasRows is set and rows holds them.
    HRESULT Run(std::u16string sql, Rowset* rows, bool* hasRows, SQLLEN* affected);
    HRESULT Tables(Rowset* rows);
    HRESULT BeginTrans(LONG* level);
    HRESULT EndTrans(bool commit);

    // Replaces the Errors collection with list and records the last entry's text for hr.
    HRESULT Report(HRESULT hr, ErrorList list);
    // An error of ADO itself: not a provider error, so the Errors collection is left alone.
    static HRESULT Refuse(HRESULT hr, std::u16string_view text);

    ~ConnectionState();

  private:
    HRESULT NewStatement(OdbcHandle* statement);
    void Disconnect();

    OdbcHandle env_;
    OdbcHandle dbc_;
    FetchMode fetchMode_ = FetchMode::kEveryCell;  // what the driver allows, read at open
    bool open_ = false;
    LONG transactionLevel_ = 0;
};

// The SQL that a Source of CommandTypeEnum `options` runs: the text itself, a whole table or
// a stored procedure; unknown types decide by the text's shape as ADO's adCmdUnknown does.
HRESULT CommandTextFor(std::u16string_view source, LONG options, std::u16string* sql);

class ConnectionObject;
// The layer's own object behind an interface pointer, or null for anybody else's connection.
ConnectionObject* AsConnectionObject(IUnknown* unknown);

class ConnectionObject final : public qx::NoNamesDispatch<_Connection>,
                               public qx::ComObjectRoot<ConnectionObject> {
  public:
    QX_ADO_UNKNOWN(ConnectionObject)
    HRESULT InternalQueryInterface(REFIID iid, void** object);
    const std::shared_ptr<ConnectionState>& State() const { return state_; }

    STDMETHODIMP get_Properties(Properties** properties) override;
    STDMETHODIMP get_ConnectionString(BSTR* text) override;
    STDMETHODIMP put_ConnectionString(BSTR text) override;
    STDMETHODIMP get_CommandTimeout(LONG* seconds) override;
    STDMETHODIMP put_CommandTimeout(LONG seconds) override;
    STDMETHODIMP get_ConnectionTimeout(LONG* seconds) override;
    STDMETHODIMP put_ConnectionTimeout(LONG seconds) override;
    STDMETHODIMP get_Version(BSTR* version) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP Execute(BSTR commandText, VARIANT* recordsAffected, LONG options,
                         _Recordset** recordset) override;
    STDMETHODIMP BeginTrans(LONG* transactionLevel) override;
    STDMETHODIMP CommitTrans() override;
    STDMETHODIMP RollbackTrans() override;
    STDMETHODIMP Open(BSTR connectionString, BSTR userId, BSTR password, LONG options) override;
    STDMETHODIMP get_Errors(Errors** errors) override;
    STDMETHODIMP get_DefaultDatabase(BSTR* name) override;
    STDMETHODIMP put_DefaultDatabase(BSTR name) override;
    STDMETHODIMP get_IsolationLevel(IsolationLevelEnum* level) override;
    STDMETHODIMP put_IsolationLevel(IsolationLevelEnum level) override;
    STDMETHODIMP get_Attributes(LONG* attributes) override;
    STDMETHODIMP put_Attributes(LONG attributes) override;
    STDMETHODIMP get_CursorLocation(CursorLocationEnum* location) override;
    STDMETHODIMP put_CursorLocation(CursorLocationEnum location) override;
    STDMETHODIMP get_Mode(ConnectModeEnum* mode) override;
    STDMETHODIMP put_Mode(ConnectModeEnum mode) override;
    STDMETHODIMP get_Provider(BSTR* provider) override;
    STDMETHODIMP put_Provider(BSTR provider) override;
    STDMETHODIMP get_State(LONG* state) override;
    STDMETHODIMP OpenSchema(SchemaEnum schema, VARIANT restrictions, VARIANT schemaId,
                            _Recordset** recordset) override;
    STDMETHODIMP Cancel() override;

  private:
    std::shared_ptr<ConnectionState> state_ = std::make_shared<ConnectionState>();
};

}  // namespace qx::ado
