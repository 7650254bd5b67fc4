// The layer's classes in the process class table: "ADODB.Connection" and "ADODB.Recordset"
// are there from the moment the platform library is loaded, with no registration step.
#pragma once

#include "platform/win32/types.h"

// Puts back any of the two classes that is missing from the table (after a test replaced
// one with a stand-in of its own and revoked that). S_OK when both are registered.
QXAPI HRESULT QxAdoRegisterClasses(void);
