/*
 * Builds and tears down the database object, answers its COM entry points and keeps its plain
 * properties. IUnknown calls go to the controlling unknown, and IDispatch calls to a member table
 * that is handed the object as IQXDb. The property setters here only store their value, for later
 * requests to read. Back-ends are made on first use and kept by slot in m_backends, while
 * m_backend is just a shortcut to the one of the current Type. The custom recordset bypasses that
 * shortcut and goes straight to its own slot.
 */
#include "core/object/qxdb.h"

#include <memory>
#include <string>

#include "core/log/db_log.h"
#include "core/module/module.h"
#include "core/object/no_throw.h"
#include "core/object/qxdb_dispatch.h"
#include "platform/clock/clock.h"

namespace {

// A getter frees whatever the caller left in its out argument, then hands out a copy.
HRESULT GetString(const qx::Bstr& field, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    // On entry *out must be null or a live BSTR, since an uninitialised pointer would be freed
    // here.
    SysFreeString(*out);
    *out = field.Copy();
    return S_OK;
}

HRESULT PutString(qx::Bstr& field, BSTR value) {
    // The length comes from the BSTR itself, so text behind an embedded NUL is included. A null
    // value stores a default Bstr, not the u"" that the constructor sets.
    field = value ? qx::Bstr(std::u16string_view(value, SysStringLen(value))) : qx::Bstr();
    return S_OK;
}

// T is deduced from both arguments, which must agree. A caller whose member may differ in type
// from its out argument names T itself, as get_FetchCount does with LONG.
template <class T>
HRESULT GetValue(T field, T* out) {
    if (out == nullptr) return E_POINTER;
    *out = field;
    return S_OK;
}

qx::Bstr Empty() {
    return qx::Bstr(u"");
}

}  // namespace

QXDb::QXDb() : HostLink(kComponentKind) {
    // Paired with the Unlock that ends the destructor, so the module counts this object while
    // either body runs.
    Module().Lock();
    m_basePath = Empty();
    // The cast makes the name signed: a tick count of 2147483648, reached after about 25 days of
    // uptime, gives "-2147483648".
    m_logName = std::to_string(static_cast<int32_t>(GetTickCount()));
    TheLog().Write(m_logName.c_str(), m_Silence, "Enter", 2, kLogTrace);
    m_settings = std::make_unique<ConnInfo>();
    for (qx::Bstr* text : {&m_ConnectionString, &m_Server, &m_Database, &m_User, &m_Password,
                           &m_Sql, &m_Filter, &m_Sort, &m_Select, &m_ProjectPath, &m_ProjectDbList,
                           &m_BdoId, &m_BdoName, &m_BdoAlias, &m_effectiveSql, &m_lastFieldName})
        *text = Empty();
    // This reaches beyond the new object: the clients' last messages are process-wide, so making
    // one object clears those left by another's requests.
    ClearError();
    if (Config().satellite != nullptr) Module().SetResourceInstance(Config().satellite);
}

// The query closed, the back-ends' references into their connections dropped, then the list
// entry and the pooled connection given back, "Exit" logged and the back-ends with their
// clients deleted.
QXDb::~QXDb() {
    Close();
    // End must come before the two releases below, while the connections that the back-ends refer
    // to are still held. Slots never used hold null and are skipped.
    for (const std::unique_ptr<QXDbBackend>& backend : m_backends)
        if (backend) backend->End();
    ReleaseListEntry();
    ReleasePooledConnection();
    m_settings.reset();
    TheLog().Write(m_logName.c_str(), m_Silence, "Exit", 2, kLogTrace);
    m_errorText = qx::Bstr();
    // The shortcut points into m_backends, so it is dropped before its target is deleted.
    m_backend = nullptr;
    // The table sets the order of deletion. A slot missing from kEndOrder would be deleted only
    // with the members, after the Unlock.
    for (size_t slot : backend_table::kEndOrder)
        m_backends[slot].reset();
    Module().Unlock();
}

QXDbBackend& QXDb::BackendInSlot(size_t slot) {
    // Taken by reference so that the new back-end stays in the array. Later calls return the same
    // object, which is what lets m_backend keep its address.
    std::unique_ptr<QXDbBackend>& backend = m_backends[slot];
    if (!backend) backend = backend_table::Make(slot, *this);
    return *backend;
}

