/*
 * Enters the ADO connection and recordset classes in the process class table when the library is
 * loaded. Each class has one static factory, and its CreateInstance makes a new object per call.
 */
#include "platform/ado/ado_classes.h"

#include "platform/ado/ado_connection_object.h"
#include "platform/ado/ado_recordset_object.h"
#include "platform/com/com_runtime.h"

namespace qx::ado {
namespace {

// Lives as long as the process: the table's reference count on it is never the one that ends it.
template <class Object, class Interface>
class StaticFactory final : public IClassFactory {
  public:
    // No reference is added, since the factory is never freed by its count.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers: Release never reports 0, so no caller sees the factory as gone.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;  // ADO's objects do not aggregate
        // made holds the first reference and QueryInterface adds the caller's. If the interface is
        // refused, the object ends with this scope.
        ComPtr<Interface> made = MakeObject<Interface, Object>();
        return made->QueryInterface(iid, object);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

StaticFactory<ConnectionObject, _Connection> g_connectionFactory;
StaticFactory<RecordsetObject, _Recordset> g_recordsetFactory;

HRESULT RegisterIfMissing(REFCLSID clsid, LPCOLESTR progId, IClassFactory* factory) {
    // The table answers E_INVALIDARG for a class it already holds, which makes repeated calls
    // harmless.
    const HRESULT hr = QxRegisterProcessClass(clsid, progId, factory);
    return hr == E_INVALIDARG ? S_OK : hr;  // already there
}

[[gnu::constructor]] void RegisterAtLoad() {
    QxAdoRegisterClasses();
}

}  // namespace
}  // namespace qx::ado

QXAPI HRESULT QxAdoRegisterClasses(void) {
    using namespace qx::ado;
    // Both classes are tried even if the first fails; the first failure is the one returned.
    const HRESULT connection =
        RegisterIfMissing(CLSID_AdoConnection, kAdoConnectionProgId, &g_connectionFactory);
    const HRESULT recordset =
        RegisterIfMissing(CLSID_AdoRecordset, kAdoRecordsetProgId, &g_recordsetFactory);
    return FAILED(connection) ? connection : recordset;
}
