/*
 * Serves the object's connect, open, execute, cursor and transaction calls from an Oracle session
 * held through the oraclient layer. An open ensures the connection, logs on when the object's
 * properties call for it, runs the select and copies the current row into the object's field
 * records, which the cursor moves then refill. The session is remembered with the properties it
 * was opened with, so a later logon can tell whether it still fits. A query hangs on its
 * connection and is released before it. Exceptions of the layer end here, as 0 or E_FAIL. A pooled
 * connection is kept apart from this session and given back at the object's end.
 */
#include "backends/oracle/oracle_backend.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string>

#include "backends/oracle/oracle_globals.h"
#include "core/log/db_log.h"
#include "core/module/component_text.h"
#include "core/object/qxdb.h"
#include "core/pool/qxdb_connection.h"
#include "oraclient/error.h"
#include "oraclient/statement.h"
#include "platform/codepage/codepage.h"

namespace {

// Ids passed to ResourceText: the three connect texts go to the host as notifications, the commit
// and rollback texts to the caller's error argument.
constexpr UINT kIdConnectNew = 34529;
constexpr UINT kIdConnectReused = 34530;
constexpr UINT kIdConnectFailed = 34531;
constexpr UINT kIdCommitFailed = 34595;
constexpr UINT kIdRollbackFailed = 34596;
constexpr SHORT kNotifyConnect = 0;
// The transaction calls log on with this fetch count.
constexpr uint16_t kTransactionFetchCount = 100;
constexpr ub4 kVersionBytes = 500;
constexpr ub4 kErrorRecordBytes = 512;

// This text and the two below serve the catch-all handlers of open, execute and connect, where no
// oraclient::error is at hand to give details.
constexpr char16_t kUnrecognized[] = u"unrecognized error occured!\n";
constexpr char16_t kExecuteFailed[] =
    u"\u6267\u884cSQL\u5931\u8d25!\u8bf7\u68c0\u67e5\u8fde\u63a5\u6216\u8bed\u53e5\u662f\u5426"
    u"\u6b63\u786e\uff01\n";
constexpr char16_t kConnectFailed[] = u"Oracle\u6570\u636e\u5e93\u8fde\u63a5\u5931\u8d25\uff01";

// A text property in the ANSI code page, or null for a null string.
struct AnsiText {
    // Null is recorded apart from the bytes because the conversion alone could not tell a null
    // property from an empty one: get() gives nullptr for the first and "" for the second. The
    // pointer lives only as long as this object, so callers keep it in a named local across the
    // logon.
    explicit AnsiText(const qx::Bstr& text) : null(text.is_null()), bytes(text.ToAnsi()) {}
    const char* get() const { return null ? nullptr : bytes.c_str(); }
    bool null;
    std::string bytes;
};

// The fetch count property has 32 bits, the layer takes 16; higher bits are dropped, not clamped.
// 100 stays 100, 65636 also becomes 100, and -1 becomes 65535.
uint16_t LowBits(int32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}

std::u16string Details(const oraclient::error& e) {
    return qx::AnsiToWide(e.details());
}

}  // namespace

OracleBackend::OracleBackend(QXDb& db) : QXDbBackend(db) {}

OracleBackend::~OracleBackend() {
    End();
}

// ---- The session

OracleBackend::SessionKey OracleBackend::ObjectKey() const {
    // The four properties a session depends on. A change to any of them makes the next LogOn
    // replace an open session, even if only the character set differs.
    return {db_.Database(), db_.User(), db_.Password(), db_.Charset()};
}

bool OracleBackend::LogOnRuleApplies() const {
    // Tests for null, not for empty: a user set to "" still counts as given. The character set may
    // be null. When the rule fails, Open and Execute use the connection as it stands.
    return !db_.Database().is_null() && !db_.User().is_null() && !db_.Password().is_null();
}

oraclient::connection& OracleBackend::EnsureConnection(std::optional<uint16_t> fetchCount) {
    // The fetch count matters only when the connection object is made here; an existing one keeps
    // the count it was built with.
    if (!m_oracle)
        m_oracle = fetchCount ? std::make_unique<oraclient::connection>(*fetchCount)
                              : std::make_unique<oraclient::connection>();
    return *m_oracle;
}