void QXDb::DeleteThis() {
    // The object is deleted when self leaves scope, whatever its reference count, so the caller
    // must not touch it afterwards.
    std::unique_ptr<QXDb> self(this);
}

void QXDb::ClearError() {
    m_errorCode = 0;
    m_errorText = Empty();
    backend_table::ClearClientMessages();
}

// IUnknown

HRESULT QXDb::QueryInterface(REFIID iid, void** object) {
    return OuterQueryInterface(iid, object);
}
ULONG QXDb::AddRef() {
    return OuterAddRef();
}
ULONG QXDb::Release() {
    return OuterRelease();
}

// Each cast picks the base whose vtable the caller expects; a bare this would give the wrong one.
// No reference is added here, IID_IUnknown is not answered, and *object is left alone on
// E_NOINTERFACE.
HRESULT QXDb::InternalQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IQXDb || iid == IID_IDispatch)
        *object = static_cast<IQXDb*>(this);
    else if (iid == IID_IQXDbInternal)
        *object = static_cast<IQXDbInternal*>(this);
    else if (iid == IID_IQXDbPool)
        *object = static_cast<IQXDbPool*>(this);
    else if (iid == IID_IHostLinkInit)
        *object = static_cast<IHostLinkInit*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

// IDispatch

HRESULT QXDb::GetTypeInfoCount(UINT* count) {
    return QXDbDispatch().GetTypeInfoCount(count);
}

// The index is dropped, so every value asks for the same type information.
HRESULT QXDb::GetTypeInfo(UINT /*index*/, LCID /*lcid*/, ITypeInfo** info) {
    return QXDbDispatch().GetTypeInfo(info);
}

HRESULT QXDb::GetIDsOfNames(REFIID /*iid*/, LPOLESTR* names, UINT count, LCID /*lcid*/,
                            DISPID* ids) {
    return QXDbDispatch().GetIDsOfNames(names, count, ids);
}

HRESULT QXDb::Invoke(DISPID member, REFIID /*iid*/, LCID /*lcid*/, WORD flags, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    return QXDbDispatch().Invoke(static_cast<IQXDb*>(this), member, flags, params, result,
                                 excepInfo, argErr);
}

// Properties

HRESULT QXDb::get_Type(QXDBTypeEnum* value) {
    return GetValue(static_cast<QXDBTypeEnum>(m_Type), value);
}
HRESULT QXDb::put_Type(QXDBTypeEnum value) {
    m_Type = value;
    // Only the shortcut is cleared, and the next request looks the back-end up again. The old one
    // stays in its slot with its state, so going from one Type to another and back finds the same
    // object.
    m_backend = nullptr;
    return S_OK;
}
HRESULT QXDb::get_ConnectionString(BSTR* value) {
    return GetString(m_ConnectionString, value);
}
HRESULT QXDb::put_ConnectionString(BSTR value) {
    return PutString(m_ConnectionString, value);
}
HRESULT QXDb::get_Server(BSTR* value) {
    return GetString(m_Server, value);
}
HRESULT QXDb::put_Server(BSTR value) {
    return PutString(m_Server, value);
}
HRESULT QXDb::get_Database(BSTR* value) {
    return GetString(m_Database, value);
}
HRESULT QXDb::put_Database(BSTR value) {
    return PutString(m_Database, value);
}
HRESULT QXDb::get_User(BSTR* value) {
    return GetString(m_User, value);
}
HRESULT QXDb::put_User(BSTR value) {
    return PutString(m_User, value);
}
HRESULT QXDb::get_Password(BSTR* value) {
    return GetString(m_Password, value);
}
HRESULT QXDb::put_Password(BSTR value) {
    return PutString(m_Password, value);
}
HRESULT QXDb::get_Charset(BSTR* value) {
    return GetString(m_Charset, value);
}
HRESULT QXDb::put_Charset(BSTR value) {
    return PutString(m_Charset, value);
}
HRESULT QXDb::get_Sql(BSTR* value) {
    return GetString(m_Sql, value);
}
HRESULT QXDb::put_Sql(BSTR value) {
    return PutString(m_Sql, value);
}
HRESULT QXDb::get_Filter(BSTR* value) {
    return GetString(m_Filter, value);
}
HRESULT QXDb::put_Filter(BSTR value) {
    return PutString(m_Filter, value);
}
HRESULT QXDb::get_Sort(BSTR* value) {
    return GetString(m_Sort, value);
}
HRESULT QXDb::put_Sort(BSTR value) {
    return PutString(m_Sort, value);
}
HRESULT QXDb::get_Select(BSTR* value) {
    return GetString(m_Select, value);
}
HRESULT QXDb::put_Select(BSTR value) {
    return PutString(m_Select, value);
}
HRESULT QXDb::get_BdoId(BSTR* value) {
    return GetString(m_BdoId, value);
}
HRESULT QXDb::put_BdoId(BSTR value) {
    return PutString(m_BdoId, value);
}
HRESULT QXDb::get_BdoName(BSTR* value) {
    return GetString(m_BdoName, value);
}
HRESULT QXDb::put_BdoName(BSTR value) {
    return PutString(m_BdoName, value);
}
HRESULT QXDb::get_BdoAlias(BSTR* value) {
    return GetString(m_BdoAlias, value);
}
HRESULT QXDb::put_BdoAlias(BSTR value) {
    return PutString(m_BdoAlias, value);
}

