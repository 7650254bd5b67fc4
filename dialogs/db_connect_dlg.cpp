// The connection dialog's handlers: filling the controls from the object, what each type
// enables, the outside dialogs that fill the connection string and the query, saving on OK,
// the layout on resizing, and help.
#include "dialogs/db_connect_dlg.h"

#include <array>
#include <string>

#include "core/module/module.h"
#include "core/object/type_library.h"
#include "dialogs/open_file_dlg.h"
#include "dialogs/select_conn_dlg.h"
#include "dialogs/sql_builder.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/dynlib/dynlib.h"
#include "platform/msgbox/win_help.h"
#include "platform/oledb/data_links.h"
#include "platform/resources/strings.h"

namespace {

// The type combo's items; the combo sorts them, which keeps this order.
constexpr std::array<const char16_t*, 6> kTypeItems = {
    u"0 - OLE DB", u"1 - Oracle", u"2 - Sybase", u"3 - SQL Server", u"4 - SQLite", u"5 - MySQL"};

// These numbers equal both the digit at the head of each kTypeItems text and the item's index in
// the combo, so what CB_GETCURSEL returns can be compared with them directly. A new type has to
// keep text, index and constant in step.
constexpr int kTypeOleDb = 0, kTypeOracle = 1, kTypeSybase = 2, kTypeSqlServer = 3, kTypeSqlite = 4,
              kTypeMySql = 5;

// Where the host product keeps its help, beside the component's folder.
constexpr char16_t kHelpProductFolder[] = u"QuorvixReport";
constexpr char16_t kHelpFileName[] = u"QuorvixDb.hlp";
constexpr char16_t kHelpWindow[] = u"online";

// A string table text of the resource module; our own table, so one buffer holds any of it.
std::u16string ResourceString(UINT id) {
    std::u16string text(1024, u'\0');
    // LoadStringW returns the number of characters copied without the NUL, and 0 when the id is
    // not found, so the resize below either trims the buffer to the text or leaves an empty
    // string.
    const int n =
        LoadStringW(Module().ResourceInstance(), id, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(n));
    return text;
}

// A control's rectangle in its dialog's client pixels.
RECT ClientRectOf(HWND dialog, HWND control) {
    RECT r{};
    // GetWindowRect answers in screen pixels, while MoveWindow on a child window takes the
    // parent's client pixels. Both corners are therefore converted before OnSize computes with
    // them.
    GetWindowRect(control, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// Calls one of the object's string getters through a member pointer, which lets OnInitDialog read
// its properties alike. The HRESULT is not looked at, so a failing getter does not keep the dialog
// from opening.
qx::Bstr Get(IQXDb* owner, HRESULT (IQXDb::*get)(BSTR*)) {
    qx::Bstr value;
    (owner->*get)(value.Out());
    return value;
}

}  // namespace

std::u16string ConnectDialogHelpFile() {
    // A module at "C:\App\Comp\x.dll" gives
    // "C:\App\Comp\..\QuorvixReport\Help\QuorvixDb.hlp>online". The cut is at the last slash of
    // either kind; a name without one contributes no folder at all.
    const std::u16string file = qx::Utf8ToWide(qx::ModuleFileName(Module().ModuleInstance()));
    const size_t slash = file.find_last_of(u"/\\");
    std::u16string path = slash == std::u16string::npos ? std::u16string() : file.substr(0, slash);
    path += u"\\..\\";
    path += kHelpProductFolder;
    path += u"\\Help\\";
    path += kHelpFileName;
    path += u'>';
    path += kHelpWindow;
    return path;
}

// Blocks until EndDialog runs. The owner and the three texts are stored first, because
// WM_INITDIALOG arrives inside DoModal and OnInitDialog already reads from m_owner. OnOK ends with
// IDOK, which is not zero, while OnCancel and OnClose end with 0; that difference is the whole
// return value.
bool DbConnectDlg::Show(IQXDb* owner, const OLECHAR* projectPath, const OLECHAR* connList,
                        const OLECHAR* basePath, HWND parent) {
    m_owner = owner;
    m_projectPath = qx::Bstr(projectPath);
    m_connList = qx::Bstr(connList);
    m_basePath = qx::Bstr(basePath);
    const INT_PTR result = DoModal(Module().ResourceInstance(), IDD_DB_CONNECT, parent);
    // -1, a template that is missing, is no confirmation.
    return result != 0 && result != -1;
}

// TRUE tells the dialog base that the message was taken, FALSE leaves it to default handling. Only
// WM_COMMAND goes on past the switch, where the control's id is in the low word of wParam and its
// notification code in the high word.
BOOL DbConnectDlg::ProcessWindowMessage(HWND /*window*/, UINT message, WPARAM wParam, LPARAM lParam,
                                        LRESULT& result, DWORD /*mapId*/) {
    switch (message) {
        case WM_INITDIALOG:
            result = OnInitDialog();
            return TRUE;
        case WM_HELP:
            result = OnHelp(reinterpret_cast<const HELPINFO*>(lParam));
            return TRUE;
        case WM_SIZE:
            OnSize();
            return TRUE;
        // Default dialog handling would turn WM_CLOSE into a command for IDCANCEL. The Cancel
        // button here has an id of its own and IDCANCEL has no case below, so closing has to be
        // handled directly.
        case WM_CLOSE:
            OnClose();
            return TRUE;
        case WM_COMMAND:
            break;
        default:
            return FALSE;
    }
    const int id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    if (code == BN_CLICKED) {
        switch (id) {
            case IDOK:
                OnOK();
                return TRUE;
            case IDC_DB_CANCEL:
                OnCancel();
                return TRUE;
            case IDC_DB_GENERATE:
                OnGenerate();
                return TRUE;
            case IDC_DB_BUILD_SQL:
                OnBuildSql();
                return TRUE;
            case IDC_DB_HELP:
                OnHelpButton();
                return TRUE;
            case IDC_DB_SELECT_CONN:
                OnSelectConn();
                return TRUE;
            default:
                break;
        }
    }
    // Sent when the user picks another type. A selection made by CB_SETCURSEL does not send it,
    // which is why FillControls and OnSelectConn call OnTypeChange themselves.
    if (id == IDC_DB_TYPE && code == CBN_SELCHANGE) {
        OnTypeChange();
        return TRUE;
    }
    if (code == EN_CHANGE && (id == IDC_DB_SQL || id == IDC_DB_CONNECTION_STRING ||
                              id == IDC_DB_PASSWORD || id == IDC_DB_CHARSET))
        return TRUE;  // taken and ignored
    return FALSE;
}

// The order matters: FillControls shows what m_connection holds, so the properties are read first,
// and m_sqlEdit must be set before OnSize moves it and SetFocus uses it. m_sqlText keeps the query
// as loaded, and CheckByType later writes it back into the edit.
LRESULT DbConnectDlg::OnInitDialog() {
    QXDBTypeEnum type{};
    m_owner->get_Type(&type);
    m_connection.Type = static_cast<int32_t>(type);
    m_connection.ConnectionString = Get(m_owner, &IQXDb::get_ConnectionString);
    m_connection.Server = Get(m_owner, &IQXDb::get_Server);
    m_connection.Database = Get(m_owner, &IQXDb::get_Database);
    m_connection.User = Get(m_owner, &IQXDb::get_User);
    m_connection.Password = Get(m_owner, &IQXDb::get_Password);
    m_connection.Charset = Get(m_owner, &IQXDb::get_Charset);
    FillControls();
    m_sqlText = Get(m_owner, &IQXDb::get_Sql);
    m_sqlEdit = GetDlgItem(IDC_DB_SQL);
    SetWindowTextW(m_sqlEdit, m_sqlText.get());
    OnSize();
    SetFocus(m_sqlEdit);
    return FALSE;  // the focus is set
}

void DbConnectDlg::FillControls() {
    SetDlgItemTextW(m_hWnd, IDC_DB_CONNECTION_STRING_LABEL,
                    ResourceString(IDS_CONNECTION_STRING_LABEL).c_str());
    const HWND combo = GetDlgItem(IDC_DB_TYPE);
    for (const char16_t* item : kTypeItems)
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    // An index past the items (99) selects nothing.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(m_connection.Type), 0);
    SetText(IDC_DB_SERVER, m_connection.Server);
    SetText(IDC_DB_DATABASE, m_connection.Database);
    SetText(IDC_DB_USER, m_connection.User);
    SetText(IDC_DB_PASSWORD, m_connection.Password);
    SetText(IDC_DB_CHARSET, m_connection.Charset);
    SetText(IDC_DB_CONNECTION_STRING, m_connection.ConnectionString);
    // CB_SETCURSEL above raised no notification, so m_typeSelection and the enabled state of the
    // controls are brought in line with the loaded type here.
    OnTypeChange();
}

// Records the combo's index in m_typeSelection, on which OnGenerate and CheckByType decide, and
// then enables the fields the type uses. MySQL (5), for example, enables server, database, user,
// password and charset and disables the connection string with its Generate button; Oracle (1)
// does the same but leaves the server disabled too.
void DbConnectDlg::OnTypeChange() {
    m_typeSelection =
        static_cast<int32_t>(SendDlgItemMessageW(m_hWnd, IDC_DB_TYPE, CB_GETCURSEL, 0, 0));
    bool connectionString, server, account;
    switch (m_typeSelection) {
        case kTypeOleDb:
        case kTypeSqlServer:
        case kTypeSqlite:
            connectionString = true, server = false, account = false;
            break;
        case kTypeOracle:
            connectionString = false, server = false, account = true;
            break;
        case kTypeSybase:
        case kTypeMySql:
            connectionString = false, server = true, account = true;
            break;
        default:
            return;  // nothing selected: unchanged
    }
    EnableWindow(GetDlgItem(IDC_DB_CONNECTION_STRING), connectionString);
    EnableWindow(GetDlgItem(IDC_DB_GENERATE), connectionString);
    EnableWindow(GetDlgItem(IDC_DB_SERVER), server);
    for (int id : {IDC_DB_DATABASE, IDC_DB_USER, IDC_DB_PASSWORD, IDC_DB_CHARSET})
        EnableWindow(GetDlgItem(id), account);
}

// Fills m_connection anew from the controls, disabled ones included, so texts entered for one type
// survive a change to another and are saved with it.
void DbConnectDlg::ReadControls() {
    m_connection.Type =
        static_cast<int32_t>(SendDlgItemMessageW(m_hWnd, IDC_DB_TYPE, CB_GETCURSEL, 0, 0));
    m_connection.ConnectionString = Text(IDC_DB_CONNECTION_STRING);
    m_connection.Server = Text(IDC_DB_SERVER);
    m_connection.Database = Text(IDC_DB_DATABASE);
    m_connection.User = Text(IDC_DB_USER);
    m_connection.Password = Text(IDC_DB_PASSWORD);
    m_connection.Charset = Text(IDC_DB_CHARSET);
}

// Moves the values in two stages, controls to m_connection and m_connection to the owner's
// properties. The setters' results are not examined, so one refused property does not hold back
// the others.
LRESULT DbConnectDlg::SaveToObject() {
    ReadControls();
    m_owner->put_Type(static_cast<QXDBTypeEnum>(m_connection.Type));
    m_owner->put_ConnectionString(m_connection.ConnectionString.get());
    m_owner->put_Server(m_connection.Server.get());
    m_owner->put_Database(m_connection.Database.get());
    m_owner->put_Password(m_connection.Password.get());
    m_owner->put_User(m_connection.User.get());
    m_owner->put_Charset(m_connection.Charset.get());
    // The query is taken from the edit before CheckByType runs, because for the server types and
    // OLE DB that method overwrites the edit with m_sqlText. With the order reversed, a query the
    // user typed would be lost before it was stored.
    const qx::Bstr sql(qx::ui::WindowText(m_sqlEdit));
    m_owner->put_Sql(sql.get());
    // SetModified belongs to a second interface that has to be asked for. An owner without it
    // still gets its properties stored, just not the mark. The ComPtr gives back the reference
    // that QueryInterface added.
    qx::ComPtr<IQXDbInternal> internal;
    if (SUCCEEDED(
            m_owner->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()))) &&
        internal)
        internal->SetModified(1);
    CheckByType();
    return 0;
}

