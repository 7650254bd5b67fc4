// The schema lists of Type 4 from SQLite's own catalogue: sqlite_master for the tables and
// views, the table_info pragma for a table's columns. Both run through the object's SQLite
// client and are walked with the object's cursor.
#include <string>

#include "backends/sqlite/sqlite_backend.h"
#include "core/object/catalogue_walk.h"
#include "core/object/qxdb.h"
#include "platform/codepage/codepage.h"

namespace {

constexpr char kTablesQuery[] =
    "SELECT name,type FROM sqlite_master WHERE name not like 'sqlite%' and type <> 'index'";

// A text as an SQL string literal: in single quotes, each one inside doubled.
std::u16string Literal(std::u16string_view text) {
    std::u16string out = u"'";
    for (char16_t c : text) {
        if (c == u'\'') out += u'\'';
        out += c;
    }
    return out + u"'";
}

}  // namespace

HRESULT SqliteBackend::GetTables(TableList& tables) {
    db_.Connect();
    if (!m_sqlite) return E_FAIL;
    CatalogueWalk walk(db_);
    m_sqlite->SetSql(kTablesQuery);
    if (!Sqlite([](SqliteClient& c) { return c.Query(); })) return E_FAIL;
    walk.SetHolding(true);
    int32_t rows = 0;
    if (!Sqlite([&rows](SqliteClient& c) { return c.GetCount(&rows); })) return E_FAIL;
    if (rows <= 0) return S_OK;
    tables.Allocate(static_cast<size_t>(rows));
    // Anything but a table is a view: a trigger too.
    return walk.Fill(tables.size(), false, [&](size_t i, const QXField* records, size_t count) {
        if (count < 2) return;
        tables[i].name = VariantToBstr(records[0].value, true);
        const VARIANT& kind = records[1].value;
        const bool isTable =
            kind.vt == VT_BSTR &&
            std::u16string_view(kind.bstrVal, SysStringLen(kind.bstrVal)) == u"table";
        tables[i].type = SysAllocString(isTable ? u"TABLE" : u"VIEW");
    });
}

HRESULT SqliteBackend::GetColumns(BSTR table, ColumnList& columns) {
    CatalogueWalk walk(db_);
    if (FAILED(db_.Connect()) || !m_sqlite) return E_FAIL;
    const std::u16string_view name(table, SysStringLen(table));
    m_sqlite->SetSql(qx::WideToAnsi(u"PRAGMA table_info(" + Literal(name) + u")"));
    if (!Sqlite([](SqliteClient& c) { return c.Query(); })) return E_FAIL;
    walk.SetHolding(true);
    int32_t rows = 0;
    if (!Sqlite([&rows](SqliteClient& c) { return c.GetCount(&rows); })) return E_FAIL;
    if (rows <= 0) return S_OK;
    columns.Allocate(static_cast<size_t>(rows));
    bool read = true;
    const HRESULT hr = walk.Fill(columns.size(), false, [&](size_t i, const QXField*, size_t) {
        std::string text;
        read = read && Sqlite([&](SqliteClient& c) { return c.FieldValueByName("name", &text); });
        if (read) columns[i].name = qx::Bstr::FromAnsi(text).Detach();
        columns[i].type = 0;
    });
    return FAILED(hr) || !read ? E_FAIL : S_OK;
}
