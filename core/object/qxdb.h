// QXDb: the component's one COM class. It holds the connection properties, the SQL text, the
// error, the field records, the host link and the pool; every request that differs by Type
// goes to the back-end of its current Type (core/backend.h), which keeps that type's state.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "core/object/backend.h"
#include "core/object/conn_info.h"
#include "core/object/host_link.h"
#include "core/object/interfaces.h"
#include "core/object/live_objects.h"
#include "core/object/qx_field.h"
#include "core/object/schema_lists.h"
#include "core/pool/conn_pool.h"
#include "core/pool/global_conn.h"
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

    // IQXDbPool (qxdb_pool.cpp)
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
    // Error code 0 and no text, and the process-wide last messages of the clients cleared.
    void ClearError();
    // Clears the records' values, frees their buffers and the array, and what the back-ends
    // keep beside them.
    void FreeFields();
    // A box with the outcome of a query and the connection it used, unless silent.
    void ShowQueryResult(int failed);

    // ---- What the back-ends read and write of their object.
    int32_t Type() const { return m_Type; }
    const qx::Bstr& ConnectionString() const { return m_ConnectionString; }
    const qx::Bstr& Server() const { return m_Server; }
    const qx::Bstr& Database() const { return m_Database; }
    const qx::Bstr& User() const { return m_User; }
    const qx::Bstr& Password() const { return m_Password; }
    const qx::Bstr& Charset() const { return m_Charset; }
    const qx::Bstr& ProjectPath() const { return m_ProjectPath; }
    const qx::Bstr& BasePath() const { return m_basePath; }
    int32_t FetchCount() const { return m_FetchCount; }
    // What the host last gave SetModified; nothing in the component reads it.
    int32_t Modified() const { return m_modified; }
    // The text the last open built, after ConstructSql and the structure condition.
    const qx::Bstr& EffectiveSql() const { return m_effectiveSql; }
    // Puts text in place of the effective SQL and gives back the one it replaces (a schema
    // list's catalogue query sets the host's aside while it runs).
    qx::Bstr SwapEffectiveSql(qx::Bstr text) {
        std::swap(text, m_effectiveSql);
        return text;
    }
    // Whether the cursor has a result to walk: that of a successful open, or of a catalogue
    // query while a schema list walks it.
    void SetHoldsResult(bool holds) { m_holdsResult = holds; }
    // The total that an open's count query found, for the types that count.
    int32_t CountResult() const { return m_countResult; }
    void SetCountResult(int32_t rows) { m_countResult = rows; }
    QXFieldArray& Fields() { return m_fields; }
    int32_t ErrorCode() const { return m_errorCode; }
    const qx::Bstr& ErrorText() const { return m_errorText; }
    void SetErrorCode(int32_t code) { m_errorCode = code; }
    void SetErrorText(std::u16string_view text);
    // Code and text together, so that GetError never pairs one failure's code with another's
    // text.
    void SetError(int32_t code, std::u16string_view text);
    // A status message to the attached host.
    void NotifyHost(SHORT kind, std::u16string_view text);
    // Trace lines of this object's requests (line level 1), and the same without its name.
    void Trace(const std::string& text) const;
    void TraceUnnamed(std::u16string_view text) const;
    // The record value or name that FieldValue and FieldName give.
    HRESULT RecordValue(const VARIANT& index, VARIANT* value);
    HRESULT RecordName(const VARIANT& index, VARIANT* name);
    // The back-end that serves a Type for this object, made when first needed.
    QXDbBackend& BackendOf(int32_t type) { return BackendInSlot(backend_table::SlotOf(type)); }

    // Host link and connection pool (qxdb_host.cpp).
    // The object's own pool, and the connection of it that the object uses (none until its
    // first connect picks one; the pool owns it).
    ConnPool& GetConnPool() { return m_connPool; }
    QXDbConnection* PooledConnection() const { return m_pooledConnection; }
    void SetPooledConnection(QXDbConnection* connection) { m_pooledConnection = connection; }
    // The entry of the process-wide connection list that the object uses (qxdb_pool.cpp):
    // none until a connect acquires one; the object's end gives its use back.
    const GlobalConnRef& ListEntry() const { return m_listEntry; }
    void SetListEntry(GlobalConnRef entry) { m_listEntry = std::move(entry); }
    // Alias resolver and value lookup (qxdb_lookup.cpp).
    // Fills every {name} placeholder of Sql with the value of the first "name=value" item that
    // names it and drops the other braces; true, and Sql rewritten, when one was filled.
    bool ReplaceBraceParams(const qx::Bstr* items, size_t count);
    // Adds each "name=value" item to the WHERE clause of Sql as «name = value», as written.
    void AddWhereParams(const qx::Bstr* items, size_t count);
    // The text toName gives for a field value: a string as it is, anything else through
    // VarFormat. False, and *out untouched, when the value has no text form.
    static bool LookupValueText(const VARIANT& value, BSTR* out);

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
    bool m_holdsResult = false;  // the result of a successful open, until the next open or close
    ConnInfo m_lastConnect;
    QXFieldArray m_fields;
    // The schema lists the host reads in place until it clears them (qxdb_schema.cpp).
    TableList m_tables;
    ColumnList m_columns;

    // The back-ends of this object, one per slot of the table, and the one of the current
    // Type (found again after Type changes).
    std::array<std::unique_ptr<QXDbBackend>, backend_table::kSlots> m_backends;
    QXDbBackend* m_backend = nullptr;
    QXDbBackend& BackendInSlot(size_t slot);
    QXDbBackend& Backend() { return m_backend ? *m_backend : *(m_backend = &BackendOf(m_Type)); }
    // The back-end that holds a caller's recordset, when it was ever made.
    const QXDbBackend* CallerRecordsetHolder() const;
    // The caller's recordset in the table of live objects, from this object's save or load of
    // its settings until it holds another one or ends (qxdb_settings.cpp).
    live_objects::Hold m_recordsetHold;

    // Host link and connection pool (qxdb_host.cpp).
    QXDbConnection* m_pooledConnection = nullptr;
    ConnPool m_connPool;
    // Gives back the object's use of its pooled connection and forgets it.
    void ReleasePooledConnection();
    // The list entry (qxdb_pool.cpp).
    GlobalConnRef m_listEntry;
    // Gives back the object's use of its list entry and forgets it.
    void ReleaseListEntry();
    // Alias resolver and value lookup (qxdb_lookup.cpp).
    // Reads column `column` of the first row of the open result into *value, then closes it.
    void ReadLookupValue(SHORT column, BSTR* value);
    VARIANT* FieldByName(BSTR name, LONG* index);
};