// Decides by m_typeSelection rather than by the combo itself. The result is 0 in one case, OLE DB
// or SQL Server with an empty connection string, and 1 otherwise.
int DbConnectDlg::CheckByType() {
    switch (m_typeSelection) {
        case kTypeOleDb:
        case kTypeSqlServer:
            SetWindowTextW(m_sqlEdit, m_sqlText.get());
            return GetWindowTextLengthW(GetDlgItem(IDC_DB_CONNECTION_STRING)) == 0 ? 0 : 1;
        case kTypeOracle:
        case kTypeSybase:
        case kTypeMySql:
            SetWindowTextW(m_sqlEdit, m_sqlText.get());
            return 1;
        // The query edit is left alone for this type. When the call comes from SaveToObject, the
        // properties have already been put, so Connect works on an object holding the newly saved
        // values.
        case kTypeSqlite:
            m_owner->Connect();  // a failure stays in the object's error
            return 1;
        default:
            return 1;
    }
}

// Saving comes before EndDialog since it reads the texts out of the controls, which have to exist
// for that. IDOK makes Show return true.
void DbConnectDlg::OnOK() {
    SaveToObject();
    EndDialog(IDOK);
}

// Nothing is put into the owner on this path; edits live in the controls and m_connection until
// SaveToObject, so leaving here discards them. The 0 makes Show return false.
void DbConnectDlg::OnCancel() {
    EndDialog(0);
}

