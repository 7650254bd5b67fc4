// How the stand-in describes a select-list item: from the column's declared type in the store
// (VARCHAR2(n), CHAR(n), NUMBER(p,s), DATE, LONG, ...), else from the value of its first row.
#pragma once

#include <sqlite3.h>

#include "tests/oci_standin/handles.h"

namespace standin {

// Type, size, precision and scale of column i of the prepared statement; hasRow says whether
// the statement stands on its first row, whose value types an expression.
void DescribeColumn(sqlite3_stmt* stmt, int i, bool hasRow, ColumnDescription* column);
// The same for a declared type text, in any case (the catalogue's columns).
void DescribeDeclared(const char* declared, ColumnDescription* column);

}  // namespace standin