void OracleBackend::LogOn(std::optional<uint16_t> fetchCount) {
    SessionKey wanted = ObjectKey();
    // A session opened with other properties ends before the new logon, and its query with it.
    // Without this the early return below would go on serving the old database or user.
    if (m_oracle && m_oracle->is_opened() && !(m_session == wanted)) EndSession();
    oraclient::connection& conn = EnsureConnection(fetchCount);
    if (conn.is_opened()) return;
    const AnsiText service(wanted.database), user(wanted.user), password(wanted.password),
        charset(wanted.charset);
    conn.open(service.get(), user.get(), password.get(), charset.get(), OCI_OBJECT, false);
    // Reached only when open has not thrown, so the key is never set for a logon that failed. The
    // move is harmless to the texts above, which hold their own bytes.
    m_session = std::move(wanted);
}

void OracleBackend::ReleaseQuery() {
    m_query.reset();
}

void OracleBackend::EndSession() {
    // The query goes first because it was made by the connection that the next line destroys.
    ReleaseQuery();
    m_oracle.reset();
    m_session = {};
}

void OracleBackend::Warning(const std::string& text) const {
    TheLog().Write(db_.LogName().c_str(), db_.Silent(), text.c_str(), 0, kLogWarning);
}

// ---- Requests

// A failed connect leaves no error text, as hosts expect of Type 1; the log tells why.
HRESULT OracleBackend::Connect() {
    try {
        LogOn(LowBits(db_.FetchCount()));
        return S_OK;
    } catch (const oraclient::error& e) {
        Warning(e.details());
    } catch (...) {
        db_.SetErrorText(kConnectFailed);
    }
    return E_FAIL;
}

HRESULT OracleBackend::Open(BSTR* errorText) {
    if (Open_Inter_Oracle(db_.EffectiveSql()) == 1) return S_OK;
    SetOut(errorText, db_.ErrorText().view());
    return E_FAIL;
}

// The count query runs as an open of its own and closes again; its failure leaves its text
// in the object's error and a count of 0.
void OracleBackend::OpenCount() {
    // The statement becomes a subselect, so Oracle counts its rows without sending them: "select a
    // from b" turns into "select count(*) as RECORDCOUNT from (select a from b) t".
    const qx::Bstr count(u"select count(*) as RECORDCOUNT from (" +
                         std::u16string(db_.EffectiveSql().view()) + u") t");
    if (Open_Inter_Oracle(count) != 1) {
        db_.SetCountResult(0);
        return;
    }
    double rows = 0;
    if (db_.Fields().size() > 0) {
        qx::Variant value;
        // Going through a double accepts whatever numeric or text form the count arrives in; a
        // value that cannot be converted leaves 0.
        if (VariantChangeType(value.ptr(), &db_.Fields()[0].value, 0, VT_R8) == S_OK)
            rows = value.get().dblVal;
    }
    // The clamp keeps the cast defined: a count of 3000000000 is stored as 2147483647.
    db_.SetCountResult(
        static_cast<int32_t>(std::clamp<double>(std::trunc(rows), INT32_MIN, INT32_MAX)));
    // Frees the query and the one-column record of the count, so that neither is taken for the
    // caller's own result.
    Close_Inter_Oracle();
}

HRESULT OracleBackend::Execute(BSTR sql, BSTR* errorText) {
    return Execute_Inter_Oracle(sql, errorText) == 1 ? S_OK : E_FAIL;
}

HRESULT OracleBackend::Close() {
    Close_Inter_Oracle();
    return S_OK;
}

// The session ends here (Oracle commits what is pending), and at the object's end.
HRESULT OracleBackend::Disconnect() {
    ReleaseQuery();
    // The records go along with the session, but a pooled connection stays with the object until
    // End().
    db_.FreeFields();
    EndSession();
    return S_OK;
}

HRESULT OracleBackend::BeginTrans() {
    qx::Bstr text;
    return BeginTrans_Inter_Oracle(text.Out()) == 1 ? S_OK : E_FAIL;
}

