// QXDb: the component's one COM class. It holds the connection properties, the SQL text and
// the state of its back-end's query; every request that reaches a database switches on Type.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backends/sqlite_client.h"
#include "core/conn_info.h"
#include "core/conn_pool.h"
#include "core/host_link.h"
#include "core/interfaces.h"
#include "core/qx_field.h"
#include "platform/ado/ado_wrappers.h"
#include "platform/com/com_ptr.h"
#include "platform/com/object_root.h"

class QXDb final : public IQXDb,
                   public IQXDbInternal,
                   public IQXDbPool,
                   public HostLink,
                   public IHostLinkInit,
                   public qx::ComObjectRoot<QXDb> {
  public:
    static constexpr SHORT kComponentKind = 22;

    QXDb();
    ~QXDb();

    // IUnknown, for every interface: the controlling unknown answers.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    HRESULT InternalQueryInterface(REFIID iid, void** object);

    // IDispatch, served from the component's member table.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                               DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;

    // IQXDb
    STDMETHODIMP get_Type(QXDBTypeEnum* value) override;
    STDMETHODIMP put_Type(QXDBTypeEnum value) override;
    STDMETHODIMP get_ConnectionString(BSTR* value) override;
    STDMETHODIMP put_ConnectionString(BSTR value) override;
    STDMETHODIMP get_Server(BSTR* value) override;
    STDMETHODIMP put_Server(BSTR value) override;
    STDMETHODIMP get_Database(BSTR* value) override;
    STDMETHODIMP put_Database(BSTR value) override;
    STDMETHODIMP get_User(BSTR* value) override;
    STDMETHODIMP put_User(BSTR value) override;
    STDMETHODIMP get_Password(BSTR* value) override;
    STDMETHODIMP put_Password(BSTR value) override;
    STDMETHODIMP get_Charset(BSTR* value) override;
    STDMETHODIMP put_Charset(BSTR value) override;
    STDMETHODIMP get_Sql(BSTR* value) override;
    STDMETHODIMP put_Sql(BSTR value) override;
    STDMETHODIMP get_Filter(BSTR* value) override;
    STDMETHODIMP put_Filter(BSTR value) override;
    STDMETHODIMP get_Sort(BSTR* value) override;
    STDMETHODIMP put_Sort(BSTR value) override;
    STDMETHODIMP get_Select(BSTR* value) override;
    STDMETHODIMP put_Select(BSTR value) override;
    STDMETHODIMP Connect() override;
    STDMETHODIMP Open() override;
    STDMETHODIMP Open_Count() override;
    STDMETHODIMP Execute(BSTR ExcuteSQL, BSTR* errorDescription) override;
    STDMETHODIMP Syntax() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Close() override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP BeginTrans() override;
    STDMETHODIMP CommitTrans() override;
    STDMETHODIMP RollbackTrans() override;
    STDMETHODIMP MoveFirst() override;
    STDMETHODIMP MovePrev() override;
    STDMETHODIMP MoveNext() override;
    STDMETHODIMP MoveLast() override;
    STDMETHODIMP MoveGoto(LONG lRow) override;
    STDMETHODIMP IsBOF(VARIANT_BOOL* value) override;
    STDMETHODIMP IsEOF(VARIANT_BOOL* value) override;
    STDMETHODIMP GetCount(LONG* count) override;
    STDMETHODIMP get_FieldCount(LONG* count) override;
    STDMETHODIMP get_FieldName(VARIANT index, VARIANT* name) override;
    STDMETHODIMP get_FieldValue(VARIANT index, VARIANT* value) override;
    STDMETHODIMP GetValues() override;
    STDMETHODIMP InsertField(BSTR Name, QXFieldType Type, SHORT Precision, SHORT NumericScale,
                             SHORT DefinedSize, SHORT Size) override;
    STDMETHODIMP InsertRecord(BSTR bstrRecord) override;
    STDMETHODIMP get_Recordset(IDispatch** recordset) override;
    STDMETHODIMP put_Recordset(IDispatch* recordset) override;
    STDMETHODIMP get_Silence(VARIANT_BOOL* value) override;
    STDMETHODIMP put_Silence(VARIANT_BOOL value) override;
    STDMETHODIMP GetError(LONG* ErrCode, BSTR* ErrDesc) override;
    STDMETHODIMP Tools_InsertSelect(BSTR* pSQL, BSTR Select) override;
    STDMETHODIMP Tools_InsertFrom(BSTR* pSQL, BSTR from) override;
    STDMETHODIMP Tools_InsertWhere(BSTR* pSQL, BSTR where) override;
    STDMETHODIMP Tools_InsertGroupBy(BSTR* pSQL, BSTR groupby, VARIANT_BOOL before) override;
    STDMETHODIMP Tools_InsertOrderBy(BSTR* pSQL, BSTR orderby, VARIANT_BOOL before) override;
    STDMETHODIMP Tools_RemoveGroupBy(BSTR* pSQL) override;
    STDMETHODIMP Tools_RemoveOrderBy(BSTR* pSQL) override;
    STDMETHODIMP get_UseBdo(SHORT* value) override;
    STDMETHODIMP put_UseBdo(SHORT value) override;
    STDMETHODIMP get_BdoId(BSTR* value) override;
    STDMETHODIMP put_BdoId(BSTR value) override;
    STDMETHODIMP get_BdoName(BSTR* value) override;
    STDMETHODIMP put_BdoName(BSTR value) override;
    STDMETHODIMP get_BdoAlias(BSTR* value) override;
    STDMETHODIMP put_BdoAlias(BSTR value) override;
    STDMETHODIMP toName(SHORT sIndex, BSTR bstrParams, BSTR* pValue) override;
    STDMETHODIMP get_FetchCount(LONG* value) override;
    STDMETHODIMP put_FetchCount(LONG value) override;

    // Slots 77-79 of the IQXDb vtable, behind the type library's members.
    virtual void DeleteThis();
    virtual HRESULT ResolveSelectAlias_Forward(BSTR name, BSTR* result);
    virtual HRESULT Open_Inter(int structureOnly, BSTR* errorText);

    // IQXDbInternal
    STDMETHODIMP OpenInternal(BSTR* errorText) override;
    STDMETHODIMP OpenStructure(BSTR* errorText) override;
    STDMETHODIMP Close_Inter() override;
    STDMETHODIMP CopyConnectionTo(IQXDbInternal* target) override;
    STDMETHODIMP ShowConnectDialog(HWND parent, VARIANT_BOOL* ok) override;
    STDMETHODIMP GetFields(LONG* count, QXField** fields) override;
    STDMETHODIMP ShowPreviousValues() override;
    STDMETHODIMP RestoreCurrentValues() override;
    STDMETHODIMP FindFieldEx(BSTR name, LONG* index, LONG* numeric) override;
    STDMETHODIMP ResolveSelectAlias(SHORT mode, BSTR name, BSTR* result, LONG* index) override;
    STDMETHODIMP LoadFromXml(IXMLDOMElement* element) override;
    STDMETHODIMP SaveToXml(IXMLDOMDocument* document, IXMLDOMNode* parent) override;
    STDMETHODIMP SetModified(LONG value) override;
    STDMETHODIMP GetEffectiveSql(BSTR* text) override;
    STDMETHODIMP GetTables(LONG* count, TableEntry** tables) override;
    STDMETHODIMP GetColumns(BSTR table, LONG* count, FieldDef** columns) override;
    STDMETHODIMP GetProjectPath(BSTR* text) override;
    STDMETHODIMP PutProjectPath(BSTR text) override;
    STDMETHODIMP GetBasePath(BSTR* text) override;
    STDMETHODIMP PutBasePath(BSTR text) override;
    STDMETHODIMP GetProjectDbList(BSTR* text) override;
    STDMETHODIMP PutProjectDbList(BSTR text) override;
    STDMETHODIMP ClearPairs() override;
    STDMETHODIMP ClearFieldDefs() override;

    // IQXDbPool
    STDMETHODIMP GetMaxConnections(SHORT* count) override;
    STDMETHODIMP GetConnectionCount(SHORT* count) override;
    STDMETHODIMP GetConnectionText(SHORT index, BSTR* text, SHORT* uses) override;

    // IHostLinkInit
    STDMETHODIMP Init(IUnknown* host, LONG identifier) override;

    // SQL text (qxdb_sql.cpp). The effective SQL built from Sql, Filter, Sort and Select; an
    // "exec" statement also fills the procedure name and parameter list. Null when the
    // statement cannot be built.
    qx::Bstr ConstructSql();
    // The same into a caller's buffer of `capacity` characters, terminator included; false
    // (and an empty text where there is room for one) when it does not fit or is refused.
    bool ConstructSqlToBuffer(OLECHAR* buffer, size_t capacity);
    // What ConstructSql does, for given property values and without an object.
    static qx::Bstr BuildEffectiveSql(const qx::Bstr& sql, const qx::Bstr& filter,
                                      const qx::Bstr& sort, const qx::Bstr& select,
                                      std::string* procName, std::string* params);
    const std::string& ProcedureName() const { return m_procName; }
    const std::string& ParameterList() const { return m_rpcParams; }

    const std::string& LogName() const { return m_logName; }
    int Silent() const { return m_Silence; }
    // Error code 0 and no text, and the process-wide last Sybase message cleared.
    void ClearError();
    // Clears the records' values, frees their buffers and the array.
    void FreeFields();
    // A box with the outcome of a query and the connection it used, unless silent.
    void ShowQueryResult(int failed);
    // 1 after filling the records from the current SQLite row, 0 without a SQLite client.
    int FillFields_Inter_Sqlite();

    // Host link and connection pool (qxdb_host.cpp).
    // The object's own pool, and the connection of it that the object uses (none until its
    // first connect picks one; the pool owns it).
    ConnPool& GetConnPool() { return m_connPool; }
    QXDbConnection* PooledConnection() const { return m_pooledConnection; }
    void SetPooledConnection(QXDbConnection* connection) { m_pooledConnection = connection; }
    // Alias resolver and value lookup (qxdb_lookup.cpp).
    // Fills every {name} placeholder of Sql with the value of the first "name=value" item that
    // names it and drops the other braces; true, and Sql rewritten, when one was filled.
    bool ReplaceBraceParams(const qx::Bstr* items, size_t count);
    // Adds each "name=value" item to the WHERE clause of Sql as «name = value», as written.
    void AddWhereParams(const qx::Bstr* items, size_t count);
    // The text toName gives for a field value: a string as it is, anything else through
    // VarFormat. False, and *out untouched, when the value has no text form.
    static bool LookupValueText(const VARIANT& value, BSTR* out);
    // MySQL back-end (qxdb_mysql.cpp).
    // 1 after filling the records from the current MySQL row, 0 without a MySQL client, -1
    // when the records cannot be made.
    int FillFields_Inter_MySql();
    // Frees the MySQL client's held result and the field records; 1.
    int Close_Inter_MySql();
    // ADO back-end (qxdb_ado.cpp), Types 0 and 3. Each returns 1 for success, 0 for failure;
    // an error place is written only when given.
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
    std::string m_rpcParams;  // parameters of an "exec" statement
    std::string m_procName;   // procedure of an "exec" statement
    int32_t m_Silence = 1;
    std::string m_logName;
    std::unique_ptr<ConnInfo> m_settings;
    int32_t m_Type = qxDBOledb;
    qx::Bstr m_ConnectionString;
    qx::Bstr m_Server;
    qx::Bstr m_Database;
    qx::Bstr m_User;
    qx::Bstr m_Password;
    qx::Bstr m_Charset;
    qx::Bstr m_Sql;
    qx::Bstr m_effectiveSql;
    qx::Bstr m_Filter;
    qx::Bstr m_Sort;
    qx::Bstr m_Select;
    qx::Bstr m_basePath;
    qx::Bstr m_ProjectPath;
    qx::Bstr m_ProjectDbList;
    qx::Bstr m_lastFieldName;
    int16_t m_UseBdo = 0;
    qx::Bstr m_BdoId;
    qx::Bstr m_BdoName;
    qx::Bstr m_BdoAlias;
    int32_t m_modified = 0;
    int32_t m_errorCode = 0;
    qx::Bstr m_errorText;
    int32_t m_FetchCount = 0;
    int32_t m_countFlag = 0;
    int32_t m_countResult = 0;
    ConnInfo m_lastConnect;
    QXFieldArray m_fields;
    int8_t m_mysqlFirstRow = 0;
    int32_t m_customRecordCount = 0;
    int32_t m_customEnd = 0;
    int32_t m_sybaseEnd = 0;
    // ADO back-end (qxdb_ado.cpp).
    qx::ado::ConnectionPtr m_adoConnection;  // the pooled connection's, held for the object's life
    qx::ado::RecordsetPtr m_pRecordset;      // the open query
    qx::ado::RecordsetPtr m_pCustomRecordset;    // the caller's, as a read-only clone
    std::vector<qx::ado::FieldPtr> m_adoFields;  // m_pRecordset's fields, by position
    std::unique_ptr<SqliteClient> m_sqlite;

    // Host link and connection pool (qxdb_host.cpp).
    QXDbConnection* m_pooledConnection = nullptr;
    ConnPool m_connPool;
    // Gives back the object's use of its pooled connection and forgets it.
    void ReleasePooledConnection();
    // Alias resolver and value lookup (qxdb_lookup.cpp).
    // Reads column `column` of the first row of the open result into *value, then closes it.
    void ReadLookupValue(SHORT column, BSTR* value);
    // MySQL back-end (qxdb_mysql.cpp).
    struct MySqlClientDeleter {
        void operator()(class MySqlClient* client) const;
    };
    std::unique_ptr<class MySqlClient, MySqlClientDeleter> m_mysql;
    // The Type 5 requests; each failure copies the client's last error into the object's.
    bool EnsureMySqlClient();
    void TakeMySqlError();
    HRESULT ConnectMySql();
    HRESULT OpenMySql();
    bool ExecuteMySql(BSTR sql);
    // ADO back-end (qxdb_ado.cpp).
    void ReleaseAdoRecordset();
    // Error code and text together, so that GetError never pairs one failure's code with
    // another's text.
    void SetAdoFailure(HRESULT code, std::u16string_view text);
    // Error code and text from the last entry of the connection's Errors, else from failure;
    // with sameNumber only an entry of the failure's own number counts (a failure the layer
    // raised itself leaves an earlier statement's entry there).
    void TakeAdoError(const qx::ComError& failure, bool sameNumber = false);
    // Runs one call on the open recordset; a failure (or no open query) becomes the error
    // text and E_FAIL.
    HRESULT OnRecordset(const std::function<void(const qx::ado::RecordsetPtr&)>& call);
    int AdoTransaction(const std::function<void(const qx::ado::ConnectionPtr&)>& call,
                       UINT failureText, BSTR* errorText);
    void NotifyHost(SHORT kind, std::u16string_view text);
    void TraceUnnamed(std::u16string_view text) const;

    // Trace lines of this object's requests (line level 1).
    void Trace(const std::string& text) const;
    void SetErrorText(std::u16string_view text);
    void SetSqliteError(const SqliteFailure& failure, bool withCode);
    // Runs one SQLite client call; a failure becomes the object's error text and false.
    template <class Call>
    bool Sqlite(Call call, bool withCode = false) {
        if (call(*m_sqlite)) return true;
        SetSqliteError(m_sqlite->LastError(), withCode);
        return false;
    }
    // The open of each type; false when it failed (texts set as each type sets them).
    HRESULT OpenSqlite(BSTR* errorText);
    HRESULT ConnectSqlite(SqliteFailure* loadFailure);
    // A back-end that this build does not carry: its error text, E_FAIL.
    HRESULT MissingBackend(const char16_t* name);
    VARIANT* FieldByName(BSTR name, LONG* index);
};