void DbConnectDlg::OnClose() {
    EndDialog(0);
}

// OnTypeChange enables the button for types 0, 3 and 4, so with a type selected the second branch
// means OLE DB or SQL Server.
void DbConnectDlg::OnGenerate() {
    if (m_typeSelection == kTypeSqlite)
        GenerateSqliteFile();
    else
        GenerateDataLink();
}

void DbConnectDlg::GenerateSqliteFile() {
    std::u16string filter = u"sqlite数据库文件 (*.db3)";
    // The filter list needs a NUL after the description, another after the pattern and one more to
    // end the list. The first two are pushed explicitly, since appending a literal stops at its
    // NUL; the third is the terminator that c_str() supplies.
    filter.push_back(u'\0');
    filter += u"*.db3";
    filter.push_back(u'\0');
    // OFN_PATHMUSTEXIST asks for an existing folder but not an existing file, so the user can also
    // type the name of a database that is yet to be created.
    OpenFileDlg file(filter.c_str(), nullptr, nullptr, OFN_PATHMUSTEXIST);
    if (file.DoModal(GetActiveWindow()) == IDOK) {
        std::u16string path = file.FileName();
        // No default extension was given to OpenFileDlg, so it is added here: "shop" becomes
        // "shop.db3", and "shop.DB3" becomes "shop.DB3.db3".
        if (path.find(u".db3") == std::u16string::npos) path += u".db3";  // case counts
        SetDlgItemTextW(m_hWnd, IDC_DB_CONNECTION_STRING, path.c_str());
    }
    CheckByType();
}

