// The schema lists of Type 1 from the user's catalogue views: USER_TABLES and USER_VIEWS for
// the tables and views, USER_TAB_COLUMNS for a table's columns with their ADO type codes. Each
// query runs through the back-end's open and is walked with the object's cursor, once to count
// and once more to fill.
#include <array>
#include <string>
#include <utility>

#include "backends/oracle/oracle_backend.h"
#include "core/object/catalogue_walk.h"
#include "core/object/qxdb.h"
#include "platform/codepage/codepage.h"

namespace {

constexpr char16_t kTablesQuery[] =
    u"SELECT TABLE_NAME AS name, 'TABLE' AS type FROM USER_TABLES  union  SELECT VIEW_NAME AS "
    u"name, 'VIEW' AS type FROM USER_VIEWS";

// Looked up first row first: CLOB and NCLOB share the codes of the varying texts.
constexpr std::array<std::pair<std::string_view, int32_t>, 14> kOracleTypeMap = {{
    {"CHAR", 129},
    {"NCHAR", 130},
    {"VARCHAR2", 200},
    {"NVARCHAR2", 202},
    {"CLOB", 200},
    {"NCLOB", 202},
    {"LONG", 128},
    {"FLOAT", 131},
    {"NUMBER", 131},
    {"DATE", 135},
    {"BLOB", 128},
    {"BFILE", 128},
    {"RAW", 128},
    {"LONG RAW", 128},
}};

// A text as an SQL string literal: in single quotes, each one inside doubled.
std::u16string Literal(std::u16string_view text) {
    std::u16string out = u"'";
    for (char16_t c : text) {
        if (c == u'\'') out += u'\'';
        out += c;
    }
    return out + u"'";
}

std::string AnsiText(const VARIANT& value) {
    qx::Bstr text = qx::Bstr::Adopt(VariantToBstr(value, true));
    return text.is_null() ? std::string() : text.ToAnsi();
}

}  // namespace

int32_t OracleBackend::OracleTypeToAdo(std::string_view typeName) {
    for (const auto& [name, code] : kOracleTypeMap)
        if (name == typeName) return code;
    return 0;
}

HRESULT OracleBackend::GetTables(TableList& tables) {
    CatalogueWalk walk(db_);
    const qx::Bstr& sql = walk.SetText(kTablesQuery);
    // A catalogue that cannot be read lists nothing.
    if (Open_Inter_Oracle(sql) != 1) return S_OK;
    walk.SetHolding(true);
    int32_t rows = 0;
    const HRESULT counted = walk.Count(&rows);
    Close_Inter_Oracle();
    if (FAILED(counted) || rows <= 0 || Open_Inter_Oracle(sql) != 1) return S_OK;
    tables.Allocate(static_cast<size_t>(rows));
    const HRESULT hr =
        walk.Fill(tables.size(), false, [&](size_t i, const QXField* records, size_t count) {
            if (count < 2) return;
            tables[i].name = VariantToBstr(records[0].value, true);
            tables[i].type = VariantToBstr(records[1].value, true);
        });
    Close_Inter_Oracle();
    return hr;
}

HRESULT OracleBackend::GetColumns(BSTR table, ColumnList& columns) {
    CatalogueWalk walk(db_);
    const std::u16string_view name(table, SysStringLen(table));
    const qx::Bstr& sql = walk.SetText(
        u"SELECT COLUMN_NAME, DATA_TYPE, DATA_LENGTH FROM USER_TAB_COLUMNS WHERE TABLE_NAME = " +
        Literal(name) + u" ORDER BY COLUMN_ID");
    if (Open_Inter_Oracle(sql) != 1) return E_FAIL;
    walk.SetHolding(true);
    int32_t rows = 0;
    const HRESULT counted = walk.Count(&rows);
    Close_Inter_Oracle();
    if (FAILED(counted)) return counted;
    // The second run failing leaves the list empty.
    if (rows <= 0 || Open_Inter_Oracle(sql) != 1) return S_OK;
    columns.Allocate(static_cast<size_t>(rows));
    const HRESULT hr =
        walk.Fill(columns.size(), false, [&](size_t i, const QXField* records, size_t count) {
            if (count < 2) return;
            columns[i].name = VariantToBstr(records[0].value, true);
            columns[i].type = OracleTypeToAdo(AnsiText(records[1].value));
        });
    Close_Inter_Oracle();
    return hr;
}