// A failed commit or rollback is no success: E_FAIL, with the reason in the object's error.
HRESULT OracleBackend::CommitTrans() {
    qx::Bstr text;
    return CommitTrans_Inter_Oracle(text.Out()) == 1 ? S_OK : E_FAIL;
}

HRESULT OracleBackend::RollbackTrans() {
    qx::Bstr text;
    return RollbackTrans_Inter_Oracle(text.Out()) == 1 ? S_OK : E_FAIL;
}

void OracleBackend::End() {
    EndSession();
    // Clearing the pointer after the release makes a second End() harmless; the destructor calls
    // it again.
    if (m_pooled != nullptr) {
        m_pooled->Release();
        m_pooled = nullptr;
    }
}

std::u16string OracleBackend::DescribeConnection() const {
    return u"\r\nDatabase: " + std::u16string(db_.Database().view());
}

// ---- Cursor

// A move that fails says why in the object's error.
HRESULT OracleBackend::MoveFirst() {
    if (!m_query) return S_OK;
    try {
        m_query->fetch_first();
        FillQXFields();
        return S_OK;
    } catch (const oraclient::error& e) {
        db_.SetErrorText(Details(e));
    }
    return E_FAIL;
}

// The statement reads forward only: the layer refuses the move, and the records stay.
HRESULT OracleBackend::MoveLast() {
    if (!m_query) return S_OK;
    try {
        m_query->fetch_last();
        FillQXFields();
        return S_OK;
    } catch (const oraclient::error& e) {
        db_.SetErrorText(Details(e));
    }
    return E_FAIL;
}

// The object has copied each value into its previous value: numbers read 0 until the fill
// gives the next row's.
HRESULT OracleBackend::MoveNext() {
    // This runs even without a query, so numeric records read 0 then too, while other types keep
    // their values.
    for (QXField& field : db_.Fields()) {
        if (field.value.vt == VT_I4) field.value.lVal = 0;
        if (field.value.vt == VT_R8) field.value.dblVal = 0.0;
    }
    if (!m_query) return S_OK;
    db_.Trace("MoveNext Begin...");
    try {
        m_query->next();
        FillQXFields();
    } catch (const oraclient::error& e) {
        TheLog().Write(db_.LogName().c_str(), db_.Silent(), "Error - MoveNext", 1, kLogError);
        db_.SetErrorText(Details(e));
        return E_FAIL;
    }
    db_.Trace("MoveNext Finished.");
    return S_OK;
}

