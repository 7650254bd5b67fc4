/*
 * Carries ADO's connection out over ODBC. ConnectionObject is the COM side: it checks arguments
 * and passes the work to ConnectionState, which holds the ODBC handles, the transaction level and
 * the error list. A command goes through CommandTextFor to become SQL, through Run into a Rowset,
 * and from there into a Recordset that is given the same state. Open must succeed before commands,
 * schema queries or transactions. Refuse reports a call that is not allowed and leaves the error
 * list alone, while Report also replaces the list with the records of the failure.
 */
#include "platform/ado/ado_connection_object.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/ado/ado_error_info.h"
#include "platform/ado/ado_errors_object.h"
#include "platform/ado/ado_recordset_object.h"
#include "platform/ado/ado_texts.h"

namespace qx::ado {

namespace {

// Identifies the layer's own connection objects; never answered by anyone else.
constexpr IID kIidConnectionObject = qx::GuidLiteral("{6A1F0C52-3B7E-4D1A-9C35-1E0A7B2D4F61}");

// Folds only A to Z, by adding 32 (A is 65, a is 97); other characters must match exactly. The
// result does not depend on the locale.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    // The lengths are compared first, so the loop can index both texts with one counter.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Returns a view into the same characters, so it lives no longer than the text it came from. A
// text of blanks only becomes empty.
std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t'))
        s.remove_suffix(1);
    return s;
}

// begin and end are offsets into the whole text, so that an item can be cut out of it. key and
// value are views and need that text to stay alive.
struct Item {
    size_t begin, end;  // the item's span, without its ";"
    std::u16string_view key, value;
};

// "key=value" items split at ";" outside {…} and quotes, as ODBC and OLE DB write them.
std::vector<Item> SplitItems(std::u16string_view text) {
    std::vector<Item> items;
    size_t begin = 0;
    char16_t closer = 0;
    // Runs one step past the end and takes a ";" there, so the last item is closed like the
    // others.
    for (size_t i = 0; i <= text.size(); ++i) {
        const char16_t c = i < text.size() ? text[i] : u';';
        // Inside braces or quotes only the closing character counts. For A={x;y};B=1 the inner ";"
        // is skipped, giving A with {x;y} at 0 to 7 and B with 1 at 8 to 11. A value still
        // unclosed at the end of the text falls through and is ended there.
        if (closer != 0) {
            if (c == closer && i < text.size()) closer = 0;
            if (i < text.size()) continue;
        }
        if (c == u'{') closer = u'}';
        // A quote opens a quoted value only directly after "=", blanks aside. The apostrophe in
        // Name=it's is an ordinary character and does not hide the next ";".
        if ((c == u'"' || c == u'\'') && Trim(text.substr(begin, i - begin)).ends_with(u'='))
            closer = c;
        if (c != u';') continue;
        const std::u16string_view raw = text.substr(begin, i - begin);
        // Split at the first "=", so a value may contain more of them. An item without one becomes
        // a key with an empty value.
        const size_t eq = raw.find(u'=');
        Item item{
            begin, i, Trim(raw.substr(0, eq)),
            eq == std::u16string_view::npos ? std::u16string_view() : Trim(raw.substr(eq + 1))};
        // The empty pieces made by ";;" or a trailing ";" are left out.
        if (!Trim(raw).empty()) items.push_back(item);
        begin = i + 1;
    }
    return items;
}

bool IsOdbcProvider(std::u16string_view name) {
    // Accepts the bare name or one with something after the dot, such as MSDASQL.1. The dot alone
    // is not enough, hence the size above 8.
    return EqualsIgnoringCase(name, u"MSDASQL") ||
           (name.size() > 8 && EqualsIgnoringCase(name.substr(0, 8), u"MSDASQL."));
}

// The ODBC connection string: the text without its "Provider=" item, or a refusal when the
// item names a provider other than the one for ODBC drivers.
HRESULT OdbcConnectionString(std::u16string_view text, std::u16string* odbc) {
    odbc->assign(text);
    for (const Item& item : SplitItems(text)) {
        if (!EqualsIgnoringCase(item.key, u"Provider")) continue;
        if (!IsOdbcProvider(item.value))
            return ConnectionState::Refuse(adErrProviderNotFound, text::kProviderNotFound);
        // The ";" after the item goes with it: in Provider=MSDASQL;DSN=x the item spans 0 to 16,
        // 17 characters are erased and DSN=x remains. The offsets belong to the text as given, so
        // they fit the copy only until this first erase, after which the function returns.
        const size_t end = item.end < text.size() ? item.end + 1 : item.end;
        odbc->erase(item.begin, end - item.begin);
        return S_OK;
    }
    return S_OK;
}

// Tells a table name from a command when the caller gave no type. A blank is not in the set, so
// SELECT 1 counts as a command while dbo.Orders counts as a name. Characters above 0x7F are
// accepted as letters of a name.
bool IsIdentifierText(std::u16string_view s) {
    if (s.empty()) return false;
    for (char16_t c : s)
        if (!(std::iswalnum(c) || c == u'_' || c == u'.' || c == u'$' || c == u'"' || c == u'[' ||
              c == u']' || c == u'`' || c > 0x7F))
            return false;
    return true;
}

// One identifier in double quotes, each double quote inside doubled.
std::u16string QuotedIdentifier(std::u16string_view name) {
    std::u16string out = u"\"";
    for (char16_t c : name) {
        if (c == u'"') out += u'"';
        out += c;
    }
    return out + u"\"";
}

// The parts of a dotted table name ("schema.table"), each bare or in quotes ("...", [...] or
// `...`, a closing quote doubled inside); false when the name does not split so.
bool SplitTableName(std::u16string_view name, std::vector<std::u16string>* parts) {
    // Each pass reads one part and the dot after it. For [a]]b].c the doubled bracket stands for
    // one, so the parts are a]b and c. On false, parts may already hold some entries, and the
    // caller must ignore them.
    size_t i = 0;
    for (;;) {
        std::u16string part;
        if (i < name.size() && (name[i] == u'"' || name[i] == u'[' || name[i] == u'`')) {
            const char16_t close = name[i] == u'[' ? u']' : name[i];
            bool closed = false;
            for (++i; i < name.size(); ++i) {
                if (name[i] == close) {
                    if (i + 1 < name.size() && name[i + 1] == close) {
                        part += close;
                        ++i;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                part += name[i];
            }
            if (!closed) return false;
        } else {
            // A bare part runs to the next dot or the end. An empty part, as in a..b or an empty
            // name, and a quote character inside a part both make the split fail.
            const size_t dot = std::min(name.find(u'.', i), name.size());
            part = name.substr(i, dot - i);
            if (part.empty() || part.find_first_of(u"\"[]`") != std::u16string::npos) return false;
            i = dot;
        }
        parts->push_back(std::move(part));
        if (i == name.size()) return true;
        // After a part only a dot may follow, and the dot may not end the name. The increment
        // steps over it to the next part.
        if (name[i] != u'.' || ++i == name.size()) return false;
    }
}

// A table name as SQL that names it and nothing else: each part of a dotted name as a quoted
// identifier, and a name that is no dotted name as one identifier, whatever it holds.
std::u16string QuotedName(std::u16string_view name) {
    std::vector<std::u16string> parts;
    // dbo.Orders comes out as "dbo"."Orders", while a..b does not split and becomes the single
    // identifier "a..b".
    if (!SplitTableName(name, &parts)) return QuotedIdentifier(name);
    std::u16string out;
    for (const std::u16string& part : parts)
        out += (out.empty() ? u"" : u".") + QuotedIdentifier(part);
    return out;
}

}  // namespace

// ---- ConnectionState ----------------------------------------------------------------------

ConnectionState::~ConnectionState() {
    // Unlike Close, this does not refuse when a transaction is open; the work is rolled back.
    Disconnect();
}

HRESULT ConnectionState::Refuse(HRESULT hr, std::u16string_view text) {
    // Touches no member, so CommandTextFor and the property setters can use it without a state at
    // hand.
    return Fail(hr, text);
}

HRESULT ConnectionState::Report(HRESULT hr, ErrorList list) {
    // The last record's text becomes the COM error text. It is copied first because the list is
    // moved away on the next line. The list object itself stays and only its content changes,
    // since get_Errors passes on the pointer to it.
    const std::u16string last = list.empty() ? std::u16string() : list.back().description;
    *errors = std::move(list);
    return Fail(hr, last);
}

HRESULT ConnectionState::Open(std::u16string_view text, std::u16string_view user,
                              std::u16string_view password) {
    // Checked before the list is cleared, so a refused second Open leaves the earlier errors
    // readable.
    if (open_) return Refuse(adErrObjectOpen, text::kObjectOpen);
    errors->clear();
    std::u16string odbc;
    if (HRESULT hr = OdbcConnectionString(text, &odbc); FAILED(hr)) return hr;
    if (!user.empty()) odbc += u";UID=" + std::u16string(user);
    if (!password.empty()) odbc += u";PWD=" + std::u16string(password);

    // The handles are made from the outside in: environment, connection, then statements. Without
    // an environment there is no handle to ask for diagnostics, so that record is written by hand.
    env_ = AllocateHandle(SQL_HANDLE_ENV, nullptr);
    if (!env_)
        return Report(E_FAIL, {ErrorRecord{E_FAIL, 0, u"No ODBC environment.", {}, u"ODBC"}});
    // ODBC wants the version declared before a connection handle can be allocated on the
    // environment.
    SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    dbc_ = AllocateHandle(SQL_HANDLE_DBC, &env_);
    if (!dbc_) {
        // The records are read before the reset, because they belong to the handle and go with it.
        ErrorList list = Diagnostics(env_, E_FAIL);
        env_.Reset();
        return Report(E_FAIL, std::move(list));
    }
    // The login timeout only has an effect when it is set before the connection is made.
    SQLSetConnectAttr(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connectionTimeout)), 0);
    std::string driverText = ToDriverText(odbc);
    const SQLRETURN rc = SQLDriverConnect(dbc_.get(), nullptr, SqlText(driverText),
                                          static_cast<SQLSMALLINT>(driverText.size()), nullptr, 0,
                                          nullptr, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) {
        // Again the diagnostics come first, then the connection handle, then its environment. A
        // failed Open so leaves no handles behind, and Open can be called again.
        ErrorList list = Diagnostics(dbc_, E_FAIL);
        dbc_.Reset();
        env_.Reset();
        return Report(E_FAIL, std::move(list));
    }
    // A driver that does not answer counts as one without any SQLGetData extensions. The answer
    // fixes the fetch mode for all later reads on this connection.
    SQLUINTEGER getData = 0;
    if (!Succeeded(
            SQLGetInfo(dbc_.get(), SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr)))
        getData = 0;
    fetchMode_ = FetchModeOf(getData);
    open_ = true;
    // Keeps the text as the caller gave it, with its provider item. A user or password passed as a
    // separate argument is not added to it.
    connectionString.assign(text);
    return S_OK;
}

