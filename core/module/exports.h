// The four functions the component's shared module exports to COM.
#pragma once

#include "platform/guid/guid.h"
#include "platform/win32/hresult.h"
#include "platform/win32/types.h"

QXAPI HRESULT DllCanUnloadNow(void);
QXAPI HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);
QXAPI HRESULT DllRegisterServer(void);
QXAPI HRESULT DllUnregisterServer(void);