// Works in three steps: the current string is turned into a data source object, the system's
// data-link property sheet edits that object, and the result is turned back into a string for the
// control. If either COM object cannot be created, the method returns with the control unchanged.
void DbConnectDlg::GenerateDataLink() {
    const std::u16string current = qx::ui::WindowText(GetDlgItem(IDC_DB_CONNECTION_STRING));
    qx::ComPtr<IDataInitialize> initialize;
    if (FAILED(CoCreateInstance(CLSID_DataLinks, nullptr, CLSCTX_INPROC_SERVER, IID_IDataInitialize,
                                reinterpret_cast<void**>(initialize.Out()))) ||
        !initialize)
        return;
    // A string the component cannot read gives no data source: the data-link dialog then
    // starts a new one, so that the user can mend the string there.
    qx::ComPtr<IUnknown> dataSource;
    if (FAILED(initialize->GetDataSource(nullptr, CLSCTX_INPROC_SERVER, current.c_str(),
                                         IID_IUnknown,
                                         reinterpret_cast<IUnknown**>(dataSource.Out()))))
        dataSource.Reset();
    qx::ComPtr<IDBPromptInitialize> prompt;
    if (FAILED(CoCreateInstance(CLSID_DataLinks, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDBPromptInitialize, reinterpret_cast<void**>(prompt.Out()))) ||
        !prompt)
        return;
    // The data source goes in to be edited and comes back as the one the user confirmed.
    IUnknown* edited = dataSource.Detach();
    // `edited` is both input and output, and the call may put another object in its place.
    // Ownership therefore leaves the ComPtr before the call and whatever pointer stands there
    // afterwards is attached again, so the reference is neither released twice nor leaked.
    const HRESULT prompted = prompt->PromptDataSource(
        nullptr, m_hWnd, DBPROMPTOPTIONS_PROPERTYSHEET, 0, nullptr, nullptr, IID_IUnknown, &edited);
    dataSource.Attach(edited);
    // A cancelled or failed data-link dialog leaves the text as it was.
    if (SUCCEEDED(prompted) && dataSource) {
        // The 1 asks for the password to be included in the string; with 0 the provider's password
        // would be missing from what the control shows and OnOK saves.
        LPOLESTR text = nullptr;
        if (SUCCEEDED(initialize->GetInitializationString(dataSource.get(), 1, &text)))
            SetDlgItemTextW(m_hWnd, IDC_DB_CONNECTION_STRING, text != nullptr ? text : u"");
        // The string was allocated by COM for the caller and SetDlgItemTextW has made its own copy
        // by now. Freeing a null pointer is allowed, so the failure path needs no test.
        CoTaskMemFree(text);
    }
    CheckByType();
}

