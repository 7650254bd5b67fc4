// The rows of a client-side static cursor: every row of a result is read at open, so counts,
// moves in both directions and clones need no further driver calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ado/ado_types.h"
#include "platform/ado/odbc_link.h"
#include "platform/variant/variant.h"

namespace qx::ado {

struct Column {
    std::u16string name;
    DataTypeEnum type = adEmpty;
    SQLSMALLINT sqlType = 0;
    LONG definedSize = 0;
    BYTE precision = 0;
    BYTE scale = 0;
    LONG attributes = 0;  // FieldAttributeEnum bits
};

struct Rowset {
    std::vector<Column> columns;
    std::vector<std::vector<qx::Variant>> rows;  // VT_NULL for a NULL
};

// ADO's type for an ODBC SQL type (SQL_* codes); text types the map does not know become
// adVarWChar. Exported so the mapping can be checked for driver types no local driver reports.
QX_EXPORT DataTypeEnum DataTypeFromSqlType(SQLSMALLINT sqlType, bool isUnsigned);

// The VARIANT type a value of an ADO type arrives in.
QX_EXPORT VARTYPE VarTypeOf(DataTypeEnum type);

// The field's ActualSize for a value, in bytes: of binary as it is, of wide text two a
// character, of narrow text its form in the ANSI code page; the fixed width of a number or
// date; 0 for NULL.
LONG ActualSizeOf(const Column& column, const VARIANT& value);

// Reads the columns and every row of the open result on statement. On a failure errors holds
// the driver's diagnostics.
HRESULT FetchAll(const OdbcHandle& statement, Rowset* rowset, ErrorList* errors);

}  // namespace qx::ado