// May be called in any state: when the connection is not open it only resets the handles. The
// connection handle must go before the environment it was allocated on.
void ConnectionState::Disconnect() {
    if (open_) {
        // Releasing a connection inside a transaction gives the work up, as a closed
        // session does.
        if (transactionLevel_ > 0) SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
        SQLDisconnect(dbc_.get());
    }
    open_ = false;
    transactionLevel_ = 0;
    dbc_.Reset();
    env_.Reset();
}

HRESULT ConnectionState::Close() {
    if (!open_) return Refuse(adErrObjectClosed, text::kObjectClosed);
    // The caller must commit or roll back first; Close does not decide for it.
    if (transactionLevel_ > 0) return Refuse(adErrInTransaction, text::kInTransaction);
    Disconnect();
    return S_OK;
}

HRESULT ConnectionState::NewStatement(OdbcHandle* statement) {
    *statement = AllocateHandle(SQL_HANDLE_STMT, &dbc_);
    if (!*statement) return Report(E_FAIL, Diagnostics(dbc_, E_FAIL));
    // Set on each new statement, so a changed CommandTimeout counts from the next command on. ODBC
    // takes 0 as no limit.
    SQLSetStmtAttr(statement->get(), SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(commandTimeout)), 0);
    return S_OK;
}

HRESULT ConnectionState::Run(std::u16string sql, Rowset* rows, bool* hasRows, SQLLEN* affected) {
    *hasRows = false;
    *affected = -1;
    if (!open_) return Refuse(adErrInvalidConnection, text::kInvalidConnection);
    errors->clear();
    OdbcHandle st;
    if (HRESULT hr = NewStatement(&st); FAILED(hr)) return hr;
    std::string driverText = ToDriverText(sql);
    const SQLRETURN rc =
        SQLExecDirect(st.get(), SqlText(driverText), static_cast<SQLINTEGER>(driverText.size()));
    // SQL_NO_DATA is no failure: ODBC gives it for an update or delete that touched no row. It
    // skips the result steps below, so hasRows stays false.
    if (!Succeeded(rc) && rc != SQL_NO_DATA) {
        ErrorList list = Diagnostics(st, DB_E_ERRORSINCOMMAND);
        // SQLSTATE class 23 means a violated constraint. If the last record has 23000, for
        // example, the call returns DB_E_INTEGRITYVIOLATION, and every record gets that same
        // number so that list and result agree.
        const bool integrity = !list.empty() && list.back().sqlState.starts_with(u"23");
        const HRESULT hr = integrity ? DB_E_INTEGRITYVIOLATION : DB_E_ERRORSINCOMMAND;
        for (ErrorRecord& e : list)
            e.number = hr;
        return Report(hr, std::move(list));
    }
    // A count the driver cannot give leaves affected at -1.
    SQLLEN count = -1;
    if (rc != SQL_NO_DATA && Succeeded(SQLRowCount(st.get(), &count))) *affected = count;
    SQLSMALLINT columns = 0;
    // A result with at least one column is what marks a query; an update reports 0 columns.
    if (rc != SQL_NO_DATA && Succeeded(SQLNumResultCols(st.get(), &columns)) && columns > 0) {
        ErrorList list;
        // The statement handle ends with this method, so whatever a Recordset is to show must be
        // in rows by then.
        if (HRESULT hr = FetchAll(st, fetchMode_, rows, &list); FAILED(hr))
            return Report(hr, std::move(list));
        *hasRows = true;
    }
    return S_OK;
}

