// The COM server module of an in-process server: its object map (the classes it serves), its
// instance, the module that string-table look-ups read (the resource instance) and the lock
// count that tells whether it may unload.
#pragma once

#include <atomic>
#include <memory>

#include "platform/com/unknown.h"
#include "platform/guid/guid.h"
#include "platform/win32/hresult.h"
#include "platform/win32/types.h"

namespace qx {

using CreateObjectFn = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

// The module reads the class ID through this pointer on each look-up, so it must be non-null and
// stay valid as long as the map is in use.
struct ObjectMapEntry {
    const CLSID* clsid;
    CreateObjectFn create;
};

class ServerModule {
  public:
    // The map is borrowed, not copied, so the array must live until Term or the next Init. Init
    // also sets the resource instance back to the module's own, so a different one has to be set
    // afterwards.
    void Init(const ObjectMapEntry* map, size_t count, HINSTANCE instance, const GUID& libid) {
        map_ = map;
        mapCount_ = count;
        instance_ = instance;
        resourceInstance_ = instance;
        libid_ = libid;
    }
    // With the count at zero, GetClassObject finds nothing and answers CLASS_E_CLASSNOTAVAILABLE;
    // the lock count and the instances keep their values.
    void Term() {
        map_ = nullptr;
        mapCount_ = 0;
    }

    LONG Lock() { return ++lockCount_; }
    LONG Unlock() { return --lockCount_; }
    LONG GetLockCount() const { return lockCount_.load(); }

    HINSTANCE ModuleInstance() const { return instance_; }
    HINSTANCE ResourceInstance() const { return resourceInstance_; }
    void SetResourceInstance(HINSTANCE instance) { resourceInstance_ = instance; }
    const GUID& LibId() const { return libid_; }

    // A class factory for a class of the map.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);

  private:
    const ObjectMapEntry* map_ = nullptr;
    size_t mapCount_ = 0;
    HINSTANCE instance_ = nullptr;
    HINSTANCE resourceInstance_ = nullptr;
    GUID libid_{};
    std::atomic<LONG> lockCount_{0};
};

// Makes objects of one class; LockServer holds the module.
class ClassFactory final : public IClassFactory {
  public:
    ClassFactory(CreateObjectFn create, ServerModule* module) : create_(create), module_(module) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --count_;
        // The temporary owner deletes this object as the if statement ends, so the result comes
        // from the local and no member may be read after this line.
        if (left == 0) std::unique_ptr<ClassFactory> self(this);
        return left;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // An aggregating outer object has to receive the inner object's own IUnknown, so a request
        // for another interface is refused before the creator runs.
        if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        return create_(outer, iid, object);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            module_->Lock();
        else
            module_->Unlock();
        return S_OK;
    }

  private:
    CreateObjectFn create_;
    ServerModule* module_;
    // Starts at zero, not one, so whoever creates a factory must AddRef it first.
    std::atomic<ULONG> count_{0};
};

inline HRESULT ServerModule::GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    for (size_t i = 0; i < mapCount_; ++i) {
        if (*map_[i].clsid != clsid) continue;
        // The count goes from 0 to 1 with AddRef, to 2 if QueryInterface succeeds, and back to 1
        // for the caller. If the interface is refused, Release takes it from 1 to 0 and deletes
        // the factory. Without the AddRef, a successful call would hand out a deleted object.
        IClassFactory* factory = std::make_unique<ClassFactory>(map_[i].create, this).release();
        factory->AddRef();
        HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace qx
