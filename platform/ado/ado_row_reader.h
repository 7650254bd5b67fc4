// An interface of this layer's own beside ADO's: the fields of a recordset's current row read
// without a Field object and a fresh VARIANT per value. A reader of many rows (the component's
// ADO back-end) asks a recordset for it and keeps to the Fields collection when the recordset
// lacks it. Types, values and failures are the ones Field.Type and Field.Value give.
#pragma once

#include "platform/ado/ado_types.h"
#include "platform/com/unknown.h"
#include "platform/variant/variant.h"

inline constexpr IID IID_QxAdoRowReader = qx::GuidLiteral("{8C9A2E4B-B531-49D9-98D0-D9A98DF8403F}");

struct IQxAdoRowReader : IUnknown {
    // Fields.Item(column).Type.
    STDMETHOD(ColumnType)(LONG column, DataTypeEnum* type) = 0;
    // Fields.Item(column).Value into *value, which holds an earlier value or is empty: what it
    // held is cleared, except that a string's memory takes the new text where it fits. On a
    // failure *value is left empty.
    STDMETHOD(ReadValue)(LONG column, VARIANT* value) = 0;
};
