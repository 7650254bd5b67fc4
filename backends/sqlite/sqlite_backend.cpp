/*
 * Runs the database object's operations on one SqliteClient, which is created at the first connect
 * and reused. ConnectSqlite checks the connection string, makes the client if needed and opens the
 * file; Open and Execute connect first and then hand over their SQL as ANSI text. Client calls go
 * through the Sqlite helper, which copies a failure into the object's error text, and IfClient
 * treats a missing client as success. Results stay in the client, and FillFields_Inter_Sqlite
 * copies the current row into the object's field records.
 */
#include "backends/sqlite/sqlite_backend.h"

#include <string>

#include "core/module/component_text.h"
#include "core/object/qxdb.h"
#include "platform/codepage/codepage.h"

namespace {

VARIANT_BOOL Bool(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// The file-name part of a path as _splitpath gives it: a drive "X:" at the start comes off
// first (so "C:" and "C:.db3" name no file), then the name runs from the last separator to the
// last ".". ':' is never a trail byte, so the drive test needs no code-page care.
std::string FileNamePart(const std::string& path) {
    // For "C:\data\shop.db3" the drive comes off, the last separator leaves "shop.db3" and the
    // last dot leaves "shop". For "C:\data\.db3" the dot is at position 0, so the name is empty
    // and ConnectSqlite refuses the path.
    const std::string rest = path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
    const auto* text = reinterpret_cast<const unsigned char*>(rest.c_str());
    // A backslash byte can be the second half of a double-byte character, so the search must
    // follow the code page. The dot's byte is not a trail byte, and a plain rfind is enough for it
    // below.
    const unsigned char* back = _mbsrchr(text, '\\');
    const unsigned char* slash = _mbsrchr(text, '/');
    const unsigned char* cut = back > slash ? back : slash;
    std::string name = cut ? rest.substr(static_cast<size_t>(cut - text) + 1) : rest;
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool IsIntegerIndex(const VARIANT& index) {
    return index.vt == VT_I2 || index.vt == VT_I4;
}

// The column of an index: its low 8 bits.
int32_t ColumnOf(const VARIANT& index) {
    // An index of 3 gives column 3, 256 wraps to 0 and -1 becomes 255, so the result is within 0
    // to 255.
    return static_cast<uint8_t>(index.vt == VT_I2 ? index.iVal : index.lVal);
}

// Overwrites the variant without clearing it, so it must not own anything on entry. The new string
// belongs to whoever holds the variant.
void SetText(VARIANT* out, std::u16string_view text) {
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

void SqliteBackend::SetSqliteError(const SqliteFailure& failure, bool withCode) {
    db_.SetErrorText(qx::Bstr::FromAnsi(failure.message).view());
    // SQLite keeps the primary result code in the low byte: an extended 2067 (unique constraint)
    // is stored as 19. The loader's -1 is stored as 255.
    if (withCode) db_.SetErrorCode(failure.code & 0xFF);
}

// ---- Connect, open, execute

HRESULT SqliteBackend::ConnectSqlite(SqliteFailure* loadFailure) {
    // This refusal and the next one leave *loadFailure alone. Its code stays 0 in Execute, which
    // then sets no error code for them.
    if (db_.ConnectionString().empty()) {
        db_.SetErrorText(
            u"Sqlite\u6570\u636e\u5e93\u8fde\u63a5\u4e32\u4e0d\u80fd\u4e3a\u7a7a\uff01");
        return E_FAIL;
    }
    const std::string path = db_.ConnectionString().ToAnsi();
    if (FileNamePart(path).empty()) {
        db_.SetErrorText(u"Sqlite\u6570\u636e\u5e93\u6587\u4ef6\u4e0d\u5b58\u5728\uff01");
        return E_FAIL;
    }
    // A client outlives a failed open, so a retry does not load the module again; it gets the path
    // anew below.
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
        // The helper has already set the error text. The copy is for Execute, which also wants the
        // code.
        if (loadFailure) *loadFailure = m_sqlite->LastError();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT SqliteBackend::Connect() {
    return ConnectSqlite(nullptr);
}

// A failure's text is the object's error text; the host's error place stays as it was.
HRESULT SqliteBackend::Open(BSTR* /*errorText*/) {
    if (FAILED(db_.Connect())) {
        // A failed connect must not leave the previous query's rows to be read as this one's.
        m_sqlite.reset();
        return E_FAIL;
    }
    m_sqlite->SetSql(db_.EffectiveSql().ToAnsi());
    return Sqlite([](SqliteClient& c) { return c.Query(); }) ? S_OK : E_FAIL;
}

HRESULT SqliteBackend::Execute(BSTR sql, BSTR* errorText) {
    SqliteFailure failure;
    bool ok = false;
    if (FAILED(ConnectSqlite(&failure))) {
        // ConnectSqlite reports its failures without a code, so the code is set here, and only if
        // the client's loading or opening failed.
        if (failure.code != 0) db_.SetErrorCode(failure.code & 0xFF);
    } else {
        m_sqlite->SetSql(qx::WideToAnsi(qx::Bstr(sql).view()));
        ok = Sqlite([](SqliteClient& c) { return c.Execute(); }, true);
    }
    // Success writes an empty text, so the caller does not read an older error as this
    // statement's.
    SetOut(errorText, ok ? std::u16string_view() : db_.ErrorText().view());
    return ok ? S_OK : E_FAIL;
}

HRESULT SqliteBackend::Close() {
    // Only the row position and the field records go. The client and its open database stay until
    // Disconnect.
    if (m_sqlite) m_sqlite->ResetRow();
    db_.FreeFields();
    return S_OK;
}

// A close keeps the rows for a later walk; a refused open must not.
void SqliteBackend::DropResult() {
    Close();
    if (m_sqlite) m_sqlite->HoldNoResult();
}

HRESULT SqliteBackend::Disconnect() {
    return IfClient([](SqliteClient& c) { return c.Close(); });
}

// With no client yet, the database is opened first, so that the statements that follow run
// inside the transaction.
HRESULT SqliteBackend::BeginTrans() {
    if (!m_sqlite && FAILED(ConnectSqlite(nullptr))) return E_FAIL;
    return IfClient([](SqliteClient& c) { return c.BeginTrans(); });
}

HRESULT SqliteBackend::CommitTrans() {
    return IfClient([](SqliteClient& c) { return c.CommitTrans(); });
}

HRESULT SqliteBackend::RollbackTrans() {
    return IfClient([](SqliteClient& c) { return c.RollbackTrans(); });
}

// ---- Cursor

HRESULT SqliteBackend::MoveFirst() {
    return IfClient([](SqliteClient& c) { return c.MoveFirst(); });
}

HRESULT SqliteBackend::MoveLast() {
    return IfClient([](SqliteClient& c) { return c.MoveLast(); });
}

HRESULT SqliteBackend::MovePrev() {
    return IfClient([](SqliteClient& c) { return c.MovePrev(); });
}

HRESULT SqliteBackend::MoveNext() {
    return IfClient([](SqliteClient& c) { return c.MoveNext(); });
}

// Rows count from 1 in the client too, so the number is passed on unchanged.
HRESULT SqliteBackend::MoveGoto(LONG row) {
    return IfClient([row](SqliteClient& c) { return c.Goto(row); });
}

HRESULT SqliteBackend::IsEOF(VARIANT_BOOL* value) {
    // Without a client *value is not written although the result is S_OK, so the caller must set
    // it beforehand. IsBOF and GetCount work the same way.
    if (!m_sqlite) return S_OK;
    bool eof = false;
    if (!Sqlite([&eof](SqliteClient& c) { return c.IsEOF(&eof); })) return E_FAIL;
    *value = Bool(eof);
    return S_OK;
}

HRESULT SqliteBackend::IsBOF(VARIANT_BOOL* value) {
    if (!m_sqlite) return S_OK;
    bool bof = false;
    if (!Sqlite([&bof](SqliteClient& c) { return c.IsBOF(&bof); })) return E_FAIL;
    *value = Bool(bof);
    return S_OK;
}

HRESULT SqliteBackend::GetCount(LONG* count) {
    if (!m_sqlite) return S_OK;
    int32_t rows = 0;
    if (!Sqlite([&rows](SqliteClient& c) { return c.GetCount(&rows); })) return E_FAIL;
    *count = rows;
    return S_OK;
}

// ---- Values and field records

HRESULT SqliteBackend::FieldCount(LONG* count) {
    // Unlike GetCount, a missing client is a failure here.
    if (!m_sqlite) return E_FAIL;
    int32_t columns = 0;
    if (!Sqlite([&columns](SqliteClient& c) { return c.FieldCount(&columns); })) return E_FAIL;
    *count = columns;
    return S_OK;
}

HRESULT SqliteBackend::FieldValue(const VARIANT& index, VARIANT* value) {
    if (!IsIntegerIndex(index)) return FieldValueByName(index, value);
    const int32_t column = ColumnOf(index);
    // Starts as null, which the client takes as no string to reuse. A failed read leaves it null,
    // so there is nothing to free on that path.
    BSTR text = nullptr;
    if (m_sqlite) {
        if (!Sqlite([&](SqliteClient& c) { return c.FieldValueText(column, &text); }))
            return E_FAIL;
    } else {
        // Without a client the value is an empty string and the call succeeds; FieldValueByName
        // and FieldName do likewise.
        text = SysAllocStringLen(u"", 0);
    }
    value->vt = VT_BSTR;
    // The string passes to the variant, whose holder must clear it. What the variant held before
    // is overwritten, not freed.
    value->bstrVal = text;
    return S_OK;
}

HRESULT SqliteBackend::FieldValueByName(const VARIANT& index, VARIANT* value) {
    // An index that is neither a 16-bit or 32-bit integer nor a string succeeds without touching
    // *value.
    if (index.vt != VT_BSTR) return S_OK;
    std::string text;
    const std::string name = qx::WideToAnsi(qx::Bstr(index.bstrVal).view());
    if (m_sqlite && !Sqlite([&](SqliteClient& c) { return c.FieldValueByName(name, &text); }))
        return E_FAIL;
    SetText(value, qx::AnsiToWide(text));
    return S_OK;
}

HRESULT SqliteBackend::FieldName(const VARIANT& index, VARIANT* name) {
    std::string text;
    const int32_t column = ColumnOf(index);
    if (m_sqlite && !Sqlite([&](SqliteClient& c) { return c.FieldName(column, &text); }))
        return E_FAIL;
    SetText(name, qx::AnsiToWide(text));
    return S_OK;
}

HRESULT SqliteBackend::GetValues() {
    // Only -1 is a failure: the 0 of a missing client, which leaves no records, is S_OK as well.
    return FillFields_Inter_Sqlite() < 0 ? E_FAIL : S_OK;
}

HRESULT SqliteBackend::FillFields() {
    return FillFields_Inter_Sqlite() < 0 ? E_FAIL : S_OK;
}

int SqliteBackend::FillFields_Inter_Sqlite() {
    QXFieldArray& fields = db_.Fields();
    if (!m_sqlite) {
        fields.Free();
        return 0;
    }
    int32_t columns = 0, rows = 0;
    // The && stops at the first failed call, so the error that the helper reads belongs to that
    // call.
    if (!Sqlite([&](SqliteClient& c) { return c.FieldCount(&columns) && c.GetCount(&rows); }))
        return -1;
    // A result without columns counts as a successful fill with no records.
    if (columns <= 0) {
        fields.Free();
        return 1;
    }
    // A reused array belongs to the same result, so its names are already in place.
    const bool fresh = fields.size() != static_cast<size_t>(columns);
    // The column count alone decides this. Going from 3 columns to 3 keeps the records and their
    // names, while going from 3 to 5 allocates again and reads the names below.
    if (fresh && !fields.Allocate(static_cast<size_t>(columns))) {
        db_.SetErrorText(u"Out of memory for the field records.");
        return -1;
    }
    if (m_valueSlots.size() != static_cast<size_t>(columns))
        m_valueSlots.resize(static_cast<size_t>(columns));
    for (int32_t i = 0; i < columns; ++i) {
        QXField& field = fields[static_cast<size_t>(i)];
        ReadyFieldForText(field, rows > 0);
        // Taken again on every fill, because a new allocation can put the records elsewhere. The
        // client then writes its strings straight into the records, without a copy in between.
        m_valueSlots[static_cast<size_t>(i)] = &field.value.bstrVal;
        if (fresh) {
            std::string name;
            if (!Sqlite([&](SqliteClient& c) { return c.FieldName(i, &name); })) return -1;
            SetFieldName(field, qx::AnsiToWide(name));
        }
        field.numeric = 0;
    }
    int32_t filled = 0;
    // With no rows there is nothing to read, and the records stay as the loop prepared them.
    if (rows > 0 && !Sqlite([&](SqliteClient& c) {
            return c.FieldValueTexts(m_valueSlots.data(), columns, &filled);
        })) {
        // On failure filled is also the index of the column that could not be read. If it is 2,
        // columns 0 and 1 hold their new texts and the value of column 2 is cleared.
        VariantClear(&fields[static_cast<size_t>(filled)].value);
        return -1;
    }
    return 1;
}
