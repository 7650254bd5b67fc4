// DOMDocument40 in the process class table: there from the moment the platform library is
// loaded, so CoCreateInstance finds it with no registration step, as the ADO classes are.
#include "platform/com/com_runtime.h"
#include "platform/msxml/dom_document.h"
#include "platform/msxml/msxml.h"

namespace qx::msxml {
namespace {

// Lives as long as the process: the table's reference count on it is never the one that ends it.
class DocumentFactory final : public IClassFactory {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return Guarded([&] { return DomDocument::Create()->QueryInterface(iid, object); });
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

DocumentFactory g_documentFactory;

[[gnu::constructor]] void RegisterAtLoad() {
    QxMsxmlRegisterClasses();
}

}  // namespace
}  // namespace qx::msxml

QXAPI HRESULT QxMsxmlRegisterClasses(void) {
    const HRESULT hr = QxRegisterProcessClass(CLSID_DOMDocument40, kDomDocument40ProgId,
                                              &qx::msxml::g_documentFactory);
    return hr == E_INVALIDARG ? S_OK : hr;  // already there
}