HRESULT ConnectionState::Tables(Rowset* rows) {
    if (!open_) return Refuse(adErrObjectClosed, text::kObjectClosed);
    errors->clear();
    OdbcHandle st;
    if (HRESULT hr = NewStatement(&st); FAILED(hr)) return hr;
    // Null arguments set no filter, so the driver lists what it has across catalogs, schemas and
    // table types.
    if (!Succeeded(SQLTables(st.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)))
        return Report(E_FAIL, Diagnostics(st, E_FAIL));
    ErrorList list;
    if (HRESULT hr = FetchAll(st, fetchMode_, rows, &list); FAILED(hr))
        return Report(hr, std::move(list));
    // The columns under the names of ADO's TABLES schema rowset.
    for (Column& c : rows->columns) {
        if (EqualsIgnoringCase(c.name, u"TABLE_CAT"))
            c.name = u"TABLE_CATALOG";
        else if (EqualsIgnoringCase(c.name, u"TABLE_SCHEM"))
            c.name = u"TABLE_SCHEMA";
        else if (EqualsIgnoringCase(c.name, u"REMARKS"))
            c.name = u"DESCRIPTION";
    }
    return S_OK;
}

// The level is only ever 0 or 1, as a second call before the end of the first transaction is
// reported as an error.
HRESULT ConnectionState::BeginTrans(LONG* level) {
    if (!open_) return Refuse(adErrObjectClosed, text::kObjectClosed);
    errors->clear();
    // ODBC has no nested transactions.
    if (transactionLevel_ > 0)
        return Report(XACT_E_XTIONEXISTS,
                      {ErrorRecord{XACT_E_XTIONEXISTS, 0, text::kTransactionExists, {}, u"ODBC"}});
    // ODBC has no call to begin a transaction: with autocommit off, the next statement starts one.
    const SQLRETURN rc = SQLSetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    if (!Succeeded(rc)) return Report(E_FAIL, Diagnostics(dbc_, E_FAIL));
    transactionLevel_ = 1;
    // The level is optional, and it is written only on success.
    if (level != nullptr) *level = transactionLevel_;
    return S_OK;
}

