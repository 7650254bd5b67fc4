// Bind values of the stand-in: what a placeholder's buffer holds, given to the store's
// statement as its parameter of the same name.
#pragma once

#include <sqlite3.h>

#include "tests/oci_standin/handles.h"

namespace standin {

// The external types a placeholder may be bound with.
bool AcceptedBindType(ub2 type);

// Gives every named parameter of the store's statement the value of its bind, text in the
// session's character set made UTF-8; an error record for a parameter that no bind serves
// or a value the store cannot take.
ErrorRecord BindValues(sqlite3_stmt* stmt, const BindMap& binds, ub2 charset);

}  // namespace standin
