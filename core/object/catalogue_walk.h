// The catalogue query of a schema list, walked with the object's own cursor (IsEOF, GetValues,
// GetFields, MoveNext), as a host walks a query. While the walk lives, the object's effective
// SQL is set aside (the back-end's open runs the catalogue text instead); it is put back when
// the walk ends, on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/object/qx_field.h"
#include "platform/bstr/bstr.h"
#include "platform/win32/hresult.h"

class QXDb;

class CatalogueWalk {
  public:
    // Sets the effective SQL aside and frees the records of the query the object had open.
    explicit CatalogueWalk(QXDb& db);
    ~CatalogueWalk();
    CatalogueWalk(const CatalogueWalk&) = delete;
    CatalogueWalk& operator=(const CatalogueWalk&) = delete;

    // The catalogue text as the object's effective SQL, for a back-end whose open runs that.
    const qx::Bstr& SetText(std::u16string_view sql);
    // Whether the back-end now holds the catalogue result, which the object's cursor walks.
    void SetHolding(bool holding);

    // The rows from the cursor's place to the end; a failing move ends the walk with its
    // result.
    HRESULT Count(int32_t* rows);
    // One call of row(index, records, record count) per row from the cursor's place, at most
    // limit rows; with valuesFirst GetValues loads each row before GetFields hands out the
    // records.
    using Row = std::function<void(size_t index, const QXField* records, size_t count)>;
    HRESULT Fill(size_t limit, bool valuesFirst, const Row& row);

  private:
    QXDb& db_;
    qx::Bstr kept_;
};