// No query counts as the end, so a loop over a closed object or a failed open stops at once.
HRESULT OracleBackend::IsEOF(VARIANT_BOOL* value) {
    *value = !m_query || m_query->eod() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT OracleBackend::GetCount(LONG* count) {
    *count = db_.CountResult();
    return S_OK;
}

// Without a query the out argument stays as the caller left it.
HRESULT OracleBackend::FieldCount(LONG* count) {
    // S_OK alone therefore does not prove that a count was written.
    if (!m_query) return S_OK;
    try {
        *count = static_cast<LONG>(m_query->get_column_count());
        return S_OK;
    } catch (const oraclient::error& e) {
        db_.SetErrorText(Details(e));
    }
    return E_FAIL;
}

// ---- The operations

void OracleBackend::TakeOpenFailure(const std::u16string& text) {
    // Query and records are dropped together, so a failed open shows neither rows nor columns of
    // an earlier one.
    ReleaseQuery();
    db_.FreeFields();
    db_.SetErrorText(text);
}

// The query of an earlier open goes first, so that no failed open leaves it to be walked; a
// failure while filling the records is the open's failure too.
int OracleBackend::Open_Inter_Oracle(const qx::Bstr& sql) {
    db_.Trace("Open_Inter_Oracle ...");
    ReleaseQuery();
    // An empty statement succeeds with no query: IsEOF then answers true, and the field records
    // are left as they were.
    if (sql.is_null() || sql.empty()) return 1;
    try {
        const uint16_t fetchCount = LowBits(db_.FetchCount());
        // Needed for the case where the logon rule does not apply, since the select below
        // dereferences m_oracle either way.
        EnsureConnection(fetchCount);
        if (LogOnRuleApplies()) {
            // The trace names database, user and character set, and leaves the password out.
            db_.Trace(qx::WideToAnsi(
                u"\u6570\u636e\u5e93\uff1a" + std::u16string(db_.Database().view()) +
                u"\t\u7528\u6237\uff1a" + std::u16string(db_.User().view()) +
                u"\t\u5b57\u7b26\u96c6\uff1a" + std::u16string(db_.Charset().view())));
            LogOn(fetchCount);
            db_.Trace("Open Connection ...");
        }
        db_.Trace("select ...");
        const std::string text = sql.ToAnsi();
        m_query.reset(m_oracle->select(text.c_str(), -1));
        db_.Trace("select Finished!");
        FillQXFields();
        return 1;
    } catch (const oraclient::error& e) {
        db_.Trace(e.details());
        TakeOpenFailure(Details(e));
    } catch (...) {
        db_.Trace("unrecognized error occured!\n");
        TakeOpenFailure(kUnrecognized);
    }
    return 0;
}

int OracleBackend::Execute_Inter_Oracle(BSTR sql, BSTR* errorText) {
    // An empty statement is a success that neither logs on nor touches the error argument.
    if (sql == nullptr || SysStringLen(sql) == 0) return 1;
    try {
        // No fetch count is passed, as no rows are read here; a connection first made by this call
        // keeps the layer's default for later opens too.
        EnsureConnection(std::nullopt);
        if (LogOnRuleApplies()) LogOn(std::nullopt);
        const std::string text = qx::Bstr(std::u16string_view(sql, SysStringLen(sql))).ToAnsi();
        // The deleter hands the statement back to the layer on both ways out, also when execute
        // throws. An open query is left alone unless the logon above had to replace the session.
        std::unique_ptr<oraclient::statement, void (*)(oraclient::statement*)> statement(
            m_oracle->prepare(text.c_str(), -1), oraclient::statement::release);
        // Not committed here: CommitTrans commits it.
        statement->execute(OCI_DEFAULT);
        return 1;
    } catch (const oraclient::error& e) {
        const std::u16string details = Details(e);
        // Unlike a failed open, a failed statement also records Oracle's error number, and the
        // caller gets the same details as the object.
        db_.SetError(e.get_ora_code(), details);
        SetOut(errorText, details);
    } catch (...) {
        db_.SetErrorText(kExecuteFailed);
        SetOut(errorText, kExecuteFailed);
    }
    return 0;
}

int OracleBackend::Close_Inter_Oracle() {
    ReleaseQuery();
    db_.FreeFields();
    return 1;
}

int OracleBackend::BeginTrans_Inter_Oracle(BSTR* errorText) {
    // Oracle starts a transaction by itself with the first changing statement, so there is nothing
    // to send; the call only clears the caller's error text.
    SetOut(errorText, u"");
    return 1;
}

// The transaction calls work on the session as it is (the one that holds the pending
// changes), logging on only when the object has no connection yet.
oraclient::connection& OracleBackend::TransactionConnection() {
    // An existing connection is used even if the properties have changed since: going through
    // LogOn could end the session and so commit the changes that a rollback is meant to undo.
    if (!m_oracle) {
        SessionKey wanted = ObjectKey();
        const AnsiText service(wanted.database), user(wanted.user), password(wanted.password),
            charset(wanted.charset);
        m_oracle = std::make_unique<oraclient::connection>(
            service.get(), user.get(), password.get(), charset.get(), kTransactionFetchCount,
            OCI_OBJECT, false);
        // Stored so that a following LogOn with the same properties keeps this session instead of
        // opening another.
        m_session = std::move(wanted);
    }
    return *m_oracle;
}

int OracleBackend::EndTransaction(bool commit, BSTR* errorText) {
    try {
        oraclient::connection& conn = TransactionConnection();
        if (commit)
            conn.commit();
        else
            conn.rollback();
        return 1;
    } catch (const oraclient::error& e) {
        db_.SetErrorText(Details(e));
    } catch (...) {
        db_.SetErrorText(u"unrecognized_error_occured!\n");
    }
    // Only the failure paths get here. The caller's argument receives the general text for the
    // operation, while the object's error keeps the specific reason.
    SetOut(errorText, ResourceText(commit ? kIdCommitFailed : kIdRollbackFailed));
    return 0;
}

int OracleBackend::CommitTrans_Inter_Oracle(BSTR* errorText) {
    return EndTransaction(true, errorText);
}

int OracleBackend::RollbackTrans_Inter_Oracle(BSTR* errorText) {
    return EndTransaction(false, errorText);
}

int OracleBackend::TestConnectionOfOracle() {
    // The local shared pointer keeps the handle set alive for the whole server call.
    const std::shared_ptr<OciHandleSet> shared = SharedOciHandles();
    if (shared == nullptr || shared->server == nullptr) {
        Warning("exception throw in TestConnectionOfOracle!");
        return 0;
    }
    std::array<OraText, kVersionBytes> version{};
    const sword result =
        shared->api().OCIServerVersion(shared->server, shared->error, version.data(), kVersionBytes,
                                       static_cast<ub1>(OCI_HTYPE_SERVER));
    Warning(std::string("Test Connection Of Oracle...") +
            (CheckErr_Oracle(result) == 1 ? "valid!" : "invalid!"));
    // 1 says that the check was made, not that the server answered well; that verdict is in the
    // log line above.
    return 1;
}

// Sorts an OCI status into 1, go on, or 0, failed. Success with info and no data are logged but
// count as 1; only OCI_ERROR also sets the object's error.
int OracleBackend::CheckErr_Oracle(sword status) {
    switch (status) {
        case OCI_SUCCESS:
            return 1;
        case OCI_SUCCESS_WITH_INFO:
            Warning("Error - OCI_SUCCESS_WITH_INFO");
            return 1;
        case OCI_NO_DATA:
            Warning("Error - OCI_NODATA");
            // No data is an ordinary end of rows, so it is kept as a flag rather than reported as
            // a failure.
            m_noData = true;
            return 1;
        case OCI_NEED_DATA:
            Warning("Error - OCI_NEED_DATA");
            return 0;
        case OCI_INVALID_HANDLE:
            Warning("Error - OCI_INVALID_HANDLE");
            return 0;
        case OCI_STILL_EXECUTING:
            Warning("Error - OCI_STILL_EXECUTE");
            return 0;
        case OCI_CONTINUE:
            Warning("Error - OCI_CONTINUE");
            return 0;
        case OCI_ERROR: {
            std::array<OraText, kErrorRecordBytes> text{};
            sb4 code = 0;
            const std::shared_ptr<OciHandleSet> shared = SharedOciHandles();
            // Without shared handles there is no record to ask for: the code stays 0 and the text
            // empty, and the log gets the fixed wording instead.
            if (shared != nullptr && shared->error != nullptr)
                shared->api().OCIErrorGet(shared->error, 1, nullptr, &code, text.data(),
                                          kErrorRecordBytes, OCI_HTYPE_ERROR);
            // Ends the text inside the buffer even if the record filled all 512 bytes, since the
            // string below is read up to a zero.
            text.back() = 0;
            const std::string record = reinterpret_cast<const char*>(text.data());
            Warning(record.empty() ? "Error - OCI_ERROR" : record);
            db_.SetError(code, qx::AnsiToWide(record));
            return 0;
        }
        default:
            return 0;
    }
}

int OracleBackend::Connect_Inter_Oracle(BSTR* errorText) {
    // One pooled connection is held at a time; a repeated call keeps it and sends the host no
    // second notification.
    if (m_pooled != nullptr) return 1;
    int isNew = 0;
    QXDbConnection* connection = db_.GetConnPool().Pick(
        qxDBOracle, db_.Server().get(), db_.Database().get(), db_.ConnectionString().get(), nullptr,
        db_.User().get(), db_.Password().get(), &isNew, errorText);
    if (connection == nullptr) {
        db_.NotifyHost(kNotifyConnect, ResourceText(kIdConnectFailed));
        return 0;
    }
    // Held from here until End() calls Release() on it.
    m_pooled = connection;
    db_.NotifyHost(kNotifyConnect, ResourceText(isNew ? kIdConnectNew : kIdConnectReused));
    return 1;
}
