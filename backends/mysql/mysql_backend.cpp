#include "backends/mysql/mysql_backend.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/module/component_text.h"
#include "core/object/qxdb.h"
#include "platform/codepage/codepage.h"

namespace {

// The client library's rule for numeric column types: DECIMAL through INT24 (TIMESTAMP
// included), YEAR and NEWDECIMAL.
bool IsNumericType(enum_field_types type) {
    return type <= MYSQL_TYPE_INT24 || type == MYSQL_TYPE_YEAR || type == MYSQL_TYPE_NEWDECIMAL;
}

// A value of the row into the record's string, decoded from ANSI in one step and into the
// string's own memory where it fits; SQL NULL stays a null string, which reads as empty. The
// text ends at its first NUL, as the row's C strings do. False without memory.
bool SetValueText(const char* value, BSTR* target) {
    if (value == nullptr) {
        SysFreeString(*target);
        *target = nullptr;
        return true;
    }
    const size_t bytes = std::strlen(value);
    if (bytes > INT_MAX) {
        const std::u16string text = qx::AnsiToWide(value);
        return SysReAllocStringLen(target, text.data(), static_cast<UINT>(text.size()));
    }
    if (qx::IsAscii(value, bytes))
        return QxSysReAllocStringWiden(target, value, static_cast<UINT>(bytes));
    const int length = MultiByteToWideChar(CP_ACP, 0, value, static_cast<int>(bytes), nullptr, 0);
    if (!SysReAllocStringLen(target, nullptr, static_cast<UINT>(length))) return false;
    MultiByteToWideChar(CP_ACP, 0, value, static_cast<int>(bytes), *target, length);
    return true;
}

}  // namespace

bool MySqlBackend::EnsureMySqlClient() {
    if (m_mysql) return true;
    try {
        m_mysql = std::make_unique<MySqlClient>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void MySqlBackend::TakeMySqlError() {
    int32_t number = 0;
    std::string text;
    m_mysql->GetLastError(&number, &text);
    db_.SetErrorCode(number);
    db_.SetErrorText(qx::Bstr::FromAnsi(text).view());
}

bool MySqlBackend::ConnectClient() {
    return m_mysql->Connect(db_.Server().view(), db_.User().view(), db_.Password().view(),
                            db_.Database().view(), db_.Charset().view());
}

HRESULT MySqlBackend::Connect() {
    if (!EnsureMySqlClient()) return E_FAIL;
    if (ConnectClient()) return S_OK;
    TakeMySqlError();
    return E_FAIL;
}

HRESULT MySqlBackend::Open(BSTR* errorText) {
    if (!EnsureMySqlClient()) {
        SetOut(errorText, db_.ErrorText().view());
        return E_FAIL;
    }
    if ((!m_mysql->IsConnected() && FAILED(db_.Connect())) ||
        !m_mysql->Execute(db_.EffectiveSql().view())) {
        TakeMySqlError();
        SetOut(errorText, db_.ErrorText().view());
        return E_FAIL;
    }
    m_mysqlFirstRow = 1;
    return S_OK;
}

HRESULT MySqlBackend::Execute(BSTR sql, BSTR* errorText) {
    bool ok = EnsureMySqlClient();
    if (ok) {
        db_.SetErrorText(u"");
        // A statement that fails in a later result set (a procedure's) fails as a whole.
        ok = (m_mysql->IsConnected() || ConnectClient()) &&
             m_mysql->Execute(qx::Bstr(sql).view()) && m_mysql->DiscardPendingResults();
        if (!ok) TakeMySqlError();
    }
    SetOut(errorText, ok ? std::u16string_view() : db_.ErrorText().view());
    return ok ? S_OK : E_FAIL;
}

HRESULT MySqlBackend::Close() {
    Close_Inter_MySql();
    return S_OK;
}

// A close keeps the counts of the result it freed; a refused open must not.
void MySqlBackend::DropResult() {
    Close_Inter_MySql();
    if (m_mysql) m_mysql->HoldNoResult();
}

// Statements commit as they run, so a begin and a commit have nothing to do; a rollback
// cannot undo what is already stored and must not read as if it had.
HRESULT MySqlBackend::RollbackTrans() {
    db_.SetError(0, u"MySQL: nothing was rolled back; each statement was committed as it ran.");
    return E_FAIL;
}

HRESULT MySqlBackend::Disconnect() {
    if (m_mysql) m_mysql->Close();
    return S_OK;
}

// A further result set of a multi-result statement: its columns differ, so the next
// GetValues builds the records anew. A further set that failed is the walk's failure.
HRESULT MySqlBackend::MoveNext() {
    if (!m_mysql) return S_OK;
    if (m_mysql->FetchRow() == 1 || m_mysql->WalkFailed()) db_.FreeFields();
    if (!m_mysql->WalkFailed()) return S_OK;
    TakeMySqlError();
    return E_FAIL;
}

HRESULT MySqlBackend::IsEOF(VARIANT_BOOL* value) {
    if (m_mysqlFirstRow == 0 && m_mysql && m_mysql->IsEof()) *value = VARIANT_TRUE;
    m_mysqlFirstRow = 0;
    return S_OK;
}

HRESULT MySqlBackend::GetCount(LONG* count) {
    if (m_mysql) *count = static_cast<LONG>(m_mysql->GetRowCount() & 0xFFFFFFFFu);
    return S_OK;
}

HRESULT MySqlBackend::FieldCount(LONG* count) {
    if (!m_mysql) return E_FAIL;
    *count = m_mysql->GetFieldCount();
    return S_OK;
}

HRESULT MySqlBackend::GetValues() {
    return FillFields_Inter_MySql() < 0 ? E_FAIL : S_OK;
}

HRESULT MySqlBackend::FillFields() {
    return FillFields_Inter_MySql() < 0 ? E_FAIL : S_OK;
}

int MySqlBackend::Close_Inter_MySql() {
    if (m_mysql) m_mysql->FreeResult();
    db_.FreeFields();
    return 1;
}

int MySqlBackend::FillFields_Inter_MySql() {
    QXFieldArray& fields = db_.Fields();
    if (!m_mysql) {
        fields.Free();
        return 0;
    }
    const int32_t columns = m_mysql->GetFieldCount();
    if (columns <= 0) {
        fields.Free();
        return 1;
    }
    // Records of the same count belong to the same result (a new result set frees them), so
    // their names and column descriptions are already in place.
    const bool fresh = fields.size() != static_cast<size_t>(columns);
    if (fresh && !fields.Allocate(static_cast<size_t>(columns))) {
        db_.SetErrorText(u"Out of memory for the field records.");
        return -1;
    }
    const MYSQL_ROW row = m_mysql->Row();
    const MYSQL_FIELD* descriptions = fresh ? m_mysql->Fields() : nullptr;
    for (int32_t i = 0; i < columns; ++i) {
        QXField& field = fields[static_cast<size_t>(i)];
        ReadyFieldForText(field, row != nullptr);
        if (row != nullptr && !SetValueText(row[i], &field.value.bstrVal)) {
            VariantClear(&field.value);
            db_.SetErrorText(u"Out of memory for the field records.");
            return -1;
        }
        if (descriptions != nullptr) {
            const MYSQL_FIELD& column = descriptions[i];
            SetFieldName(field, qx::AnsiToWide(column.name != nullptr ? column.name : ""));
            field.length =
                static_cast<int32_t>(std::min<unsigned long long>(column.length, INT32_MAX));
            field.scale = static_cast<int32_t>(column.decimals);
            field.numeric = IsNumericType(column.type) ? 1 : 0;
        }
    }
    return 1;
}
