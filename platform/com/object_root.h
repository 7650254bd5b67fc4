// Reference counting and identity for a COM object that may be aggregated. The object's
// interfaces send their IUnknown calls to the controlling unknown: the outer object when
// aggregated, else the object's own inner unknown. The count is atomic: the class is registered
// for any threading model, so references may come and go on several threads at once.
#pragma once

#include <atomic>
#include <memory>
#include <new>

#include "platform/com/unknown.h"

namespace qx {

// Derived provides:
//   HRESULT InternalQueryInterface(REFIID iid, void** object);  // no AddRef, E_NOINTERFACE
//   void DeleteThis();                                          // destroys the object
template <class Derived>
class ComObjectRoot {
  public:
    ComObjectRoot() : inner_(this) {}
    ComObjectRoot(const ComObjectRoot&) = delete;
    ComObjectRoot& operator=(const ComObjectRoot&) = delete;

    void SetOuter(IUnknown* outer) { outer_ = outer ? outer : &inner_; }
    bool IsAggregated() const { return outer_ != &inner_; }
    IUnknown* InnerUnknown() { return &inner_; }

    HRESULT OuterQueryInterface(REFIID iid, void** object) {
        return outer_->QueryInterface(iid, object);
    }
    ULONG OuterAddRef() { return outer_->AddRef(); }
    ULONG OuterRelease() { return outer_->Release(); }

  private:
    class Inner final : public IUnknown {
      public:
        explicit Inner(ComObjectRoot* root) : root_(root) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
            if (object == nullptr) return E_POINTER;
            *object = nullptr;
            if (iid == IID_IUnknown) {
                *object = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            HRESULT hr = static_cast<Derived*>(root_)->InternalQueryInterface(iid, object);
            if (SUCCEEDED(hr) && *object != nullptr) static_cast<IUnknown*>(*object)->AddRef();
            return hr;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++count_; }
        STDMETHODIMP_(ULONG) Release() override {
            const ULONG left = --count_;
            if (left == 0) static_cast<Derived*>(root_)->DeleteThis();
            return left;
        }

      private:
        ComObjectRoot* root_;
        std::atomic<ULONG> count_{0};
    };

    Inner inner_;
    IUnknown* outer_ = &inner_;
};

// The creation step of a class factory: a new object, aggregated into outer when one is
// given, answering iid (which must be IID_IUnknown when aggregated).
template <class T>
HRESULT CreateComObject(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    T* created = nullptr;
    try {
        created = std::make_unique<T>().release();  // owned by its reference count from here
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    created->SetOuter(outer);
    IUnknown* inner = created->InnerUnknown();
    inner->AddRef();
    HRESULT hr = inner->QueryInterface(iid, object);
    inner->Release();  // destroys the object when the query failed
    return hr;
}

}  // namespace qx
