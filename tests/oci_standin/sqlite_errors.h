// The ORA error a failure of the store stands for.
#pragma once

#include <string>

#include "tests/oci_standin/diagnostics.h"

namespace standin {

ErrorRecord OraFromSqlite(int rc, const std::string& message);

}  // namespace standin
