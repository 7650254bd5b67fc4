// The schema lists of Type 5: SHOW TABLES for the tables (every row a "TABLE", as the
// statement gives no kind) and SHOW COLUMNS for a table's columns, each column typed by its
// own type text. Both run through the object's MySQL client and are walked with the object's
// cursor.
#include <array>
#include <string>

#include "backends/mysql/mysql_backend.h"
#include "core/object/catalogue_walk.h"
#include "core/object/qxdb.h"

namespace {

// The first words of the type texts of the numeric column types: the client's rule (DECIMAL
// through INT24 with TIMESTAMP, YEAR and NEWDECIMAL) in the words the server writes them.
constexpr std::array<std::u16string_view, 13> kNumericTypeWords = {
    u"tinyint", u"smallint", u"mediumint", u"int",     u"integer",   u"bigint", u"float",
    u"double",  u"real",     u"decimal",   u"numeric", u"timestamp", u"year"};

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// A name as a MySQL identifier: in backquotes, each one inside doubled.
std::u16string QuotedIdentifier(std::u16string_view name) {
    std::u16string out = u"`";
    for (char16_t c : name) {
        if (c == u'`') out += u'`';
        out += c;
    }
    return out + u"`";
}

std::u16string_view TextOf(const VARIANT& value) {
    return value.vt == VT_BSTR ? std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal))
                               : std::u16string_view();
}

}  // namespace

bool MySqlBackend::IsNumericTypeText(std::u16string_view type) {
    std::u16string word;
    for (char16_t c : type) {
        if (c == u'(' || c == u' ' || c == u'\t') break;
        word += FoldAscii(c);
    }
    for (std::u16string_view numeric : kNumericTypeWords)
        if (word == numeric) return true;
    return false;
}

HRESULT MySqlBackend::GetTables(TableList& tables) {
    if (FAILED(db_.Connect())) return E_FAIL;
    CatalogueWalk walk(db_);
    // A failed statement lists nothing.
    if (!m_mysql->Execute(u"SHOW TABLES")) return S_OK;
    walk.SetHolding(true);
    m_mysqlFirstRow = 0;
    const auto rows = static_cast<int32_t>(m_mysql->GetRowCount() & 0xFFFFFFFFu);
    if (rows <= 0) return S_OK;
    tables.Allocate(static_cast<size_t>(rows));
    return walk.Fill(tables.size(), false, [&](size_t i, const QXField* records, size_t count) {
        if (count < 1) return;
        tables[i].name = VariantToBstr(records[0].value, true);
        tables[i].type = SysAllocString(u"TABLE");
    });
}

HRESULT MySqlBackend::GetColumns(BSTR table, ColumnList& columns) {
    CatalogueWalk walk(db_);
    if (FAILED(db_.Connect())) return E_FAIL;
    const std::u16string_view name(table, SysStringLen(table));
    if (!m_mysql->Execute(u"SHOW COLUMNS FROM " + QuotedIdentifier(name))) {
        TakeMySqlError();
        return E_FAIL;
    }
    walk.SetHolding(true);
    m_mysqlFirstRow = 0;
    const auto rows = static_cast<int32_t>(m_mysql->GetRowCount() & 0xFFFFFFFFu);
    if (rows <= 0) return S_OK;
    columns.Allocate(static_cast<size_t>(rows));
    return walk.Fill(columns.size(), false, [&](size_t i, const QXField* records, size_t count) {
        if (count < 2) return;
        columns[i].name = VariantToBstr(records[0].value, true);
        columns[i].type = IsNumericTypeText(TextOf(records[1].value)) ? 1 : 0;
    });
}
