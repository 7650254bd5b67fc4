// The schema lists of Type 2 from the server's catalogue: sysobjects for the user tables and
// views, syscolumns joined with it for a table's columns with their ADO type codes. Each list
// counts its rows with a query of its own first, since the cursor's end test takes that count;
// then the catalogue query runs through the back-end's open and is walked with the object's
// cursor, each row's values loaded before its records are read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backends/sybase/sybase_backend.h"
#include "backends/sybase/sybase_type_map.h"
#include "core/object/catalogue_walk.h"
#include "core/object/qxdb.h"
#include "platform/codepage/codepage.h"

namespace {

constexpr std::u16string_view kTablesQuery =
    u"SELECT name, 'TABLE' as type FROM sysobjects WHERE type = 'U'  union  SELECT name, 'VIEW' "
    u"as type FROM sysobjects WHERE type = 'V' ";

constexpr std::u16string_view kColumnsJoin =
    u" FROM syscolumns, sysobjects WHERE syscolumns.id = sysobjects.id AND sysobjects.name = ";

// A text as an SQL string literal: in single quotes, each one inside doubled.
std::u16string Literal(std::u16string_view text) {
    std::u16string out = u"'";
    for (char16_t c : text) {
        if (c == u'\'') out += u'\'';
        out += c;
    }
    return out + u"'";
}

// The decimal number at the start of a value's text (every Type 2 value is text); 0 when the
// text starts with none, and a number beyond 32 bits is no count either.
int32_t LeadingNumber(const VARIANT& value) {
    if (value.vt != VT_BSTR || value.bstrVal == nullptr) return 0;
    const std::string text = qx::WideToAnsi(value.bstrVal);
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || number < INT32_MIN || number > INT32_MAX) return 0;
    return static_cast<int32_t>(number);
}

// While a list runs, an "exec" that the object's SQL held does not make the catalogue opens
// procedure calls.
class CatalogueScope {
  public:
    explicit CatalogueScope(bool& listing) : listing_(listing) { listing_ = true; }
    ~CatalogueScope() { listing_ = false; }
    CatalogueScope(const CatalogueScope&) = delete;
    CatalogueScope& operator=(const CatalogueScope&) = delete;

  private:
    bool& listing_;
};

}  // namespace

bool SybaseBackend::CountCatalogueRows(CatalogueWalk& walk, std::u16string_view countSql,
                                       int32_t* rows) {
    *rows = 0;
    const qx::Bstr& sql = walk.SetText(countSql);
    if (!Open_Inter_Sybase(std::u16string(sql.view()), nullptr)) return false;
    GetValues_Inter_Sybase();
    if (m_rowsRead > 0 && !db_.Fields().empty()) *rows = LeadingNumber(db_.Fields()[0].value);
    // The count ends the catalogue query's cursor, as the count query of an open does.
    db_.SetCountResult(*rows);
    return Close_Inter_Sybase() != 0;
}

bool SybaseBackend::OpenCatalogue(CatalogueWalk& walk, std::u16string_view catalogueSql,
                                  int32_t rows) {
    const qx::Bstr& sql = walk.SetText(catalogueSql);
    if (!Open_Inter_Sybase(std::u16string(sql.view()), nullptr, rows)) return false;
    walk.SetHolding(true);
    return true;
}

HRESULT SybaseBackend::GetTables(TableList& tables) {
    CatalogueScope listing(m_listingCatalogue);
    CatalogueWalk walk(db_);
    int32_t rows = 0;
    // A catalogue that cannot be read lists nothing.
    if (!CountCatalogueRows(
            walk, u"SELECT COUNT(*) from (" + std::u16string(kTablesQuery) + u") QXttt", &rows) ||
        rows <= 0 || !OpenCatalogue(walk, kTablesQuery, rows))
        return S_OK;
    tables.Allocate(static_cast<size_t>(rows));
    const HRESULT hr =
        walk.Fill(tables.size(), true, [&](size_t i, const QXField* records, size_t count) {
            if (count < 2) return;
            tables[i].name = VariantToBstr(records[0].value, true);
            tables[i].type = VariantToBstr(records[1].value, true);
        });
    // The rows are read: a close that fails takes nothing from the list.
    Close_Inter_Sybase();
    return hr;
}

HRESULT SybaseBackend::GetColumns(BSTR table, ColumnList& columns) {
    CatalogueScope listing(m_listingCatalogue);
    CatalogueWalk walk(db_);
    const std::u16string condition =
        std::u16string(kColumnsJoin) + Literal(std::u16string_view(table, SysStringLen(table)));
    int32_t rows = 0;
    if (!CountCatalogueRows(walk, u"SELECT COUNT(*)" + condition, &rows)) return E_FAIL;
    if (rows <= 0) return S_OK;
    if (!OpenCatalogue(walk, u"SELECT syscolumns.name, syscolumns.type" + condition, rows))
        return E_FAIL;
    columns.Allocate(static_cast<size_t>(rows));
    const HRESULT hr =
        walk.Fill(columns.size(), true, [&](size_t i, const QXField* records, size_t count) {
            if (count < 2) return;
            columns[i].name = VariantToBstr(records[0].value, true);
            columns[i].type = SybaseTypeToAdo(LeadingNumber(records[1].value));
        });
    if (!Close_Inter_Sybase()) return E_FAIL;
    return hr;
}
