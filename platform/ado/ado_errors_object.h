// The Errors collection of a connection (live: it always shows the connection's last
// failure) and its Error objects (each a copy of one entry).
#pragma once

#include <memory>

#include "platform/ado/ado_errors.h"
#include "platform/ado/odbc_link.h"
#include "platform/com/com_ptr.h"

namespace qx::ado {

ComPtr<Errors> MakeErrorsCollection(std::shared_ptr<ErrorList> list);

// The 0-based position an ADO collection index names (an integer of any width, or text that
// holds one); false when it names none.
bool IndexFromVariant(const VARIANT& index, LONG* position);

}  // namespace qx::ado
