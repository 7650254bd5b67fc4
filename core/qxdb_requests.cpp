// Requests that reach a database, dispatched by Type: connect, open, execute, close,
// disconnect, transactions, and the object's error.
#include <string>

#include "backends/client_globals.h"
#include "backends/mysql_client.h"
#include "core/component_text.h"
#include "core/db_log.h"
#include "core/module.h"
#include "core/no_throw.h"
#include "core/password_scrubber.h"
#include "core/qxdb.h"
#include "platform/codepage/codepage.h"
#include "platform/msgbox/message_box.h"
#include "platform/resources/strings.h"

namespace {

// String resource id of the message Open_Inter hands the caller when m_Sql is set but empty.
constexpr UINT kIdEmptySql = 34499;

// The file-name part of a path as _splitpath gives it: after the last separator, before the
// last ".".
std::string FileNamePart(const std::string& path) {
    // _mbsrchr steps by whole characters, so a double-byte character whose trail byte is 5C is not
    // taken for a backslash; a plain byte search could cut the path inside it.
    const auto* text = reinterpret_cast<const unsigned char*>(path.c_str());
    const unsigned char* back = _mbsrchr(text, '\\');
    const unsigned char* slash = _mbsrchr(text, '/');
    const unsigned char* cut = back > slash ? back : slash;
    // "C:\data\shop.db" gives "shop"; "C:\data\" and ".db" both give an empty name, which
    // ConnectSqlite refuses.
    std::string name = cut ? path.substr(static_cast<size_t>(cut - text) + 1) : path;
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

void QXDb::Trace(const std::string& text) const {
    TheLog().Write(m_logName.c_str(), m_Silence, text.c_str(), 1, kLogTrace);
}

void QXDb::SetErrorText(std::u16string_view text) {
    m_errorText = qx::Bstr(text);
}

// With withCode false only the text changes and m_errorCode keeps its value. The mask reduces an
// extended SQLite code to its primary one: 2067 & 0xFF is 19.
void QXDb::SetSqliteError(const SqliteFailure& failure, bool withCode) {
    m_errorText = qx::Bstr::FromAnsi(failure.message);
    if (withCode) m_errorCode = failure.code & 0xFF;
}

HRESULT QXDb::MissingBackend(const char16_t* name) {
    SetErrorText(std::u16string(name) + u" data source is not available in this build.");
    return E_FAIL;
}

// ---- Connect

HRESULT QXDb::ConnectSqlite(SqliteFailure* loadFailure) {
    // Both checks come before the client is created or touched, so an unusable connection string
    // leaves an existing client as it was and loadFailure unwritten.
    if (m_ConnectionString.empty()) {
        SetErrorText(u"Sqlite\u6570\u636e\u5e93\u8fde\u63a5\u4e32\u4e0d\u80fd\u4e3a\u7a7a\uff01");
        return E_FAIL;
    }
    const std::string path = m_ConnectionString.ToAnsi();
    if (FileNamePart(path).empty()) {
        SetErrorText(u"Sqlite\u6570\u636e\u5e93\u6587\u4ef6\u4e0d\u5b58\u5728\uff01");
        return E_FAIL;
    }
    // The client is created on first use and kept for later connects. A failed creation stores
    // only the text here; Execute takes the code from loadFailure.
    if (!m_sqlite) {
        SqliteFailure failure;
        m_sqlite = CreateSqliteClient(&failure);
        if (!m_sqlite) {
            SetSqliteError(failure, false);
            if (loadFailure) *loadFailure = failure;
            return E_FAIL;
        }
    }
    m_sqlite->SetConnectionString(path);
    bool opened = false;
    if (!Sqlite([&](SqliteClient& c) { return c.Open(&opened); })) {
        if (loadFailure) *loadFailure = m_sqlite->LastError();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT QXDb::Connect() {
    m_lastConnect = ConnInfo{};
    switch (m_Type) {
        case qxDBOledb:
        case qxDBSQLServer:
            return NoThrow([this] { return Connect_Inter_Ado(nullptr) ? S_OK : E_FAIL; });
        case qxDBOracle:
            return MissingBackend(u"The Oracle");
        case qxDBSybase:
            return MissingBackend(u"The Sybase");
        case qxDBSqlite:
            return ConnectSqlite(nullptr);
        case qxDBMySQL:
            return ConnectMySql();
        case qxDBCustom:
            return S_OK;
        default:
            SetErrorText(
                u"\u6570\u636e\u5e93\u8fde\u63a5\u7c7b\u578b\u53c2\u6570\u6709\u8bef\uff01");
            return S_OK;
    }
}

// ---- Open

HRESULT QXDb::Open() {
    return OpenInternal(nullptr);
}

HRESULT QXDb::Open_Count() {
    // A one-shot request: Open_Inter clears the flag once the SQL text is built, so a plain Open
    // after that is not a count open.
    m_countFlag = 1;
    return Open();
}

HRESULT QXDb::OpenInternal(BSTR* errorText) {
    return Open_Inter(0, errorText);
}

// Takes the same path as OpenInternal, but for types other than SQLite the statement gets a
// condition that no row meets, so the result describes its columns without rows.
HRESULT QXDb::OpenStructure(BSTR* errorText) {
    return Open_Inter(1, errorText);
}

HRESULT QXDb::OpenSqlite(BSTR* errorText) {
    // Connect runs on each open, even when a client exists, so a changed m_ConnectionString is
    // handed to it. Success guarantees that m_sqlite is not null, which the lines after this block
    // rely on.
    if (FAILED(Connect())) {
        // A failed connect must not leave the previous query's rows to be read as this one's.
        m_sqlite.reset();
        SetOut(errorText, m_errorText.view());
        return E_FAIL;
    }
    m_sqlite->SetSql(m_effectiveSql.ToAnsi());
    if (!Sqlite([](SqliteClient& c) { return c.Query(); })) {
        SetOut(errorText, m_errorText.view());
        return E_FAIL;
    }
    return S_OK;
}

HRESULT QXDb::Open_Inter(int structureOnly, BSTR* errorText) {
    Trace("Open_Inter ...");
    ClearError();
    // The old records must go before a new result arrives: FillFields_Inter_MySql takes records of
    // a matching count as already described, so leftovers of an earlier query with as many columns
    // would keep their old names.
    FreeFields();
    // A null m_Sql passes and is left to ConstructSql; only one that is set but empty is refused
    // here. The message goes to errorText alone, not to m_errorText.
    if (!m_Sql.is_null() && m_Sql.empty() && m_Type != qxDBCustom && !m_pCustomRecordset) {
        SetOut(errorText, ResourceText(kIdEmptySql));
        return E_FAIL;
    }
    qx::Bstr text = ConstructSql();
    if (text.is_null()) {
        SetOut(errorText, u"ConstructSql Faild!!!");
        Trace("ConstructSql Faild!");
        return E_FAIL;
    }
    if (structureOnly != 0 && m_Type != qxDBSqlite) {
        qx::Bstr condition(u"1=2");
        // Tools_InsertWhere gets the address of the BSTR and can put another string there, so text
        // gives up ownership first and then takes over whatever pointer comes out.
        BSTR sql = text.Detach();
        Tools_InsertWhere(&sql, condition.get());
        text.Attach(sql);
    }
    Trace(text.ToAnsi());
    // Stored before the back-end runs, so GetEffectiveSql returns the attempted statement even
    // when the open fails.
    m_effectiveSql = text;
    if (m_Type == qxDBSybase) m_countFlag = 1;
    if (m_countFlag) {
        m_countFlag = 0;
        // The count opens of Oracle and Sybase come with their back-ends; until then the
        // count stays 0.
        if (m_Type == qxDBOracle || m_Type == qxDBSybase) m_countResult = 0;
    }
    Trace("begin get record...");
    HRESULT hr = S_OK;
    // An exception from a back-end, such as a failed allocation, ends here as E_FAIL instead of
    // leaving a method that reports by HRESULT. The preparation above is not covered.
    try {
        switch (m_Type) {
            case qxDBOledb:
            case qxDBSQLServer:
                // The back-end writes the caller's error text itself.
                if (!Open_Inter_Ado(m_effectiveSql.get(), errorText)) {
                    Trace("Open_Inter_Ado FAIL...");
                    // Returning at once skips the SetOut after the switch, which would replace the
                    // back-end's text with m_errorText.
                    return E_FAIL;
                }
                break;
            case qxDBOracle:
                hr = MissingBackend(u"The Oracle");
                break;
            case qxDBSybase:
                hr = MissingBackend(u"The Sybase");
                break;
            case qxDBSqlite:
                hr = OpenSqlite(errorText);
                break;
            case qxDBMySQL:
                hr = OpenMySql();
                break;
            case qxDBCustom:
                hr = MissingBackend(u"The custom recordset");
                break;
            default:
                break;
        }
    } catch (...) {
        SetOut(errorText, u"Open Exception !!!");
        Trace("Open Exception !");
        return E_FAIL;
    }
    if (FAILED(hr)) {
        SetOut(errorText, m_errorText.view());
        return hr;
    }
    Trace("Open_Inter_Inter successed return!");
    return S_OK;
}

HRESULT QXDb::GetEffectiveSql(BSTR* text) {
    if (text == nullptr) return E_POINTER;
    SetOut(text, m_effectiveSql.view());
    return S_OK;
}

// ---- Execute

HRESULT QXDb::Execute(BSTR ExcuteSQL, BSTR* errorDescription) {
    ClearError();
    // Stays false in a case that only breaks, so a type without a case of its own, qxDBCustom
    // among them, ends in E_FAIL.
    bool ok = false;
    switch (m_Type) {
        case qxDBOledb:
        case qxDBSQLServer:
            // The back-end writes the caller's error text itself.
            return NoThrow(
                [&] { return Execute_Inter_Ado(ExcuteSQL, errorDescription) ? S_OK : E_FAIL; });
        case qxDBOracle:
            MissingBackend(u"The Oracle");
            break;
        case qxDBSybase:
            MissingBackend(u"The Sybase");
            break;
        case qxDBSqlite: {
            SqliteFailure failure;
            // ConnectSqlite is called directly, not through Connect, because Connect passes no
            // place for the failure whose code is wanted here. A code of 0 leaves m_errorCode
            // alone.
            if (FAILED(ConnectSqlite(&failure))) {
                if (failure.code != 0) m_errorCode = failure.code & 0xFF;
                break;
            }
            m_sqlite->SetSql(qx::WideToAnsi(qx::Bstr(ExcuteSQL).view()));
            ok = Sqlite([](SqliteClient& c) { return c.Execute(); }, true);
            break;
        }
        case qxDBMySQL:
            ok = ExecuteMySql(ExcuteSQL);
            break;
        default:
            break;
    }
    SetOut(errorDescription, ok ? std::u16string_view() : m_errorText.view());
    return ok ? S_OK : E_FAIL;
}

// ---- Close, disconnect, transactions

HRESULT QXDb::Close() {
    return Close_Inter();
}

HRESULT QXDb::Close_Inter() {
    // The closes of the other types come with their back-ends; nothing of theirs is open.
    if (m_Type == qxDBOledb || m_Type == qxDBSQLServer)
        NoThrow([this] { return Close_Inter_Ado() ? S_OK : E_FAIL; });
    if (m_Type == qxDBSqlite) {
        if (m_sqlite) m_sqlite->ResetRow();
        FreeFields();
    }
    // Close_Inter_MySql frees the field records itself, whether or not a client exists.
    if (m_Type == qxDBMySQL) Close_Inter_MySql();
    return S_OK;
}

HRESULT QXDb::Disconnect() {
    if (m_Type == qxDBSqlite && m_sqlite)
        return Sqlite([](SqliteClient& c) { return c.Close(); }) ? S_OK : E_FAIL;
    // The client object outlives its Close; OpenMySql and ExecuteMySql ask IsConnected and connect
    // again when needed.
    if (m_Type == qxDBMySQL && m_mysql) m_mysql->Close();
    return S_OK;
}

HRESULT QXDb::BeginTrans() {
    if (m_Type == qxDBOledb || m_Type == qxDBSQLServer)
        NoThrow([this] { return BeginTrans_Inter_Ado(nullptr) ? S_OK : E_FAIL; });
    // Here and in CommitTrans and RollbackTrans, only the result of an existing SQLite client
    // decides the return value; before the first connect there is no client and the call returns
    // S_OK.
    if (m_Type == qxDBSqlite && m_sqlite)
        return Sqlite([](SqliteClient& c) { return c.BeginTrans(); }) ? S_OK : E_FAIL;
    return S_OK;
}

HRESULT QXDb::CommitTrans() {
    if (m_Type == qxDBOledb || m_Type == qxDBSQLServer)
        NoThrow([this] { return CommitTrans_Inter_Ado(nullptr) ? S_OK : E_FAIL; });
    if (m_Type == qxDBSqlite && m_sqlite)
        return Sqlite([](SqliteClient& c) { return c.CommitTrans(); }) ? S_OK : E_FAIL;
    return S_OK;
}

HRESULT QXDb::RollbackTrans() {
    if (m_Type == qxDBOledb || m_Type == qxDBSQLServer)
        NoThrow([this] { return RollbackTrans_Inter_Ado(nullptr) ? S_OK : E_FAIL; });
    if (m_Type == qxDBSqlite && m_sqlite)
        return Sqlite([](SqliteClient& c) { return c.RollbackTrans(); }) ? S_OK : E_FAIL;
    return S_OK;
}

HRESULT QXDb::Syntax() {
    return S_OK;
}

HRESULT QXDb::Stop() {
    return S_OK;
}

// ---- Errors

HRESULT QXDb::GetError(LONG* ErrCode, BSTR* ErrDesc) {
    // For Sybase the error comes from SybaseLastMessage, not from this object's m_errorCode and
    // m_errorText.
    if (m_Type == qxDBSybase) {
        const SybaseMessage& last = SybaseLastMessage();
        if (ErrCode) *ErrCode = last.number;
        SetOut(ErrDesc, last.text);
        return S_OK;
    }
    if (ErrCode) *ErrCode = m_errorCode;
    SetOut(ErrDesc, m_errorText.view());
    return S_OK;
}

void QXDb::ShowQueryResult(int failed) {
    // MessageBoxA waits until the user answers, so a silent object must leave before it.
    if (m_Silence) return;
    std::u16string text =
        failed ? u"\u67e5\u8be2\u5931\u8d25\uff01" : u"\u67e5\u8be2\u6210\u529f\u3002";
    text += u"\r\n\r\nType: " + qx::AnsiToWide(std::to_string(m_Type));
    switch (m_Type) {
        case qxDBOledb:
        case qxDBSQLServer:
            // A connection string can carry a password, so it is scrubbed before it reaches the
            // screen. The other cases show server and database names, not m_User or m_Password.
            text += u"\r\nConnectionString: " + ScrubPasswords(m_ConnectionString.view());
            break;
        case qxDBOracle:
            text += u"\r\nDatabase: " + std::u16string(m_Database.view());
            break;
        case qxDBSybase:
            text += u"\r\nServer: " + std::u16string(m_Server.view()) + u"\r\nDatabase: " +
                    std::u16string(m_Database.view());
            break;
        default:
            break;
    }
    // Caption and text are converted to ANSI for MessageBoxA, so characters that code page lacks
    // do not survive.
    const std::string caption = qx::WideToAnsi(u"\u6570\u636e\u5e93\u4fe1\u606f");
    MessageBoxA(nullptr, qx::WideToAnsi(text).c_str(), caption.c_str(),
                failed ? MB_ICONEXCLAMATION : MB_ICONINFORMATION);
}