// Hands the builder the controls' present contents rather than m_connection, so changes not yet
// saved are taken into account. An unavailable builder class makes the button do nothing.
void DbConnectDlg::OnBuildSql() {
    qx::ComPtr<ISqlBuilder> builder;
    if (FAILED(CoCreateInstance(CLSID_SqlBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_ISqlBuilder,
                                reinterpret_cast<void**>(builder.Out()))) ||
        !builder)
        return;
    const auto type =
        static_cast<SHORT>(SendDlgItemMessageW(m_hWnd, IDC_DB_TYPE, CB_GETCURSEL, 0, 0));
    const qx::Bstr connectionString = Text(IDC_DB_CONNECTION_STRING), server = Text(IDC_DB_SERVER),
                   database = Text(IDC_DB_DATABASE), user = Text(IDC_DB_USER),
                   password = Text(IDC_DB_PASSWORD), charset = Text(IDC_DB_CHARSET),
                   sql(qx::ui::WindowText(m_sqlEdit));
    builder->PutSql(sql.get());
    // Starts as refused, so if Build fails without writing its answer, the query stays as it was.
    VARIANT_BOOL accepted = VARIANT_FALSE;
    builder->Build(0, type, connectionString.get(), server.get(), database.get(), user.get(),
                   password.get(), charset.get(), sql.get(), m_projectPath.get(), m_basePath.get(),
                   &accepted);
    if (!accepted) return;
    qx::Bstr chosen;
    if (FAILED(builder->GetSql(chosen.Out()))) return;
    // The member is updated along with the edit because CheckByType restores the edit from
    // m_sqlText; otherwise the accepted query would be replaced by the earlier one.
    m_sqlText = chosen;
    if (!m_sqlText.is_null()) SetWindowTextW(m_sqlEdit, m_sqlText.get());
}

