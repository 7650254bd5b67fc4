// The COM library calls a client makes: initialisation, ProgID look-up, object creation and
// the task allocator. Creation looks in the process's class table first (where the layer's
// own stand-in classes live), then in the registry: InprocServer32 → load → DllGetClassObject.
#pragma once

#include "platform/com/unknown.h"
#include "platform/guid/guid.h"
#include "platform/win32/types.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER =
    CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// Counted per thread: the first call answers S_OK, later ones S_FALSE.
QXAPI HRESULT CoInitialize(LPVOID reserved);
QXAPI HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
QXAPI void CoUninitialize(void);

// The process class table first, then HKEY_CLASSES_ROOT\<ProgID>\CLSID.
QXAPI HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
// Needs CoInitialize on the calling thread (CO_E_NOTINITIALIZED otherwise), as on Windows.
// An in-process server once loaded stays loaded for the life of the process.
QXAPI HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID serverInfo, REFIID iid,
                               LPVOID* object);
QXAPI HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID iid,
                               LPVOID* object);

QXAPI LPVOID CoTaskMemAlloc(SIZE_T bytes);
QXAPI LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
QXAPI void CoTaskMemFree(LPVOID block);

// The process class table: a class registered here is created without the registry. The table
// holds a reference on the factory until the class is revoked.
QXAPI HRESULT QxRegisterProcessClass(REFCLSID clsid, LPCOLESTR progId, IClassFactory* factory);
QXAPI HRESULT QxRevokeProcessClass(REFCLSID clsid);
