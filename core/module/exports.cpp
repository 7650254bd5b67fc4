/*
 * Answers COM's calls into the module: class objects, the unload question, and registration.
 * Registering and unregistering use the same script and the same type library description, both
 * built from the module's own path, so what one adds the other addresses. The lock count that
 * decides unloading lives in Module().
 */
#include "core/module/exports.h"

#include "core/module/module.h"
#include "core/object/type_library.h"
#include "platform/com/registrar.h"
#include "platform/dynlib/dynlib.h"
#include "resources/texts.h"

namespace {

std::string ModulePath() {
    return qx::ModuleFileName(Module().ModuleInstance());
}

qx::TypeLibRegistration TypeLibrary() {
    const std::string path = ModulePath();
    const size_t slash = path.find_last_of("/\\");
    return {LIBID_QUORVIXDBLib,
            1,
            0,
            kTypeLibraryHelpString,
            path,
            slash == std::string::npos ? std::string() : path.substr(0, slash),
            {{IID_IQXDb, "IQXDb"}}};
}

HRESULT RunScript(bool registering) {
    return qx::RunRegistryScript(qx::resources::kRegistryScript, registering,
                                 {{"MODULE", ModulePath()}});
}

}  // namespace

// The attach code holds one lock for good, so a count of 1 means idle; the answer is still a
// refusal, and the call serves as the moment to release pooled connections.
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
    HRESULT hr = RunScript(true);
    if (SUCCEEDED(hr)) hr = qx::RegisterTypeLibrary(TypeLibrary());
    return hr;
}

HRESULT DllUnregisterServer(void) {
    ModuleConfig& config = Config();
    if (config.satellite != nullptr) {
        // Live objects must not read texts from a library that is about to go.
        Module().SetResourceInstance(Module().ModuleInstance());
        FreeLibrary(config.satellite);
        config.satellite = nullptr;
    }
    HRESULT hr = RunScript(false);
    const HRESULT typeLib = qx::UnregisterTypeLibrary(TypeLibrary());
    // Both removals are tried even if the script fails; the script's error then takes precedence.
    return FAILED(hr) ? hr : typeLib;
}
