// The connection dialog (template 101): edits one QXDb's data-source type, connection string,
// server, database, user, password, character set and query. It reaches its object only
// through IQXDb's properties and Connect and IQXDbInternal's SetModified; it fills the
// connection string through the open-file dialog (SQLite) or the OLE DB data-link dialog, lets
// the SQL builder edit the query, and takes a saved connection through the choose-connection
// dialog.
#pragma once

#include <cstdint>

#include "core/object/conn_info.h"
#include "core/object/interfaces.h"
#include "platform/bstr/bstr.h"
#include "platform/ui/dialog_impl.h"

inline constexpr UINT IDD_DB_CONNECT = 101;
inline constexpr int IDC_DB_TYPE = 202;
inline constexpr int IDC_DB_CONNECTION_STRING = 283;
inline constexpr int IDC_DB_GENERATE = 284;
inline constexpr int IDC_DB_USER = 285;
inline constexpr int IDC_DB_PASSWORD = 286;
inline constexpr int IDC_DB_CHARSET = 287;
inline constexpr int IDC_DB_SQL = 289;
inline constexpr int IDC_DB_SERVER = 290;
inline constexpr int IDC_DB_DATABASE = 291;
inline constexpr int IDC_DB_CANCEL = 211;
inline constexpr int IDC_DB_CONNECTION_STRING_LABEL = 213;
inline constexpr int IDC_DB_BUILD_SQL = 214;
inline constexpr int IDC_DB_HELP = 215;
inline constexpr int IDC_DB_SELECT_CONN = 222;

// The label of the connection string, from the string table.
inline constexpr UINT IDS_CONNECTION_STRING_LABEL = 34496;
// The help topic of the dialog.
inline constexpr DWORD kConnectDialogHelpContext = 800;

class DbConnectDlg : public qx::ui::DialogImpl {
  public:
    DbConnectDlg() = default;

    // Runs template 101 of the component's resources modally over `parent` for `owner` (not
    // counted: it must outlive the call). True when the user confirmed with OK.
    bool Show(IQXDb* owner, const OLECHAR* projectPath, const OLECHAR* connList,
              const OLECHAR* basePath, HWND parent);

    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              LRESULT& result, DWORD mapId) override;
    // F1 (WM_HELP): the dialog's help topic as a pop-up.
    virtual LRESULT OnHelp(const HELPINFO* info);
    // Stores the controls' values into the owner, marks it modified and checks by type.
    virtual LRESULT SaveToObject();
    // Declared after the handlers: the deleting destructor follows them in the vtable.
    virtual ~DbConnectDlg() = default;

    ConnInfo m_connection;
    int32_t m_typeSelection = -1;  // the type combo's selection at the last type change
    qx::Bstr m_sqlText;
    IQXDb* m_owner = nullptr;
    HWND m_sqlEdit = nullptr;
    qx::Bstr m_connList;
    qx::Bstr m_projectPath;
    qx::Bstr m_basePath;

  private:
    LRESULT OnInitDialog();
    void FillControls();
    void OnTypeChange();
    void ReadControls();
    int CheckByType();
    void OnOK();
    void OnCancel();
    void OnClose();
    void OnGenerate();
    void GenerateSqliteFile();
    void GenerateDataLink();
    void OnBuildSql();
    void OnHelpButton();
    void OnSelectConn();
    void OnSize();
    void SetText(int id, const qx::Bstr& text);
    qx::Bstr Text(int id) const;
    void ShowHelp(UINT command);
};

// The help file the dialog opens: beside the component's folder, in the host product's Help
// folder, followed by the help window's name ("<folder>\..\<product>\Help\<file>>online").
std::u16string ConnectDialogHelpFile();