HRESULT QXDb::get_Silence(VARIANT_BOOL* value) {
    return GetValue<VARIANT_BOOL>(m_Silence ? VARIANT_TRUE : VARIANT_FALSE, value);
}
HRESULT QXDb::put_Silence(VARIANT_BOOL value) {
    // Any nonzero value counts as true: a caller that puts 1 reads back VARIANT_TRUE, which is -1.
    m_Silence = value != 0 ? 1 : 0;
    return S_OK;
}
HRESULT QXDb::get_UseBdo(SHORT* value) {
    return GetValue<SHORT>(m_UseBdo, value);
}
HRESULT QXDb::put_UseBdo(SHORT value) {
    m_UseBdo = value;
    return S_OK;
}
HRESULT QXDb::get_FetchCount(LONG* value) {
    return GetValue<LONG>(m_FetchCount, value);
}
HRESULT QXDb::put_FetchCount(LONG value) {
    // Stored as given, zero and negative numbers included.
    m_FetchCount = value;
    return S_OK;
}

// The host's accessors of the project paths and the saved-connection list.

HRESULT QXDb::SetModified(LONG value) {
    m_modified = value;
    return S_OK;
}
HRESULT QXDb::GetProjectPath(BSTR* text) {
    return GetString(m_ProjectPath, text);
}
HRESULT QXDb::PutProjectPath(BSTR text) {
    return PutString(m_ProjectPath, text);
}
HRESULT QXDb::GetBasePath(BSTR* text) {
    return GetString(m_basePath, text);
}
HRESULT QXDb::PutBasePath(BSTR text) {
    return PutString(m_basePath, text);
}
HRESULT QXDb::GetProjectDbList(BSTR* text) {
    return GetString(m_ProjectDbList, text);
}
HRESULT QXDb::PutProjectDbList(BSTR text) {
    return PutString(m_ProjectDbList, text);
}

HRESULT QXDb::Init(IUnknown* host, LONG identifier) {
    Attach(host, identifier);
    return S_OK;
}

// The custom recordset: built whatever the Type, by the back-end that the table names for it.

HRESULT QXDb::InsertField(BSTR Name, QXFieldType Type, SHORT Precision, SHORT NumericScale,
                          SHORT DefinedSize, SHORT Size) {
    return NoThrow([&] {
        // The back-end may be made by this call, so the lookup sits inside NoThrow too, where a
        // failed allocation becomes E_OUTOFMEMORY. Neither Type nor m_backend changes.
        return BackendInSlot(backend_table::CustomRecordsetSlot())
            .InsertField(Name, Type, Precision, NumericScale, DefinedSize, Size);
    });
}
HRESULT QXDb::InsertRecord(BSTR bstrRecord) {
    return NoThrow([&] {
        // The same slot as in InsertField, so the record reaches the back-end that was given the
        // fields.
        return BackendInSlot(backend_table::CustomRecordsetSlot()).InsertRecord(bstrRecord);
    });
}
