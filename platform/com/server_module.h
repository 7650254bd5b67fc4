// The COM server module of an in-process server: its instance, the module that string-table
// look-ups read (the resource instance) and the lock count that keeps it loaded.
#pragma once

#include <atomic>

#include "platform/guid/guid.h"
#include "platform/win32/hresult.h"
#include "platform/win32/types.h"

namespace qx {

class ServerModule {
  public:
    void Init(HINSTANCE instance, const GUID& libid) {
        instance_ = instance;
        resourceInstance_ = instance;
        libid_ = libid;
    }
    void Term() {}

    LONG Lock() { return ++lockCount_; }
    LONG Unlock() { return --lockCount_; }
    LONG GetLockCount() const { return lockCount_.load(); }

    HINSTANCE ModuleInstance() const { return instance_; }
    HINSTANCE ResourceInstance() const { return resourceInstance_; }
    void SetResourceInstance(HINSTANCE instance) { resourceInstance_ = instance; }
    const GUID& LibId() const { return libid_; }

    // The object map is empty until a class is added to it.
    HRESULT GetClassObject(REFCLSID /*clsid*/, REFIID /*iid*/, void** object) {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }

  private:
    HINSTANCE instance_ = nullptr;
    HINSTANCE resourceInstance_ = nullptr;
    GUID libid_{};
    std::atomic<LONG> lockCount_{0};
};

}  // namespace qx