HRESULT ConnectionState::EndTrans(bool commit) {
    if (!open_) return Refuse(adErrObjectClosed, text::kObjectClosed);
    errors->clear();
    if (transactionLevel_ == 0)
        return Report(XACT_E_NOTRANSACTION,
                      {ErrorRecord{XACT_E_NOTRANSACTION, 0, text::kNoTransaction, {}, u"ODBC"}});
    // On failure the level stays 1 and autocommit stays off, so the caller can still try to commit
    // or roll back.
    if (!Succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), commit ? SQL_COMMIT : SQL_ROLLBACK)))
        return Report(E_FAIL, Diagnostics(dbc_, E_FAIL));
    transactionLevel_ = 0;
    // Must follow SQLEndTran: switching autocommit on commits a transaction that is still open,
    // which would undo the sense of a rollback.
    SQLSetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    return S_OK;
}

HRESULT CommandTextFor(std::u16string_view source, LONG options, std::u16string* sql) {
    // adCmdUnspecified is -1, with all bits set, so it has to be tested before the flags are
    // masked off. adCmdText with adExecuteNoRecords comes out as plain adCmdText.
    LONG type = options == adCmdUnspecified
                    ? adCmdUnknown
                    : options & ~(adAsyncExecute | adAsyncFetch | adAsyncFetchNonBlocking |
                                  adExecuteNoRecords);
    // The type is 0 when the caller passed flags alone. In that case too the text itself decides
    // between table and command.
    if (type == adCmdUnknown || type == 0)
        type = IsIdentifierText(Trim(source)) ? adCmdTable : adCmdText;
    switch (type) {
        case adCmdText:
            sql->assign(source);
            return S_OK;
        case adCmdTable:
        case adCmdTableDirect:
            *sql = u"SELECT * FROM " + QuotedName(Trim(source));
            return S_OK;
        // The text goes unquoted into ODBC's call escape, so it may carry arguments: p(1) becomes
        // {call p(1)}.
        case adCmdStoredProc:
            *sql = u"{call " + std::u16string(Trim(source)) + u"}";
            return S_OK;
        default:
            return ConnectionState::Refuse(adErrInvalidArgument, text::kInvalidArgument);
    }
}

