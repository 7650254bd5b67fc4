// The walk over a schema list's catalogue result, through the object's own cursor.
#include "core/object/catalogue_walk.h"

#include <climits>

#include "core/object/qxdb.h"

// The swap hands back the old SQL, which kept_ holds until the destructor returns it. The holding
// flag is cleared first because the records of the earlier query are about to go.
CatalogueWalk::CatalogueWalk(QXDb& db) : db_(db), kept_(db.SwapEffectiveSql(qx::Bstr())) {
    db_.SetHoldsResult(false);
    db_.FreeFields();
}

// The catalogue result is the list's, not the host's: the cursor reads at its end again.
CatalogueWalk::~CatalogueWalk() {
    db_.SetHoldsResult(false);
    db_.SwapEffectiveSql(std::move(kept_));
}

// The reference is to the object's own text, so the next SetText or the end of the walk replaces
// what it shows.
const qx::Bstr& CatalogueWalk::SetText(std::u16string_view sql) {
    db_.SwapEffectiveSql(qx::Bstr(sql));
    return db_.EffectiveSql();
}

void CatalogueWalk::SetHolding(bool holding) {
    db_.SetHoldsResult(holding);
}

// Counting moves the cursor to the end, so the result must be set back to its first row before
// Fill can read the same rows.
HRESULT CatalogueWalk::Count(int32_t* rows) {
    *rows = 0;
    for (;;) {
        VARIANT_BOOL eof = VARIANT_FALSE;
        if (const HRESULT hr = db_.IsEOF(&eof); FAILED(hr)) return hr;
        // Stopping at INT32_MAX keeps the increment below from overflowing.
        if (eof != VARIANT_FALSE || *rows == INT32_MAX) return S_OK;
        ++*rows;
        if (const HRESULT hr = db_.MoveNext(); FAILED(hr)) return hr;
    }
}

HRESULT CatalogueWalk::Fill(size_t limit, bool valuesFirst, const Row& row) {
    for (size_t index = 0; index < limit; ++index) {
        VARIANT_BOOL eof = VARIANT_FALSE;
        if (const HRESULT hr = db_.IsEOF(&eof); FAILED(hr)) return hr;
        if (eof != VARIANT_FALSE) return S_OK;
        if (valuesFirst)
            if (const HRESULT hr = db_.GetValues(); FAILED(hr)) return hr;
        LONG count = 0;
        QXField* records = nullptr;
        if (const HRESULT hr = db_.GetFields(&count, &records); FAILED(hr)) return hr;
        // A negative count would turn into a huge size_t, so it is passed on as 0.
        row(index, records, count > 0 ? static_cast<size_t>(count) : 0);
        if (const HRESULT hr = db_.MoveNext(); FAILED(hr)) return hr;
    }
    return S_OK;
}
