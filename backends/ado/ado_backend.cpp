/*
 * Runs a database object's queries, cursor moves, value reads, statements and transactions through
 * ADO. Connect_Inter_Ado picks a connection from the pool once, and the operations that need one
 * call it first. A successful open leaves the recordset, its Field objects and, where the
 * recordset offers one, a direct row reader; GetValues_Inter_Ado then copies the current row into
 * the field records in db_, which that open has built. A recordset supplied by the caller takes
 * the place of the SQL and needs no connection. An ADO failure ends as error text in db_ and a 0
 * or a failed HRESULT for the caller.
 */
#include "backends/ado/ado_backend.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "backends/ado/ado_pooled_client.h"
#include "core/log/db_log.h"
#include "core/log/password_scrubber.h"
#include "core/module/component_text.h"
#include "core/module/text_format.h"
#include "core/object/no_throw.h"
#include "core/object/qxdb.h"
#include "core/sql/string_utils_wide.h"
#include "platform/codepage/codepage.h"
#include "platform/variant/safearray.h"

namespace {

constexpr UINT kIdConnectNew = 34484;
constexpr UINT kIdConnectReused = 34485;
constexpr UINT kIdConnectFailed = 34486;
constexpr UINT kIdQueryClosed = 34490;
constexpr UINT kIdExecuteFailed = 34492;
constexpr UINT kIdQueryOpened = 34493;
constexpr UINT kIdQueryOpenFailed = 34494;
constexpr UINT kIdOpenFailed = 34495;
constexpr UINT kIdBeginFailed = 34594;
constexpr UINT kIdCommitFailed = 34595;
constexpr UINT kIdRollbackFailed = 34596;

constexpr SHORT kNotifyOpen = 0;
constexpr SHORT kNotifyClose = 1;

// A Type 0 long binary value above this size may be an OLE object that wraps a bitmap.
constexpr LONG kOleObjectHeaderBytes = 20;

constexpr std::u16string_view kNoQueryOpen = u"No query is open.";

// VARIANT_TRUE is -1, while a C++ true converts to 1, so the value has to be mapped and not cast.
VARIANT_BOOL Bool(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// This list is separate from the one in AdoTypeToFieldType, which also takes the 64-bit integers
// and leaves out adVarNumeric. A change to one does not reach the other.
bool IsNumericAdoType(DataTypeEnum type) {
    switch (type) {
        case adSmallInt:
        case adInteger:
        case adSingle:
        case adDouble:
        case adCurrency:
        case adBoolean:
        case adDecimal:
        case adTinyInt:
        case adUnsignedTinyInt:
        case adUnsignedSmallInt:
        case adUnsignedInt:
        case adNumeric:
        case adVarNumeric:
            return true;
        default:
            return false;
    }
}

// Only A to Z change, by adding 32: 'D' (68) becomes 'd' (100). Letters outside ASCII must match
// exactly.
char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// The index counts from the start of the unfolded text, so a caller can cut the original string
// with it.
size_t FindIgnoringCase(std::u16string_view text, std::u16string_view sought) {
    const auto at =
        std::search(text.begin(), text.end(), sought.begin(), sought.end(),
                    [](char16_t a, char16_t b) { return FoldAscii(a) == FoldAscii(b); });
    return at == text.end() ? std::u16string_view::npos : static_cast<size_t>(at - text.begin());
}

// bytes [from, from + count) of a byte array as a new byte array VARIANT.
void SetBytes(VARIANT* out, const BYTE* from, size_t count) {
    // A count of 0 still gives a valid array, one without elements, and the copy is then skipped.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
    if (array == nullptr) throw qx::ComError(E_OUTOFMEMORY);
    if (count != 0) std::memcpy(array->pvData, from, count);
    // The old content is overwritten without VariantClear, so out must be empty on entry;
    // afterwards it owns the array. The type is set only once the array exists, so the throw above
    // leaves out as it was.
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
}

// The first position above the OLE header where "BM" starts; npos when there is none.
size_t BitmapStart(const BYTE* bytes, size_t size) {
    // The first position tried is 21. Testing p + 1 < size keeps the second byte in range and
    // works for a size of 0 too, where size - 1 would wrap. With 23 bytes, only position 21 is
    // looked at.
    for (size_t p = kOleObjectHeaderBytes + 1; p + 1 < size; ++p)
        if (bytes[p] == 'B' && bytes[p + 1] == 'M') return p;
    return std::string::npos;
}

// An error without a description falls back to what(), which is narrow text and has to be widened.
std::u16string FailureText(const qx::ComError& failure) {
    if (!failure.description().empty()) return failure.description();
    return qx::AnsiToWide(failure.what());
}

}  // namespace

// ---- Connection string

int AdoBackend::Ado_MergeProjectPath(qx::Bstr* result) {
    db_.TraceUnnamed(db_.ProjectPath().view());
    db_.TraceUnnamed(db_.BasePath().view());
    // The project path wins; the base path counts only when there is no project path.
    const std::u16string_view base =
        !db_.ProjectPath().empty() ? db_.ProjectPath().view() : db_.BasePath().view();
    if (base.empty() || result == nullptr) return 0;
    if (db_.ConnectionString().empty() || db_.Type() != qxDBOledb) return 0;
    const std::u16string_view text = db_.ConnectionString().view();
    const size_t item = FindIgnoringCase(text, u"Data Source");
    if (item == std::u16string_view::npos) return 0;
    const size_t equals = text.find(u'=', item);
    if (equals == std::u16string_view::npos) return 0;
    // Everything after the equals sign is taken, later items of the connection string included.
    // The tests below see that whole rest, and the merge carries it over unchanged behind the
    // path.
    std::u16string path(text.substr(equals + 1));
    TrimW(&path);
    // A colon, as in C:\data\a.mdb, marks a path that is already absolute. A rest of three
    // characters or fewer is left alone as well.
    if (path.size() <= 3 || path.find(u':') != std::u16string::npos) return 0;
    std::u16string merged(text.substr(0, equals + 1));
    if (path.starts_with(u"./") || path.starts_with(u".\\")) path.erase(0, 2);
    if (FindIgnoringCase(text, u"Provider=Microsoft.Jet.OLEDB.4.0") != std::u16string_view::npos) {
        merged += base;
        if (base.back() != u'\\' && base.back() != u'/') merged += u'\\';
    }
    merged += path;
    *result = qx::Bstr(merged);
    return 1;
}

// ---- Connect

int AdoBackend::Connect_Inter_Ado(BSTR* errorText) {
    // While a pooled connection is held, a changed connection string has no effect here.
    if (db_.PooledConnection() != nullptr) return 1;
    db_.Trace(qx::WideToAnsi(ScrubPasswords(db_.ConnectionString().view())));
    // This starts as the string as set, so a merge that returns 0 still leaves a usable string for
    // the pick.
    qx::Bstr effective = db_.ConnectionString();
    Ado_MergeProjectPath(&effective);
    db_.Trace("Ado_MergeProjectPath after");
    db_.TraceUnnamed(ScrubPasswords(effective.view()));
    db_.Trace(
        qx::WideToAnsi(u"\u4ece\u5168\u5c40\u8fde\u63a5\u4e2d\u6311\u9009\u6216\u5efa\u7acb"
                       u"\u4e00\u4e2a\u8fde\u63a5"));
    int isNew = 0;
    qx::Bstr reason;  // why a pick failed: the driver's diagnostic or the pool's limit
    QXDbConnection* connection =
        db_.GetConnPool().Pick(static_cast<SHORT>(db_.Type()), db_.Server().get(),
                               db_.Database().get(), db_.ConnectionString().get(), effective.get(),
                               db_.User().get(), db_.Password().get(), &isNew, reason.Out());
    db_.Trace("Pick After");
    if (connection == nullptr) {
        db_.Trace(qx::WideToAnsi(u"\u8fde\u63a5\u5931\u8d25"));
        db_.NotifyHost(kNotifyOpen, ResourceText(kIdConnectFailed));
        // The string shown goes to the caller's error text and to the object's, so its passwords
        // are taken out first.
        const std::u16string shown = ScrubPasswords(effective.view());
        const std::u16string text = FormatText(
            u"\u8fde\u63a5\u5931\u8d25\uff01\n\n\u8bf7\u68c0\u67e5\u4ee5\u4e0b\u8fde\u63a5\u4e32"
            u"\u662f\u5426\u6b63\u786e\uff1a\n%s",
            {std::u16string_view(shown)});
        SetOut(errorText, text);
        // Kept beyond this call so that TakeConnectFailure can put the bare reason in place of the
        // longer text set below.
        m_connectFailure = ScrubPasswords(reason.view());
        if (!m_connectFailure.empty())
            TheLog().Write(db_.LogName().c_str(), db_.Silent(),
                           qx::WideToAnsi(m_connectFailure).c_str(), 0, kLogWarning);
        // Also the object's, with the reason: a script's request has no error place.
        db_.SetError(E_FAIL, m_connectFailure.empty() ? text : text + u"\n" + m_connectFailure);
        return 0;
    }
    db_.SetPooledConnection(connection);
    if (isNew) {
        db_.NotifyHost(kNotifyOpen, ResourceText(kIdConnectNew));
        db_.Trace(qx::WideToAnsi(u"\u65b0\u5efa\u7684\u8fde\u63a5 in  Connect_Inter_Ado"));
    } else {
        db_.NotifyHost(kNotifyOpen, ResourceText(kIdConnectReused));
        db_.Trace(qx::WideToAnsi(u"\u73b0\u6709\u8fde\u63a5 in  Connect_Inter_Ado"));
    }
    // Statements, opens, transactions and schema lists all run on this one wrapper, so a begin and
    // its commit meet on the same connection.
    m_adoConnection = qx::ado::ConnectionPtr(qx::ComPtr<_Connection>(AdoConnectionOf(*connection)));
    return 1;
}

// The reason alone as the object's error text, for a request that failed at its connect: the
// host's error place keeps the request's own text.
void AdoBackend::TakeConnectFailure() {
    // A success does not clear m_connectFailure, so call this only right after a failed connect,
    // which has just rewritten it. With no reason given, the text set by the connect stays.
    if (!m_connectFailure.empty()) db_.SetError(E_FAIL, m_connectFailure);
}

// ---- Open and close

void AdoBackend::ReleaseAdoRecordset() {
    m_adoFields.clear();  // each field holds its recordset
    // The reader came from the recordset by QueryInterface and counts as a reference to it. Left
    // set, it would keep the recordset open after a close.
    m_rowReader = qx::ComPtr<IQxAdoRowReader>();
    m_pRecordset = qx::ado::RecordsetPtr();
}

int AdoBackend::Open_Inter_Ado(BSTR sql, BSTR* errorText) {
    // With a caller's recordset the SQL is not run, so neither the connect nor its error handling
    // applies.
    if (!m_pCustomRecordset) {
        db_.Trace("Connect_Inter_Ado...");
        // An old text is freed and its pointer cleared, so that after a successful open the caller
        // does not find an earlier message.
        if (errorText != nullptr && SysStringLen(*errorText) != 0) {
            SysFreeString(*errorText);
            *errorText = nullptr;
        }
        if (!Connect_Inter_Ado(errorText)) {
            TakeConnectFailure();
            db_.Trace("Connect_Inter_Ado Faild");
            // The connect has already written its own text to errorText; the open's general text
            // replaces it, while the reason stays in the object.
            SetOut(errorText, ResourceText(kIdOpenFailed));
            return 0;
        }
        // The earlier query is closed only after the connect has succeeded. A failed connect
        // returns above and leaves that query and its field records as they were.
        Close_Inter_Ado();
    }
    // SysStringLen gives 0 for a null BSTR, so a null sql becomes an empty text.
    const std::u16string_view text(sql, SysStringLen(sql));
    try {
        if (!m_pCustomRecordset) {
            db_.Trace("m_pRecordset->Open...");
            // A timeout of 0 makes ADO wait for the command without limit.
            m_adoConnection.PutCommandTimeout(0);
            m_pRecordset = qx::ado::RecordsetPtr::Create();
            // This must be set before the Open. A client-side cursor holds the rows locally, so
            // RecordCount gives the real number, which GetCount and the empty test in
            // GetValues_Inter_Ado depend on.
            m_pRecordset.PutCursorLocation(adUseClient);
            m_pRecordset.Open(text, m_adoConnection, adOpenStatic, adLockOptimistic, adCmdText);
            db_.NotifyHost(kNotifyOpen, ResourceText(kIdQueryOpened) + std::u16string(text));
        } else {
            db_.Trace("m_pRecordset=m_pCustomRecordset");
            // The previous recordset, its fields and its reader go together; otherwise m_adoFields
            // would still read from the old one. m_pCustomRecordset keeps its own reference, so
            // the same recordset can be opened again after a close.
            ReleaseAdoRecordset();
            m_pRecordset = m_pCustomRecordset;
            // An earlier open may have moved this same cursor, so each open starts again at the
            // first row.
            m_pRecordset.MoveFirst();
        }
        const qx::ado::FieldsPtr fields = m_pRecordset.Fields();
        const LONG count = fields.Count();
        db_.Trace(FormatText("FieldsCount :%d", {count}));
        if (!db_.Fields().Allocate(count > 0 ? static_cast<size_t>(count) : 0))
            throw qx::ComError(E_OUTOFMEMORY, u"Out of memory for the field records.");
        m_adoFields.reserve(db_.Fields().size());
        for (size_t i = 0; i < db_.Fields().size(); ++i) {
            QXField& record = db_.Fields()[i];
            qx::ado::FieldPtr field = fields.Item(static_cast<LONG>(i));
            record.numeric = IsNumericAdoType(field.Type()) ? 1 : 0;
            SetFieldName(record, field.Name());
            // The fields are added in record order, so index i means the same column in
            // m_adoFields and in db_.Fields(). A Field object follows the cursor, which lets
            // GetValues_Inter_Ado reuse it for every row.
            m_adoFields.push_back(std::move(field));
        }
        // The reader is optional: without it m_rowReader stays empty and values come through the
        // Field objects. Attach takes over the reference that QueryInterface has already added.
        void* reader = nullptr;
        if (SUCCEEDED(m_pRecordset.get()->QueryInterface(IID_QxAdoRowReader, &reader)))
            m_rowReader.Attach(static_cast<IQxAdoRowReader*>(reader));
        return 1;
    } catch (const qx::ComError& failure) {
        db_.Trace("Open_Inter_Ado Exception");
        db_.NotifyHost(kNotifyOpen, ResourceText(kIdQueryOpenFailed) + std::u16string(text));
        db_.Signal();
        ReleaseAdoRecordset();
        TheLog().Write(db_.LogName().c_str(), db_.Silent(), "open failed!", 0, kLogWarning);
        SetOut(errorText, ResourceText(kIdOpenFailed));
        // A caller's recordset does not run on m_adoConnection, so its failure is not looked up in
        // that connection's Errors. For a query opened here the entry must carry the failure's
        // number; otherwise the out-of-memory error thrown above could be reported with the text
        // of an older statement.
        if (m_adoConnection && !m_pCustomRecordset)
            TakeAdoError(failure, true);
        else
            db_.SetError(failure.hr(), FailureText(failure));
        return 0;
    }
}

int AdoBackend::Close_Inter_Ado() {
    // The records are freed even when no recordset is open; the host is told of a close only when
    // there was one.
    db_.FreeFields();
    if (m_pRecordset) {
        ReleaseAdoRecordset();  // the last reference closes it
        db_.NotifyHost(kNotifyClose, ResourceText(kIdQueryClosed));
    }
    return 1;
}

// ---- Values

int AdoBackend::GetValues_Inter_Ado() {
    // With the recordset's reader each value goes straight into its record, a string into the
    // record string's own memory where it fits; what the record held is cleared all the same,
    // and a failure below clears every value.
    const bool direct = m_rowReader && m_pRecordset;
    // Values are cleared up front here, so that a column skipped further down comes out empty
    // instead of keeping the previous row's value.
    if (!direct)
        for (QXField& record : db_.Fields())
            VariantClear(&record.value);
    // Without field records there is nothing to load, which counts as success even when no query
    // is open.
    if (db_.Fields().empty()) return 1;
    try {
        if (!m_pRecordset) throw qx::ComError(E_FAIL, std::u16string(kNoQueryOpen));
        // An empty result is no error. The records are cleared again because the direct path has
        // not cleared them yet.
        if (m_pRecordset.RecordCount() == 0) {
            for (QXField& record : db_.Fields())
                VariantClear(&record.value);
            return 1;
        }
        qx::ado::FieldsPtr fields;
        for (size_t i = 0; i < db_.Fields().size(); ++i) {
            VARIANT* value = &db_.Fields()[i].value;
            if (direct) {
                DataTypeEnum type = adEmpty;
                const auto column = static_cast<LONG>(i);
                qx::ado::Check(m_rowReader->ColumnType(column, &type));
                // A long binary column leaves the reader and goes through its Field below, where
                // the OLE handling is. Its record must be cleared first, since the code below
                // either overwrites it without clearing or skips it.
                if (type != adLongVarBinary) {
                    qx::ado::Check(m_rowReader->ReadValue(column, value));
                    continue;
                }
                VariantClear(value);
            }
            qx::ado::FieldPtr field;
            if (i < m_adoFields.size()) {
                field = m_adoFields[i];
            } else {
                // The collection is fetched at most once per row, and only when a record has no
                // kept Field.
                if (!fields) fields = m_pRecordset.Fields();
                field = fields.Item(static_cast<LONG>(i));
            }
            if (field.Type() != adLongVarBinary) {
                *value = field.Value().Detach();
                continue;
            }
            const LONG size = field.ActualSize();
            // The value has been cleared by now, so a column without bytes reads as VT_EMPTY.
            if (size <= 0) continue;
            // The bytes come from the value rather than from chunks, which would go on from
            // where an earlier read of the same row stopped.
            qx::Variant bytes = field.Value();
            // Anything other than a byte array, such as a null, is passed on unchanged.
            if (bytes.vt() != (VT_ARRAY | VT_UI1)) {
                *value = bytes.Detach();
                continue;
            }
            const SAFEARRAY* array = bytes.get().parray;
            // The smaller of the two lengths is used, so the copy cannot run past the array: 100
            // elements with an ActualSize of 90 give 90 bytes.
            const size_t total = std::min<size_t>(array->rgsabound[0].cElements, size);
            const BYTE* data = static_cast<const BYTE*>(array->pvData);
            if (db_.Type() != qxDBOledb || size <= kOleObjectHeaderBytes) {
                SetBytes(value, data, total);
                continue;
            }
            // The bitmap runs from its "BM" to the end: found at 78 in 200 bytes, it gives a value
            // of 122 bytes. Without a "BM" past the header the value stays empty.
            const size_t start = BitmapStart(data, total);
            if (start != std::string::npos) SetBytes(value, data + start, total - start);
        }
        return 1;
    } catch (const qx::ComError& failure) {
        // Columns read before the failure are cleared too, so the caller never sees half a row.
        for (QXField& record : db_.Fields())
            VariantClear(&record.value);
        db_.SetError(failure.hr(), FailureText(failure));
        return 0;
    }
}

// ---- Cursor calls

HRESULT AdoBackend::OnRecordset(const std::function<void(const qx::ado::RecordsetPtr&)>& call) {
    if (!m_pRecordset) {
        db_.SetError(E_FAIL, kNoQueryOpen);
        return E_FAIL;
    }
    try {
        call(m_pRecordset);
        return S_OK;
    } catch (const qx::ComError& failure) {
        db_.SetError(failure.hr(), FailureText(failure));
        // The caller gets a plain E_FAIL; ADO's own code is kept only in the object's error.
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        // This sets no error text, unlike the two failures above.
        return E_OUTOFMEMORY;
    }
}

// ---- Statements and transactions

void AdoBackend::TakeAdoError(const qx::ComError& failure, bool sameNumber) {
    try {
        const qx::ado::ErrorsPtr errors = m_adoConnection.Errors();
        const LONG count = errors.Count();
        if (count > 0) {
            const qx::ado::ErrorPtr last = errors.Item(count - 1);
            const LONG number = last.Number();
            // Without sameNumber the last entry is taken whatever its number, and its number
            // replaces the failure's own code.
            if (!sameNumber || number == failure.hr()) {
                db_.SetError(number, last.Description());
                return;
            }
        }
    } catch (const qx::ComError&) {
        // The failure itself is reported below.
    }
    db_.SetError(failure.hr(), FailureText(failure));
}

int AdoBackend::Execute_Inter_Ado(BSTR sql, BSTR* errorText) {
    // The connection is made on demand, so a statement may come first. The open recordset is not
    // touched, and a query stays readable across an execute.
    if (!Connect_Inter_Ado(errorText)) {
        TakeConnectFailure();
        return 0;
    }
    try {
        m_adoConnection.PutCommandTimeout(0);
        m_adoConnection.Execute(std::u16string_view(sql, SysStringLen(sql)), nullptr, adCmdText);
        return 1;
    } catch (const qx::ComError& failure) {
        TakeAdoError(failure);
        SetOut(errorText, ResourceText(kIdExecuteFailed));
        return 0;
    }
}

// Shared path of begin, commit and rollback: connect if needed, run the one call, and report a
// failure with the caller's choice of resource text.
int AdoBackend::AdoTransaction(const std::function<void(const qx::ado::ConnectionPtr&)>& call,
                               UINT failureText, BSTR* errorText) {
    if (!Connect_Inter_Ado(errorText)) {
        TakeConnectFailure();
        return 0;
    }
    try {
        call(m_adoConnection);
        return 1;
    } catch (const qx::ComError& failure) {
        TakeAdoError(failure);
        SetOut(errorText, ResourceText(failureText));
        return 0;
    }
}

int AdoBackend::BeginTrans_Inter_Ado(BSTR* errorText) {
    return AdoTransaction([](const qx::ado::ConnectionPtr& c) { c.BeginTrans(); }, kIdBeginFailed,
                          errorText);
}

int AdoBackend::CommitTrans_Inter_Ado(BSTR* errorText) {
    return AdoTransaction([](const qx::ado::ConnectionPtr& c) { c.CommitTrans(); }, kIdCommitFailed,
                          errorText);
}

int AdoBackend::RollbackTrans_Inter_Ado(BSTR* errorText) {
    return AdoTransaction([](const qx::ado::ConnectionPtr& c) { c.RollbackTrans(); },
                          kIdRollbackFailed, errorText);
}

// ---- The object's requests

HRESULT AdoBackend::Connect() {
    // No error place is passed, so the reason for a failure is found only in the object's error.
    return Connect_Inter_Ado(nullptr) ? S_OK : E_FAIL;
}

HRESULT AdoBackend::Open(BSTR* errorText) {
    // The operation writes the caller's error text itself.
    if (!Open_Inter_Ado(db_.EffectiveSql().get(), errorText)) {
        db_.Trace("Open_Inter_Ado FAIL...");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT AdoBackend::Execute(BSTR sql, BSTR* errorText) {
    return Execute_Inter_Ado(sql, errorText) ? S_OK : E_FAIL;
}

// A close reports S_OK whatever happened; the error stays in the object.
HRESULT AdoBackend::Close() {
    NoThrow([this] { return Close_Inter_Ado() ? S_OK : E_FAIL; });
    return S_OK;
}

// A transaction call that failed is a failure: a lost commit must not read as stored work.
HRESULT AdoBackend::BeginTrans() {
    return BeginTrans_Inter_Ado(nullptr) ? S_OK : E_FAIL;
}

HRESULT AdoBackend::CommitTrans() {
    return CommitTrans_Inter_Ado(nullptr) ? S_OK : E_FAIL;
}

HRESULT AdoBackend::RollbackTrans() {
    return RollbackTrans_Inter_Ado(nullptr) ? S_OK : E_FAIL;
}

HRESULT AdoBackend::MoveFirst() {
    return OnRecordset([](const qx::ado::RecordsetPtr& r) { r.MoveFirst(); });
}

HRESULT AdoBackend::MoveLast() {
    return OnRecordset([](const qx::ado::RecordsetPtr& r) { r.MoveLast(); });
}

HRESULT AdoBackend::MovePrev() {
    return OnRecordset([](const qx::ado::RecordsetPtr& r) { r.MovePrevious(); });
}

HRESULT AdoBackend::MoveNext() {
    const HRESULT hr = OnRecordset([](const qx::ado::RecordsetPtr& r) { r.MoveNext(); });
    // This move also writes its failure to the log; the other three only set the object's error.
    if (FAILED(hr))
        TheLog().Write(db_.LogName().c_str(), db_.Silent(), "Error - MoveNext", 1, kLogError);
    return hr;
}

HRESULT AdoBackend::IsEOF(VARIANT_BOOL* value) {
    // With no query open this is a success that answers true, so a loop that runs until the end of
    // the rows stops at once. IsBOF and GetCount instead fail with an error text and leave their
    // output unwritten.
    if (!m_pRecordset) {
        *value = VARIANT_TRUE;
        return S_OK;
    }
    return OnRecordset([value](const qx::ado::RecordsetPtr& r) { *value = Bool(r.IsEOF()); });
}

HRESULT AdoBackend::IsBOF(VARIANT_BOOL* value) {
    return OnRecordset([value](const qx::ado::RecordsetPtr& r) { *value = Bool(r.IsBOF()); });
}

HRESULT AdoBackend::GetCount(LONG* count) {
    return OnRecordset([count](const qx::ado::RecordsetPtr& r) { *count = r.RecordCount(); });
}

HRESULT AdoBackend::GetValues() {
    return GetValues_Inter_Ado() ? S_OK : E_FAIL;
}

std::u16string AdoBackend::DescribeConnection() const {
    return u"\r\nConnectionString: " + ScrubPasswords(db_.ConnectionString().view());
}

// Only this back-end's own references are dropped, the recordsets before the connection they may
// use. The pooled connection held by db_ is not handed back here.
void AdoBackend::End() {
    ReleaseAdoRecordset();
    m_pCustomRecordset = qx::ado::RecordsetPtr();
    m_adoConnection = qx::ado::ConnectionPtr();
}

// ---- The caller's recordset

HRESULT AdoBackend::GetCallerRecordset(IDispatch** recordset) {
    // With no recordset held, the caller's pointer is left as it is and the result is still S_OK.
    if (m_pCustomRecordset) {
        // The pointer is both input and output: the reference it held is released and a new one is
        // added for the caller. If both are the same object, m_pCustomRecordset keeps it alive in
        // between.
        if (*recordset) (*recordset)->Release();
        *recordset = m_pCustomRecordset.get();
        (*recordset)->AddRef();
    }
    return S_OK;
}

// A null recordset clears the held one, so that opens run their SQL again.
HRESULT AdoBackend::PutCallerRecordset(IDispatch* recordset) {
    if (recordset == nullptr) {
        m_pCustomRecordset = qx::ado::RecordsetPtr();
        return S_OK;
    }
    qx::ComPtr<_Recordset> given;
    if (FAILED(recordset->QueryInterface(IID__Recordset, reinterpret_cast<void**>(given.Out()))) ||
        !given) {
        db_.SetError(E_NOINTERFACE, u"Recordset: the object given is not an ADO recordset.");
        return E_FAIL;
    }
    try {
        // A clone has a cursor of its own over the same rows, so moves made here do not move the
        // caller's. ADO can clone only a recordset that supports bookmarks; if the clone fails,
        // the recordset held before stays in place.
        m_pCustomRecordset = qx::ado::RecordsetPtr(std::move(given)).Clone(adLockReadOnly);
    } catch (const qx::ComError& failure) {
        db_.SetError(failure.hr(), u"Recordset: " + failure.description());
        return E_FAIL;
    }
    return S_OK;
}

// Takes the recordset as given, without a clone, so every holder moves the same cursor. An object
// that is not a recordset clears the held one and gives E_NOINTERFACE; null clears it and
// succeeds.
HRESULT AdoBackend::ShareCallerRecordset(IUnknown* recordset) {
    qx::ComPtr<_Recordset> shared;
    if (recordset != nullptr &&
        FAILED(recordset->QueryInterface(IID__Recordset, reinterpret_cast<void**>(shared.Out()))))
        shared.Reset();
    m_pCustomRecordset = qx::ado::RecordsetPtr(std::move(shared));
    return m_pCustomRecordset || recordset == nullptr ? S_OK : E_NOINTERFACE;
}