// Finds out whether an interface belongs to this layer by asking for the private interface id.
// Null is returned for a null argument and for a connection of another kind.
ConnectionObject* AsConnectionObject(IUnknown* unknown) {
    if (unknown == nullptr) return nullptr;
    void* found = nullptr;
    if (FAILED(unknown->QueryInterface(kIidConnectionObject, &found)) || found == nullptr)
        return nullptr;
    // The pointer must come back through _Connection, the type InternalQueryInterface stored it
    // as. A direct cast from void to ConnectionObject could give a wrong address.
    auto* object = static_cast<ConnectionObject*>(static_cast<_Connection*>(found));
    object->Release();  // the caller holds its own reference through `unknown`
    return object;
}

// ---- ConnectionObject ---------------------------------------------------------------------

HRESULT ConnectionObject::InternalQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IDispatch || iid == IID__Connection || iid == kIidConnectionObject) {
        *object = static_cast<_Connection*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP ConnectionObject::get_Properties(Properties** properties) {
    // Properties are not offered. The out pointer is still set to null, so the caller has nothing
    // to release.
    if (properties != nullptr) *properties = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP ConnectionObject::get_ConnectionString(BSTR* text) {
    // The text is copied with its length, so a null character inside it does not cut it short. The
    // caller owns the copy.
    if (text == nullptr) return E_POINTER;
    *text = SysAllocStringLen(state_->connectionString.data(),
                              static_cast<UINT>(state_->connectionString.size()));
    return S_OK;
}

STDMETHODIMP ConnectionObject::put_ConnectionString(BSTR text) {
    if (state_->IsOpen()) return ConnectionState::Refuse(adErrObjectOpen, text::kObjectOpen);
    // A null BSTR is the COM form of an empty string, and SysStringLen gives 0 for it.
    state_->connectionString.assign(text ? text : u"", SysStringLen(text));
    return S_OK;
}

STDMETHODIMP ConnectionObject::get_CommandTimeout(LONG* seconds) {
    if (seconds == nullptr) return E_POINTER;
    *seconds = state_->commandTimeout;
    return S_OK;
}

STDMETHODIMP ConnectionObject::put_CommandTimeout(LONG seconds) {
    // NewStatement casts the value to an unsigned type, where a negative one would turn into an
    // enormous timeout.
    if (seconds < 0) return ConnectionState::Refuse(adErrInvalidArgument, text::kInvalidArgument);
    state_->commandTimeout = seconds;
    return S_OK;
}

STDMETHODIMP ConnectionObject::get_ConnectionTimeout(LONG* seconds) {
    if (seconds == nullptr) return E_POINTER;
    *seconds = state_->connectionTimeout;
    return S_OK;
}

STDMETHODIMP ConnectionObject::put_ConnectionTimeout(LONG seconds) {
    // The value is used only while connecting, so it is refused once the connection is open.
    if (state_->IsOpen()) return ConnectionState::Refuse(adErrObjectOpen, text::kObjectOpen);
    if (seconds < 0) return ConnectionState::Refuse(adErrInvalidArgument, text::kInvalidArgument);
    state_->connectionTimeout = seconds;
    return S_OK;
}

// A fixed answer that does not depend on the driver or on an open connection.
STDMETHODIMP ConnectionObject::get_Version(BSTR* version) {
    if (version == nullptr) return E_POINTER;
    *version = SysAllocString(u"2.8");
    return S_OK;
}

STDMETHODIMP ConnectionObject::Close() {
    return state_->Close();
}

STDMETHODIMP ConnectionObject::Execute(BSTR commandText, VARIANT* recordsAffected, LONG options,
                                       _Recordset** recordset) {
    // Cleared before the first check, so the caller finds null after any failure.
    if (recordset != nullptr) *recordset = nullptr;
    if (!state_->IsOpen()) return ConnectionState::Refuse(adErrObjectClosed, text::kObjectClosed);
    std::u16string sql;
    const std::u16string_view source(commandText ? commandText : u"", SysStringLen(commandText));
    if (HRESULT hr = CommandTextFor(source, options, &sql); FAILED(hr)) return hr;
    // Shared, because the Recordset made below takes the rows over and outlives this call.
    auto rows = std::make_shared<Rowset>();
    bool hasRows = false;
    SQLLEN affected = -1;
    if (HRESULT hr = state_->Run(std::move(sql), rows.get(), &hasRows, &affected); FAILED(hr))
        return hr;
    if (recordsAffected != nullptr) {
        // Frees what the variant held, so the caller must pass an initialised one. The count is -1
        // when the driver gave none.
        VariantClear(recordsAffected);
        recordsAffected->vt = VT_I4;
        recordsAffected->lVal = static_cast<LONG>(affected);
    }
    // The -1 of adCmdUnspecified would match every flag, so it is excluded before the test for
    // adExecuteNoRecords. The command has already run at this point; only its rows are dropped.
    if (recordset == nullptr || (options != adCmdUnspecified && (options & adExecuteNoRecords)))
        return S_OK;
    // A command without rows still gives a Recordset, closed.
    ComPtr<_Recordset> made = hasRows
                                  ? RecordsetObject::OpenOn(ComPtr<_Connection>(this), state_,
                                                            std::move(rows), std::u16string(source))
                                  : RecordsetObject::Closed();
    *recordset = made.Detach();
    return S_OK;
}

STDMETHODIMP ConnectionObject::BeginTrans(LONG* transactionLevel) {
    // The level may be null here, as ConnectionState checks it.
    return state_->BeginTrans(transactionLevel);
}

STDMETHODIMP ConnectionObject::CommitTrans() {
    return state_->EndTrans(true);
}

STDMETHODIMP ConnectionObject::RollbackTrans() {
    return state_->EndTrans(false);
}

STDMETHODIMP ConnectionObject::Open(BSTR connectionString, BSTR userId, BSTR password, LONG) {
    // An empty argument falls back to the ConnectionString property. A copy is needed, since
    // ConnectionState::Open takes a view and at its end assigns that view to the very same
    // property. The options are ignored, and the call returns only when the attempt is over.
    const std::u16string text =
        SysStringLen(connectionString) > 0
            ? std::u16string(connectionString, SysStringLen(connectionString))
            : state_->connectionString;
    return state_->Open(text, std::u16string_view(userId ? userId : u"", SysStringLen(userId)),
                        std::u16string_view(password ? password : u"", SysStringLen(password)));
}

STDMETHODIMP ConnectionObject::get_Errors(Errors** errors) {
    if (errors == nullptr) return E_POINTER;
    *errors = MakeErrorsCollection(state_->errors).Detach();
    return S_OK;
}

STDMETHODIMP ConnectionObject::get_DefaultDatabase(BSTR* name) {
    // Sets the pointer to null, so that a caller who ignores the result does not free a stray
    // BSTR.
    if (name != nullptr) *name = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP ConnectionObject::put_DefaultDatabase(BSTR) {
    return E_NOTIMPL;
}
STDMETHODIMP ConnectionObject::get_IsolationLevel(IsolationLevelEnum*) {
    return E_NOTIMPL;
}
STDMETHODIMP ConnectionObject::put_IsolationLevel(IsolationLevelEnum) {
    return E_NOTIMPL;
}
STDMETHODIMP ConnectionObject::get_Attributes(LONG*) {
    return E_NOTIMPL;
}
STDMETHODIMP ConnectionObject::put_Attributes(LONG) {
    return E_NOTIMPL;
}

STDMETHODIMP ConnectionObject::get_CursorLocation(CursorLocationEnum* location) {
    if (location == nullptr) return E_POINTER;
    *location = state_->cursorLocation;
    return S_OK;
}

STDMETHODIMP ConnectionObject::put_CursorLocation(CursorLocationEnum location) {
    // Any other value is refused and the stored one stays. The setting can be changed whether or
    // not the connection is open.
    if (location != adUseServer && location != adUseClient && location != adUseNone)
        return ConnectionState::Refuse(adErrInvalidArgument, text::kInvalidArgument);
    state_->cursorLocation = location;
    return S_OK;
}

STDMETHODIMP ConnectionObject::get_Mode(ConnectModeEnum*) {
    return E_NOTIMPL;
}
STDMETHODIMP ConnectionObject::put_Mode(ConnectModeEnum) {
    return E_NOTIMPL;
}

STDMETHODIMP ConnectionObject::get_Provider(BSTR* provider) {
    // Always the ODBC provider's name, whatever the connection string says.
    if (provider == nullptr) return E_POINTER;
    *provider = SysAllocString(u"MSDASQL");
    return S_OK;
}

STDMETHODIMP ConnectionObject::put_Provider(BSTR provider) {
    if (state_->IsOpen()) return ConnectionState::Refuse(adErrObjectOpen, text::kObjectOpen);
    // Only checks the name and stores nothing, since one provider is possible. Null or an empty
    // text is refused like any foreign name.
    if (!IsOdbcProvider(std::u16string_view(provider ? provider : u"", SysStringLen(provider))))
        return ConnectionState::Refuse(adErrProviderNotFound, text::kProviderNotFound);
    return S_OK;
}

STDMETHODIMP ConnectionObject::get_State(LONG* state) {
    if (state == nullptr) return E_POINTER;
    *state = state_->IsOpen() ? adStateOpen : adStateClosed;
    return S_OK;
}

STDMETHODIMP ConnectionObject::OpenSchema(SchemaEnum schema, VARIANT restrictions, VARIANT,
                                          _Recordset** recordset) {
    if (recordset == nullptr) return E_POINTER;
    *recordset = nullptr;
    if (!state_->IsOpen()) return ConnectionState::Refuse(adErrObjectClosed, text::kObjectClosed);
    // An omitted optional argument arrives as VT_ERROR, so it counts as unrestricted along with
    // empty and null.
    const bool unrestricted =
        restrictions.vt == VT_EMPTY || restrictions.vt == VT_ERROR || restrictions.vt == VT_NULL;
    // Only the plain list of tables is offered. Restrictions are refused rather than ignored, as
    // the caller would otherwise take the full list for a filtered one.
    if (schema != adSchemaTables || !unrestricted)
        return ConnectionState::Refuse(adErrFeatureNotAvailable, text::kFeatureNotAvailable);
    auto rows = std::make_shared<Rowset>();
    // On failure the recordset pointer is still null from above, and the error list has been
    // filled by Tables.
    if (HRESULT hr = state_->Tables(rows.get()); FAILED(hr)) return hr;
    *recordset =
        RecordsetObject::OpenOn(ComPtr<_Connection>(this), state_, std::move(rows), u"").Detach();
    return S_OK;
}

STDMETHODIMP ConnectionObject::Cancel() {
    return E_NOTIMPL;
}

}  // namespace qx::ado
