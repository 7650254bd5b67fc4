// An "ADODB.Connection" class for the process class table that records what the component asks
// of it: the properties set, the Open arguments, and how many of its objects are alive. A
// connection string containing "FAIL" makes Open fail, as a refused log-on would.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ado/ado_classes.h"
#include "platform/ado/ado_connection.h"
#include "platform/com/com_runtime.h"

namespace qxtest {

struct AdoOpenCall {
    std::u16string connectionString;
    bool userIdEmpty = false;
    bool passwordEmpty = false;
    LONG options = -1;
    LONG timeout = -1;      // ConnectionTimeout set before the open
    int32_t location = -1;  // CursorLocation set before the open
};

class AdoRecord {
  public:
    std::atomic<int> live{0};
    std::atomic<int> created{0};

    void Add(AdoOpenCall call) {
        std::lock_guard<std::mutex> lock(mutex_);
        opens_.push_back(std::move(call));
    }
    std::vector<AdoOpenCall> Opens() {
        std::lock_guard<std::mutex> lock(mutex_);
        return opens_;
    }

  private:
    std::mutex mutex_;
    std::vector<AdoOpenCall> opens_;
};

inline AdoRecord& TheAdoRecord() {
    static AdoRecord record;
    return record;
}

class RecordingAdoConnection final : public _Connection {
  public:
    RecordingAdoConnection() {
        ++TheAdoRecord().live;
        ++TheAdoRecord().created;
    }
    ~RecordingAdoConnection() { --TheAdoRecord().live; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID__Connection) {
            *object = static_cast<_Connection*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --refs_;
        if (left == 0) std::unique_ptr<RecordingAdoConnection> self(this);
        return left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        return E_NOTIMPL;
    }

    // The members the pool does not call.
    STDMETHODIMP get_Properties(Properties**) override { return E_NOTIMPL; }
    STDMETHODIMP get_ConnectionString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_ConnectionString(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_CommandTimeout(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_CommandTimeout(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_ConnectionTimeout(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Version(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Close() override { return E_NOTIMPL; }
    STDMETHODIMP Execute(BSTR, VARIANT*, LONG, _Recordset**) override { return E_NOTIMPL; }
    STDMETHODIMP BeginTrans(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CommitTrans() override { return E_NOTIMPL; }
    STDMETHODIMP RollbackTrans() override { return E_NOTIMPL; }
    STDMETHODIMP get_Errors(Errors**) override { return E_NOTIMPL; }
    STDMETHODIMP get_DefaultDatabase(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DefaultDatabase(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsolationLevel(IsolationLevelEnum*) override { return E_NOTIMPL; }
    STDMETHODIMP put_IsolationLevel(IsolationLevelEnum) override { return E_NOTIMPL; }
    STDMETHODIMP get_Attributes(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Attributes(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_CursorLocation(CursorLocationEnum*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Mode(ConnectModeEnum*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Mode(ConnectModeEnum) override { return E_NOTIMPL; }
    STDMETHODIMP get_Provider(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Provider(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_State(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP OpenSchema(SchemaEnum, VARIANT, VARIANT, _Recordset**) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Cancel() override { return E_NOTIMPL; }

    STDMETHODIMP put_ConnectionTimeout(LONG seconds) override {
        timeout_ = seconds;
        return S_OK;
    }
    STDMETHODIMP put_CursorLocation(CursorLocationEnum location) override {
        location_ = location;
        return S_OK;
    }
    STDMETHODIMP Open(BSTR connectionString, BSTR userId, BSTR password, LONG options) override {
        AdoOpenCall call;
        call.connectionString = connectionString ? connectionString : u"";
        call.userIdEmpty = userId != nullptr && userId[0] == 0;
        call.passwordEmpty = password != nullptr && password[0] == 0;
        call.options = options;
        call.timeout = timeout_;
        call.location = location_;
        const bool refuse = call.connectionString.find(u"FAIL") != std::u16string::npos;
        TheAdoRecord().Add(std::move(call));
        return refuse ? E_FAIL : S_OK;
    }

  private:
    std::atomic<ULONG> refs_{0};
    LONG timeout_ = -1;
    int32_t location_ = -1;
};

// Stands in for the platform's own "ADODB.Connection" for the scope's life, and puts that one
// back at the end. The factory is static: its count is never touched by more than the table.
class ScopedAdoClass {
  public:
    ScopedAdoClass() {
        QxRevokeProcessClass(CLSID_AdoConnection);
        QxRegisterProcessClass(CLSID_AdoConnection, kAdoConnectionProgId, &factory_);
    }
    ~ScopedAdoClass() {
        QxRevokeProcessClass(CLSID_AdoConnection);
        QxAdoRegisterClasses();
    }
    ScopedAdoClass(const ScopedAdoClass&) = delete;
    ScopedAdoClass& operator=(const ScopedAdoClass&) = delete;

  private:
    class Factory final : public IClassFactory {
      public:
        STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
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
            if (outer != nullptr) return CLASS_E_NOAGGREGATION;
            auto made = std::make_unique<RecordingAdoConnection>();
            made->AddRef();
            const HRESULT hr = made->QueryInterface(iid, object);
            made.release()->Release();
            return hr;
        }
        STDMETHODIMP LockServer(BOOL) override { return S_OK; }
    };
    Factory factory_;
};

// No "ADODB.Connection" in the process for the scope's life: the platform's own class is taken
// out and put back at the end.
class ScopedNoAdoClass {
  public:
    ScopedNoAdoClass() { QxRevokeProcessClass(CLSID_AdoConnection); }
    ~ScopedNoAdoClass() { QxAdoRegisterClasses(); }
    ScopedNoAdoClass(const ScopedNoAdoClass&) = delete;
    ScopedNoAdoClass& operator=(const ScopedNoAdoClass&) = delete;
};

}  // namespace qxtest
