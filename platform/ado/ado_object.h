// What every object of the ADO layer shares: IUnknown through qx::ComObjectRoot, an IDispatch
// that answers no names (the layer is used through its vtables), and creation with arguments.
#pragma once

#include <memory>
#include <utility>

#include "platform/com/com_ptr.h"
#include "platform/com/no_names_dispatch.h"
#include "platform/com/object_root.h"
#include "platform/com/unknown.h"

namespace qx::ado {

// A new object of class T (which derives from Interface) with one reference, held by the result.
template <class Interface, class T, class... Args>
ComPtr<Interface> MakeObject(Args&&... args) {
    T* made = std::make_unique<T>(std::forward<Args>(args)...).release();  // owned by its count
    IUnknown* inner = made->InnerUnknown();
    inner->AddRef();
    ComPtr<Interface> result(static_cast<Interface*>(made));
    inner->Release();
    return result;
}

}  // namespace qx::ado

// IUnknown of a class that derives from qx::ComObjectRoot<Class>.
#define QX_ADO_UNKNOWN(Class)                                         \
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override { \
        return OuterQueryInterface(iid, object);                      \
    }                                                                 \
    STDMETHODIMP_(ULONG) AddRef() override {                          \
        return OuterAddRef();                                         \
    }                                                                 \
    STDMETHODIMP_(ULONG) Release() override {                         \
        return OuterRelease();                                        \
    }                                                                 \
    void DeleteThis() {                                               \
        std::unique_ptr<Class> self(this);                            \
    }
