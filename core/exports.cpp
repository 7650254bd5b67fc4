#include "core/exports.h"

#include "core/module.h"
#include "platform/dynlib/dynlib.h"

HRESULT DllCanUnloadNow(void) {
    const LONG locks = Module().GetLockCount();
    if (locks < 1) return S_OK;
    // Only the load's own lock left: no object and no server lock exists.
    if (locks == 1) FreeIdleGlobalConnections();
    return E_FAIL;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    return Module().GetClassObject(clsid, iid, object);
}

HRESULT DllRegisterServer(void) {
    return S_OK;
}

HRESULT DllUnregisterServer(void) {
    ModuleConfig& config = Config();
    if (config.satellite != nullptr) {
        // Live objects must not read texts from a library that is about to go.
        Module().SetResourceInstance(Module().ModuleInstance());
        FreeLibrary(config.satellite);
        config.satellite = nullptr;
    }
    return S_OK;
}
