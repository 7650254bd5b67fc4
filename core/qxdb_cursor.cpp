// The cursor, the field records and the values of the current row, dispatched by Type.
#include <cstdlib>
#include <string>

#include "backends/mysql_client.h"
#include "core/db_log.h"
#include "core/no_throw.h"
#include "core/qxdb.h"
#include "platform/codepage/codepage.h"

namespace {

// VARIANT_TRUE is -1, so a plain cast of true, which gives 1, would fail a caller's comparison
// with VARIANT_TRUE.
VARIANT_BOOL Bool(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// Folds A to Z only: 'A' (65) becomes 'a' (97), while accented letters keep their case and so
// compare as different.
char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// b must not be null and ends at its NUL, while a carries its own length. Testing b[i] for 0
// inside the loop stops at the end of a shorter b, and the last test refuses a longer one: "id"
// against "idx" passes two characters, then finds 'x' and fails.
bool EqualsIgnoringCase(std::u16string_view a, const OLECHAR* b) {
    size_t i = 0;
    for (; i < a.size(); ++i)
        if (b[i] == 0 || FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return b[i] == 0;
}

bool IsIntegerIndex(const VARIANT& index) {
    return index.vt == VT_I2 || index.vt == VT_I4;
}

// The index as the low 16 bits of the number, signed.
int16_t IndexOf(const VARIANT& index) {
    // A VT_I4 of 65537 becomes 1, and 32768 becomes -32768, which the range checks on m_fields
    // refuse.
    return static_cast<int16_t>(index.vt == VT_I2 ? index.iVal : index.lVal);
}

// Overwrites the variant without freeing what it held, so callers clear it first.
void SetText(VARIANT* out, std::u16string_view text) {
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

void QXDb::FreeFields() {
    m_fields.Free();
    // The Sybase column formats come with the Sybase back-end.
}

// ---- Moves

HRESULT QXDb::MoveFirst() {
    // Success does not prove that the cursor moved: SQLite without a client and the types under
    // default return S_OK and do nothing, while an ADO type with no open query fails through
    // OnRecordset.
    switch (m_Type) {
        case qxDBOledb:
        case qxDBSQLServer:
            return OnRecordset([](const qx::ado::RecordsetPtr& r) { r.MoveFirst(); });
        case qxDBOracle:
            return MissingBackend(u"The Oracle");
        case qxDBSqlite:
            if (m_sqlite && !Sqlite([](SqliteClient& c) { return c.MoveFirst(); })) return E_FAIL;
            return S_OK;
        default:
            return S_OK;
    }
}

HRESULT QXDb::MoveLast() {
    switch (m_Type) {
        case qxDBOledb:
        case qxDBSQLServer:
            return OnRecordset([](const qx::ado::RecordsetPtr& r) { r.MoveLast(); });
        case qxDBOracle:
            return MissingBackend(u"The Oracle");
        case qxDBSqlite:
            if (m_sqlite && !Sqlite([](SqliteClient& c) { return c.MoveLast(); })) return E_FAIL;
            return S_OK;
        default:
            return S_OK;
    }
}

// Unlike MoveFirst and MoveLast, an Oracle object gets S_OK here and not the missing back-end
// error.
HRESULT QXDb::MovePrev() {
    if (m_Type == qxDBOledb || m_Type == qxDBSQLServer)
        return OnRecordset([](const qx::ado::RecordsetPtr& r) { r.MovePrevious(); });
    if (m_Type == qxDBSqlite && m_sqlite && !Sqlite([](SqliteClient& c) { return c.MovePrev(); }))
        return E_FAIL;
    return S_OK;
}

HRESULT QXDb::MoveNext() {
    // Keeps the values of the row being left, for ShowPreviousValues. This has to come before the
    // move, and it copies what the records hold, so the row must have been loaded by then. The
    // other moves leave the previous values alone.
    for (QXField& field : m_fields)
        VariantCopy(&field.previous, &field.value);
    if (m_Type == qxDBOledb || m_Type == qxDBSQLServer) {
        const HRESULT hr = OnRecordset([](const qx::ado::RecordsetPtr& r) { r.MoveNext(); });
        if (FAILED(hr))
            TheLog().Write(m_logName.c_str(), m_Silence, "Error - MoveNext", 1, kLogError);
        return hr;
    }
    if (m_Type == qxDBSqlite && m_sqlite && !Sqlite([](SqliteClient& c) { return c.MoveNext(); }))
        return E_FAIL;
    // A further result set of a multi-result statement: its columns differ, so the next
    // GetValues builds the records anew.
    if (m_Type == qxDBMySQL && m_mysql && m_mysql->FetchRow() == 1) FreeFields();
    return S_OK;
}

HRESULT QXDb::MoveGoto(LONG lRow) {
    // Only SQLite can jump to a row; the other types ignore lRow and report success.
    if (m_Type == qxDBSqlite && m_sqlite &&
        !Sqlite([lRow](SqliteClient& c) { return c.Goto(lRow); }))
        return E_FAIL;
    return S_OK;
}

HRESULT QXDb::IsEOF(VARIANT_BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = VARIANT_FALSE;
    switch (m_Type) {
        case qxDBOledb:
        case qxDBSQLServer:
            // No open recordset counts as the end, so a read loop stops at once. IsBOF makes no
            // such exception and returns the failure of OnRecordset.
            if (!m_pRecordset) {
                *value = VARIANT_TRUE;
                break;
            }
            return OnRecordset(
                [value](const qx::ado::RecordsetPtr& r) { *value = Bool(r.IsEOF()); });
        case qxDBOracle:
            *value = VARIANT_TRUE;
            break;  // no result set is open
        case qxDBSybase:
            *value = Bool(m_sybaseEnd != 0);
            break;
        case qxDBSqlite:
            if (m_sqlite) {
                bool eof = false;
                if (!Sqlite([&eof](SqliteClient& c) { return c.IsEOF(&eof); })) return E_FAIL;
                *value = Bool(eof);
            }
            break;
        case qxDBMySQL:
            // The first call after an open answers false whatever the result holds.
            if (m_mysqlFirstRow == 0 && m_mysql && m_mysql->IsEof()) *value = VARIANT_TRUE;
            // The answer depends on how often this is called: with the flag at 1 the first call
            // says false and clears it, and the second asks the client. An extra call before the
            // first row is read uses up that first answer.
            m_mysqlFirstRow = 0;
            break;
        case qxDBCustom:
            *value = Bool(m_customEnd != 0);
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT QXDb::IsBOF(VARIANT_BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = VARIANT_FALSE;
    if (m_Type == qxDBOledb || m_Type == qxDBSQLServer)
        return OnRecordset([value](const qx::ado::RecordsetPtr& r) { *value = Bool(r.IsBOF()); });
    if (m_Type == qxDBSqlite && m_sqlite) {
        bool bof = false;
        if (!Sqlite([&bof](SqliteClient& c) { return c.IsBOF(&bof); })) return E_FAIL;
        *value = Bool(bof);
    }
    return S_OK;
}

HRESULT QXDb::GetCount(LONG* count) {
    if (count == nullptr) return E_POINTER;
    switch (m_Type) {
        case qxDBOledb:
        case qxDBSQLServer:
            return OnRecordset(
                [count](const qx::ado::RecordsetPtr& r) { *count = r.RecordCount(); });
        case qxDBOracle:
        case qxDBSybase:
            *count = m_countResult;
            break;
        case qxDBSqlite:
            // Without a client *count keeps the caller's value although S_OK is returned, so the
            // caller has to initialise it. The MySQL case behaves the same way.
            if (m_sqlite) {
                int32_t rows = 0;
                if (!Sqlite([&rows](SqliteClient& c) { return c.GetCount(&rows); })) return E_FAIL;
                *count = rows;
            }
            break;
        case qxDBMySQL:
            // Keeps the low 32 bits of the client's row count: 4294967301 rows would be reported
            // as 5.
            if (m_mysql) *count = static_cast<LONG>(m_mysql->GetRowCount() & 0xFFFFFFFFu);
            break;
        case qxDBCustom:
            *count = m_customRecordCount;
            break;
        default:
            break;
    }
    return S_OK;
}

// ---- Field records

HRESULT QXDb::get_FieldCount(LONG* count) {
    if (count == nullptr) return E_POINTER;
    // SQLite and MySQL ask the client, so their count is right before the records are built; the
    // types under default count the records and give 0 until those exist.
    switch (m_Type) {
        case qxDBOracle:
            return S_OK;  // no result set: the out argument stays
        case qxDBSqlite: {
            if (!m_sqlite) return E_FAIL;
            int32_t columns = 0;
            if (!Sqlite([&columns](SqliteClient& c) { return c.FieldCount(&columns); }))
                return E_FAIL;
            *count = columns;
            return S_OK;
        }
        case qxDBMySQL:
            if (!m_mysql) return E_FAIL;
            *count = m_mysql->GetFieldCount();
            return S_OK;
        default:
            *count = static_cast<LONG>(m_fields.size());
            return S_OK;
    }
}

int QXDb::FillFields_Inter_Sqlite() {
    if (!m_sqlite) {
        m_fields.Free();
        return 0;
    }
    int32_t columns = 0, rows = 0;
    // The && stops at the first failing call, so the error copied afterwards belongs to that call.
    if (!Sqlite([&](SqliteClient& c) { return c.FieldCount(&columns) && c.GetCount(&rows); }))
        return -1;
    // A statement without columns is no failure: the old records go and the result is 1.
    if (columns <= 0) {
        m_fields.Free();
        return 1;
    }
    // A reused array belongs to the same result, so its names are already in place.
    const bool fresh = m_fields.size() != static_cast<size_t>(columns);
    // Only the column counts are compared, so the records must be freed before another query of
    // the same width is read; otherwise the old names would stay.
    if (fresh && !m_fields.Allocate(static_cast<size_t>(columns))) {
        SetErrorText(u"Out of memory for the field records.");
        return -1;
    }
    for (int32_t i = 0; i < columns; ++i) {
        QXField& field = m_fields[static_cast<size_t>(i)];
        // Frees the last row's string, which SetText would otherwise overwrite and leak. With no
        // rows the value then stays VT_EMPTY.
        VariantClear(&field.value);
        std::free(field.dataBuffer);
        std::free(field.rawBuffer);
        // Nulled right after the free, because FreeFields frees these buffers again later.
        field.dataBuffer = nullptr;
        field.rawBuffer = nullptr;
        field.dateKind = 0;
        std::string text;
        if (rows > 0) {
            if (!Sqlite([&](SqliteClient& c) { return c.FieldValue(i, &text); })) return -1;
            SetText(&field.value, qx::AnsiToWide(text));
        }
        // Runs for an empty result as well, so column names are available even when there is no
        // row.
        if (fresh) {
            if (!Sqlite([&](SqliteClient& c) { return c.FieldName(i, &text); })) return -1;
            SetFieldName(field, qx::AnsiToWide(text));
        }
        field.numeric = 0;
    }
    return 1;
}

HRESULT QXDb::GetValues() {
    if (m_Type == qxDBOledb || m_Type == qxDBSQLServer)
        return NoThrow([this] { return GetValues_Inter_Ado() ? S_OK : E_FAIL; });
    // Only a negative result is a failure; 0, meaning no client, passes as success with no
    // records.
    if (m_Type == qxDBSqlite && FillFields_Inter_Sqlite() < 0) return E_FAIL;
    if (m_Type == qxDBMySQL && FillFields_Inter_MySql() < 0) return E_FAIL;
    return S_OK;
}

// The array handed out still belongs to this object. The pointer is good only until the records
// are freed or allocated anew, which a later fill or MoveNext can do.
HRESULT QXDb::GetFields(LONG* count, QXField** fields) {
    Trace("GetFields...");
    if (count == nullptr || fields == nullptr) {
        Trace("GetFields Faild!");
        return E_FAIL;
    }
    // SQLite and MySQL records are refilled from the current row first; other types hand out the
    // records as they stand.
    if (m_Type == qxDBSqlite && FillFields_Inter_Sqlite() < 0) return E_FAIL;
    if (m_Type == qxDBMySQL && FillFields_Inter_MySql() < 0) return E_FAIL;
    *count = static_cast<LONG>(m_fields.size());
    *fields = m_fields.data();
    Trace("Fields Count : " + std::to_string(*count));
    return S_OK;
}

HRESULT QXDb::ShowPreviousValues() {
    for (QXField& field : m_fields) {
        // The current value must be saved before it is replaced. With value 7 and previous 5, one
        // call gives saved 7 and value 5; a second call without RestoreCurrentValues between them
        // would save 5 and lose the 7.
        VariantCopy(&field.saved, &field.value);
        VariantCopy(&field.value, &field.previous);
    }
    return S_OK;
}

HRESULT QXDb::RestoreCurrentValues() {
    for (QXField& field : m_fields) {
        // Needs a ShowPreviousValues before it: saved is emptied here, so a second restore in a
        // row would empty the values.
        VariantCopy(&field.value, &field.saved);
        VariantClear(&field.saved);
    }
    return S_OK;
}

// The record whose name matches, ignoring case and surrounding double quotes; failing that,
// the same after each "." in turn. Null when none matches.
VARIANT* QXDb::FieldByName(BSTR name, LONG* index) {
    std::u16string_view text(name, SysStringLen(name));
    if (!text.empty() && text.front() == u'"') text.remove_prefix(1);
    if (!text.empty() && text.back() == u'"') text.remove_suffix(1);
    for (;;) {
        for (size_t i = 0; i < m_fields.size(); ++i) {
            // With duplicate column names the lowest index wins. For a name such as a.b.c the
            // whole text is tried against all records first, then b.c, then c.
            if (EqualsIgnoringCase(text, m_fields[i].name)) {
                if (index) *index = static_cast<LONG>(i);
                // Points into the record itself, so it must not be kept across a refill or a free.
                return &m_fields[i].value;
            }
        }
        const size_t dot = text.find(u'.');
        if (dot == std::u16string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (index) *index = -1;
    return nullptr;
}

HRESULT QXDb::FindFieldEx(BSTR name, LONG* index, LONG* numeric) {
    if (index == nullptr) return E_FAIL;
    VARIANT* found = FieldByName(name, index);
    // An unknown name still returns S_OK; the caller has to look for index -1, and *numeric is
    // then left unwritten.
    if (found != nullptr && numeric != nullptr)
        *numeric = m_fields[static_cast<size_t>(*index)].numeric;
    return S_OK;
}

HRESULT QXDb::get_FieldValue(VARIANT index, VARIANT* value) {
    if (value == nullptr) return E_POINTER;
    // The caller must pass an initialised variant, since clearing frees what it holds. From here
    // on, an index or name that finds no record yields VT_EMPTY with S_OK.
    VariantClear(value);
    // SQLite values come straight from the client's current row, not from the records. They need
    // no GetValues first, and ShowPreviousValues does not change them.
    if (m_Type == qxDBSqlite) {
        std::string text;
        if (IsIntegerIndex(index)) {
            // Only the low byte counts: 258 reads column 2, and -1 reads column 255.
            const int32_t column = static_cast<uint8_t>(IndexOf(index));
            if (m_sqlite && !Sqlite([&](SqliteClient& c) { return c.FieldValue(column, &text); }))
                return E_FAIL;
        } else if (index.vt == VT_BSTR) {
            const std::string name = qx::WideToAnsi(qx::Bstr(index.bstrVal).view());
            if (m_sqlite &&
                !Sqlite([&](SqliteClient& c) { return c.FieldValueByName(name, &text); }))
                return E_FAIL;
        } else {
            return S_OK;
        }
        // Without a client the text is still empty here, so the caller gets an empty string and
        // not VT_EMPTY.
        SetText(value, qx::AnsiToWide(text));
        return S_OK;
    }
    if (IsIntegerIndex(index)) {
        const int16_t i = IndexOf(index);
        if (i >= 0 && static_cast<size_t>(i) < m_fields.size())
            VariantCopyInd(value, &m_fields[static_cast<size_t>(i)].value);
        return S_OK;
    }
    if (index.vt == VT_BSTR) {
        if (index.bstrVal == nullptr) return E_FAIL;
        if (const VARIANT* found = FieldByName(index.bstrVal, nullptr))
            VariantCopyInd(value, found);
    }
    return S_OK;
}

HRESULT QXDb::get_FieldName(VARIANT index, VARIANT* name) {
    if (name == nullptr) return E_POINTER;
    // Checked before the clear, so a refused index leaves the caller's variant as it was. Names
    // can be asked for by number only.
    if (!IsIntegerIndex(index)) return E_FAIL;
    VariantClear(name);
    if (m_Type == qxDBSqlite) {
        std::string text;
        const int32_t column = static_cast<uint8_t>(IndexOf(index));
        if (m_sqlite && !Sqlite([&](SqliteClient& c) { return c.FieldName(column, &text); }))
            return E_FAIL;
        SetText(name, qx::AnsiToWide(text));
        return S_OK;
    }
    const int16_t i = IndexOf(index);
    // Stricter than get_FieldValue: an index outside the records is an error here.
    if (i < 0 || static_cast<size_t>(i) >= m_fields.size()) return E_FAIL;
    SetText(name, m_fields[static_cast<size_t>(i)].name);
    return S_OK;
}

// ---- The caller's recordset

HRESULT QXDb::get_Recordset(IDispatch** recordset) {
    if (recordset == nullptr) return E_POINTER;
    // Hands out only the clone kept by put_Recordset, not a query the object opened itself. With
    // none held, *recordset stays as it was and the result is still S_OK.
    if (m_pCustomRecordset) {
        // The argument works in both directions: the pointer passed in is released before it is
        // replaced, so it must be null or a live interface.
        if (*recordset) (*recordset)->Release();
        *recordset = m_pCustomRecordset.get();
        (*recordset)->AddRef();
    }
    return S_OK;
}

// A null recordset clears the held one, so that opens run their SQL again.
HRESULT QXDb::put_Recordset(IDispatch* recordset) {
    if (recordset == nullptr) {
        m_pCustomRecordset = qx::ado::RecordsetPtr();
        return S_OK;
    }
    return NoThrow([&] {
        qx::ComPtr<_Recordset> given;
        if (FAILED(
                recordset->QueryInterface(IID__Recordset, reinterpret_cast<void**>(given.Out()))) ||
            !given) {
            SetAdoFailure(E_NOINTERFACE, u"Recordset: the object given is not an ADO recordset.");
            return E_FAIL;
        }
        try {
            // An ADO clone shares the rows but has its own cursor, so moves made here leave the
            // caller's position alone. If Clone throws, the assignment never happens and the
            // recordset held before stays.
            m_pCustomRecordset = qx::ado::RecordsetPtr(std::move(given)).Clone(adLockReadOnly);
        } catch (const qx::ComError& failure) {
            SetAdoFailure(failure.hr(), u"Recordset: " + failure.description());
            return E_FAIL;
        }
        return S_OK;
    });
}
