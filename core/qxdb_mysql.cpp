// Type 5: the object's requests through its MySqlClient, and its field records filled from
// the client's current row.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>

#include "backends/mysql_client.h"
#include "core/qxdb.h"
#include "platform/codepage/codepage.h"

namespace {

// The client library's rule for numeric column types: DECIMAL through INT24 (TIMESTAMP
// included), YEAR and NEWDECIMAL.
bool IsNumericType(enum_field_types type) {
    return type <= MYSQL_TYPE_INT24 || type == MYSQL_TYPE_YEAR || type == MYSQL_TYPE_NEWDECIMAL;
}

// A value of the row as a COM string; SQL NULL stays a null string, which reads as empty.
BSTR ValueText(const char* value) {
    if (value == nullptr) return nullptr;
    const std::u16string text = qx::AnsiToWide(value);
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

void QXDb::MySqlClientDeleter::operator()(MySqlClient* client) const {
    std::unique_ptr<MySqlClient> owned(client);
}

bool QXDb::EnsureMySqlClient() {
    if (m_mysql) return true;
    try {
        m_mysql.reset(std::make_unique<MySqlClient>().release());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void QXDb::TakeMySqlError() {
    int32_t number = 0;
    std::string text;
    m_mysql->GetLastError(&number, &text);
    m_errorCode = number;
    m_errorText = qx::Bstr::FromAnsi(text);
}

HRESULT QXDb::ConnectMySql() {
    if (!EnsureMySqlClient()) return E_FAIL;
    if (m_mysql->Connect(m_Server.view(), m_User.view(), m_Password.view(), m_Database.view(),
                         m_Charset.view()))
        return S_OK;
    TakeMySqlError();
    return E_FAIL;
}

HRESULT QXDb::OpenMySql() {
    if (!EnsureMySqlClient()) return E_FAIL;
    if (!m_mysql->IsConnected() && FAILED(Connect())) {
        TakeMySqlError();
        return E_FAIL;
    }
    if (!m_mysql->Execute(m_effectiveSql.view())) {
        TakeMySqlError();
        return E_FAIL;
    }
    m_mysqlFirstRow = 1;
    return S_OK;
}

bool QXDb::ExecuteMySql(BSTR sql) {
    if (!EnsureMySqlClient()) return false;
    m_errorText = qx::Bstr(u"");
    if (!m_mysql->IsConnected() &&
        !m_mysql->Connect(m_Server.view(), m_User.view(), m_Password.view(), m_Database.view(),
                          m_Charset.view())) {
        TakeMySqlError();
        return false;
    }
    if (!m_mysql->Execute(qx::Bstr(sql).view())) {
        TakeMySqlError();
        return false;
    }
    m_mysql->FreeResult();
    return true;
}

int QXDb::Close_Inter_MySql() {
    if (m_mysql) m_mysql->FreeResult();
    FreeFields();
    return 1;
}

int QXDb::FillFields_Inter_MySql() {
    if (!m_mysql) {
        m_fields.Free();
        return 0;
    }
    const int32_t columns = m_mysql->GetFieldCount();
    if (columns <= 0) {
        m_fields.Free();
        return 1;
    }
    // Records of the same count belong to the same result (a new result set frees them), so
    // their names and column descriptions are already in place.
    const bool fresh = m_fields.size() != static_cast<size_t>(columns);
    if (fresh && !m_fields.Allocate(static_cast<size_t>(columns))) {
        SetErrorText(u"Out of memory for the field records.");
        return -1;
    }
    const MYSQL_ROW row = m_mysql->Row();
    const MYSQL_FIELD* descriptions = fresh ? m_mysql->Fields() : nullptr;
    for (int32_t i = 0; i < columns; ++i) {
        QXField& field = m_fields[static_cast<size_t>(i)];
        VariantClear(&field.value);
        std::free(field.dataBuffer);
        std::free(field.rawBuffer);
        field.dataBuffer = nullptr;
        field.rawBuffer = nullptr;
        field.dateKind = 0;
        if (row != nullptr) {
            field.value.vt = VT_BSTR;
            field.value.bstrVal = ValueText(row[i]);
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
