// The host's side of the object: the slots of IQXDbInternal that copy the connection and show
// the connection dialog, and the object's connection pool.
#include "core/object/qxdb.h"

#include "dialogs/db_connect_dlg.h"

HRESULT QXDb::CopyConnectionTo(IQXDbInternal* target) {
    if (target == nullptr) return E_FAIL;
    // Both interfaces first, so that a target that is not a QXDb is left as it was.
    qx::ComPtr<IQXDb> db;
    qx::ComPtr<IQXDbInternal> internal;
    if (FAILED(target->QueryInterface(IID_IQXDb, reinterpret_cast<void**>(db.Out()))) || !db ||
        FAILED(
            target->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()))) ||
        !internal)
        return E_FAIL;
    db->put_Sql(m_Sql.get());
    db->put_Filter(m_Filter.get());
    db->put_Sort(m_Sort.get());
    db->put_Type(static_cast<QXDBTypeEnum>(m_Type));
    db->put_ConnectionString(m_ConnectionString.get());
    db->put_Database(m_Database.get());
    db->put_Server(m_Server.get());
    db->put_User(m_User.get());
    db->put_Password(m_Password.get());
    db->put_Charset(m_Charset.get());
    internal->PutProjectPath(m_ProjectPath.get());
    internal->PutProjectDbList(m_ProjectDbList.get());
    return S_OK;
}

// The connection dialog, run modally over the host's window for this object; it lives only
// for this call.
HRESULT QXDb::ShowConnectDialog(HWND parent, VARIANT_BOOL* ok) {
    bool confirmed = false;
    try {
        DbConnectDlg dialog;
        confirmed = dialog.Show(static_cast<IQXDb*>(this), m_ProjectPath.get(),
                                m_ProjectDbList.get(), m_basePath.get(), parent);
    } catch (...) {
        // Out of memory within the dialog: not confirmed.
    }
    if (ok != nullptr) *ok = confirmed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

void QXDb::ReleasePooledConnection() {
    if (m_pooledConnection == nullptr) return;
    m_pooledConnection->Release();
    m_pooledConnection = nullptr;
}
