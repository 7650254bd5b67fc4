// A stored value turned into what a define asks for: its NUMBER, its DATE or its text, by the
// type its column is described with.
#pragma once

#include <sqlite3.h>

#include <string>

#include "tests/oci_standin/handles.h"
#include "tests/oci_standin/oracle_number.h"

namespace standin {

// Each gives 0 or the ORA number of why the value does not convert; *detail names the types
// of an ORA-00932.
sb4 StoredNumber(sqlite3_stmt* stmt, int i, const ColumnDescription& column, Decimal* value,
                 std::string* detail);
sb4 StoredDate(sqlite3_stmt* stmt, int i, const ColumnDescription& column, OCIDate* value,
               std::string* detail);
// In the session's character set; a CHAR column is padded to its size.
sb4 StoredText(sqlite3_stmt* stmt, int i, const ColumnDescription& column, ub2 charset,
               std::string* value);

enum class WriteOutcome { kDone, kTruncated, kFailed };
// Writes column i of the statement's current row into slot `slot` of a define's buffers
// (value, indicator, length and return code, where given), as an array fetch does. A text
// longer than the buffer is cut and reported kTruncated; a value that does not convert, or a
// NULL without an indicator, is kFailed with its error in *record.
WriteOutcome WriteValue(sqlite3_stmt* stmt, int i, const ColumnDescription& column,
                        const Define& define, ub4 slot, ub2 charset, ErrorRecord* record);

}  // namespace standin