// m_connection holds the values read at opening until SaveToObject refreshes it, so those are what
// the list is searched for. The choice goes into the controls alone and reaches the owner on OK.
void DbConnectDlg::OnSelectConn() {
    SelectConnDlg select;
    select.m_connList = m_connList;
    select.m_type = m_connection.Type;
    select.m_connectionString = m_connection.ConnectionString;
    select.m_server = m_connection.Server;
    select.m_database = m_connection.Database;
    select.m_user = m_connection.User;
    select.m_password = m_connection.Password;
    select.m_charset = m_connection.Charset;
    if (select.DoModal() != IDOK) return;
    SendDlgItemMessageW(m_hWnd, IDC_DB_TYPE, CB_SETCURSEL, static_cast<WPARAM>(select.m_type), 0);
    SetText(IDC_DB_CONNECTION_STRING, select.m_connectionString);
    SetText(IDC_DB_SERVER, select.m_server);
    SetText(IDC_DB_DATABASE, select.m_database);
    SetText(IDC_DB_USER, select.m_user);
    SetText(IDC_DB_PASSWORD, select.m_password);
    // A saved connection has no charset field, so this box gets the value loaded from the owner.
    SetText(IDC_DB_CHARSET, m_connection.Charset);
    // Needed after CB_SETCURSEL, which sends no notification. A type outside the combo's items
    // leaves nothing selected, and the enabled state then stays as it was.
    OnTypeChange();
}

// Keeps the bottom buttons 5 pixels above the lower edge and gives the query edit the space
// between. With a client area of 500 by 400, buttons 23 high and the build button ending at 150,
// the buttons start at 372, and the edit starts at 175 with height 400 - 23 - 15 - 175 = 187. It
// thus ends at 362, 10 above the buttons, with 18 free on either side.
void DbConnectDlg::OnSize() {
    RECT client{};
    GetClientRect(m_hWnd, &client);
    int buttonHeight = 0;
    for (int id : {IDOK, IDC_DB_CANCEL, IDC_DB_HELP}) {
        const HWND button = GetDlgItem(id);
        const RECT r = ClientRectOf(m_hWnd, button);
        buttonHeight = r.bottom - r.top;
        MoveWindow(button, r.left, client.bottom - 5 - buttonHeight, r.right - r.left, buttonHeight,
                   TRUE);
    }
    // The build button is not moved by this method, so the edit's top stays put and resizing
    // changes just its width and height.
    const RECT build = ClientRectOf(m_hWnd, GetDlgItem(IDC_DB_BUILD_SQL));
    const int y = build.bottom + 25;
    MoveWindow(m_sqlEdit, 18, y, client.right - 36, client.bottom - buttonHeight - 15 - y, TRUE);
}

LRESULT DbConnectDlg::OnHelp(const HELPINFO* /*info*/) {
    ShowHelp(HELP_CONTEXTPOPUP);
    return TRUE;
}

void DbConnectDlg::OnHelpButton() {
    ShowHelp(HELP_CONTEXT);
}

// Both ways into help open the same topic; the command decides whether it shows as a pop-up (F1)
// or in the help window (the button).
void DbConnectDlg::ShowHelp(UINT command) {
    WinHelpW(m_hWnd, ConnectDialogHelpFile().c_str(), command, kConnectDialogHelpContext);
}

// Setting an edit's text can send EN_CHANGE back to the dialog. ProcessWindowMessage takes that
// without acting on it, so filling controls starts no further work.
void DbConnectDlg::SetText(int id, const qx::Bstr& text) {
    SetDlgItemTextW(m_hWnd, id, text.get());
}

qx::Bstr DbConnectDlg::Text(int id) const {
    return qx::Bstr(qx::ui::WindowText(GetDlgItem(id)));
}
