// The schema lists of the host's query designer: GetTables and GetColumns build a list through
// the back-end of the current Type and keep it, the host reads it in place, and ClearPairs and
// ClearFieldDefs free it. A list that the host left uncleared is freed when the next one
// replaces it, and at the object's end.
#include "core/object/no_throw.h"
#include "core/object/qxdb.h"

namespace {

// The list a back-end built becomes the object's; the host gets its length and address.
template <class Record>
HRESULT Store(SchemaList<Record>& built, SchemaList<Record>& kept, LONG* count, Record** records) {
    kept = std::move(built);
    *count = kept.count();
    *records = kept.data();
    return S_OK;
}

}  // namespace

HRESULT QXDb::GetTables(LONG* count, TableEntry** tables) {
    if (count == nullptr || tables == nullptr) return E_POINTER;
    Trace("GetTables ...");
    m_tables.Free();
    return NoThrow([&] {
        TableList built;
        const HRESULT hr = Backend().GetTables(built);
        if (hr != S_OK) return hr;
        return Store(built, m_tables, count, tables);
    });
}

HRESULT QXDb::GetColumns(BSTR table, LONG* count, FieldDef** columns) {
    if (count == nullptr || columns == nullptr) return E_POINTER;
    Trace("GetColumns ...");
    m_columns.Free();
    return NoThrow([&] {
        ColumnList built;
        const HRESULT hr = Backend().GetColumns(table, built);
        if (hr != S_OK) return hr;
        return Store(built, m_columns, count, columns);
    });
}

HRESULT QXDb::ClearPairs() {
    m_tables.Free();
    return S_OK;
}

HRESULT QXDb::ClearFieldDefs() {
    m_columns.Free();
    return S_OK;
}
