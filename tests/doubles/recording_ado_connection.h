// An "ADODB.Connection" class for the process class table that records what the component asks
// of it: the properties set, the Open arguments, and how many of its objects are alive. A
// connection string containing "FAIL" makes Open fail, as a refused log-on would; a statement
// containing "FAIL" makes Execute fail, and every transaction call fails, with the errors the
// test put in the record in the connection's Errors. A connection opened with "THROW=memory"
// or "THROW=other" in its string throws std::bad_alloc or std::runtime_error from each command
// call after the open, as a layer below might that turns no failure into a COM error.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ado/ado_classes.h"
#include "platform/ado/ado_connection.h"
#include "platform/ado/ado_errors.h"
#include "platform/com/com_runtime.h"

namespace qxtest {

// Replaces the ADO connection class by a double and keeps what callers did to it in one
// process-wide AdoRecord. ScopedAdoClass registers a factory whose connections count themselves in
// that record and hold the timeout and cursor location until Open, which files them with its
// arguments as an AdoOpenCall. After a failing call the caller reads Errors, served from the list
// that the test stored beforehand. Nothing here resets the record, so counts and opens add up over
// the process and tests should compare with the values they started from.
struct AdoOpenCall {
    std::u16string connectionString;
    // True only for a string that is present and empty. A null BSTR leaves it false, so a test can
    // tell the two apart.
    bool userIdEmpty = false;
    bool passwordEmpty = false;
    LONG options = -1;
    // Stays -1 when the property was not put before the open.
    LONG timeout = -1;      // ConnectionTimeout set before the open
    int32_t location = -1;  // CursorLocation set before the open
};

struct AdoErrorEntry {
    LONG number;
    std::u16string description;
};

class AdoRecord {
  public:
    // Goes up in the connection's constructor and down in its destructor, so a leaked reference
    // shows as a value that does not come back down. created only grows.
    std::atomic<int> live{0};
    std::atomic<int> created{0};
    // Has no lock, unlike the list of opens: fill it before other threads can make calls that read
    // it.
    std::vector<AdoErrorEntry> errors;  // what a failing call leaves in Errors

    void Add(AdoOpenCall call) {
        std::lock_guard<std::mutex> lock(mutex_);
        opens_.push_back(std::move(call));
    }
    // Returns a copy, so the caller can walk it without the lock while other threads add opens.
    std::vector<AdoOpenCall> Opens() {
        std::lock_guard<std::mutex> lock(mutex_);
        return opens_;
    }

  private:
    std::mutex mutex_;
    std::vector<AdoOpenCall> opens_;
};

inline AdoRecord& TheAdoRecord() {
    // Built on first use, and the same object in every source file that includes this header,
    // because the function is inline.
    static AdoRecord record;
    return record;
}

// The IUnknown and IDispatch of the recording objects: one interface, a plain count.
template <class Interface, class Self>
class RecordingObject : public Interface {
  public:
    // Release destroys the object through a RecordingObject pointer. Without a virtual destructor
    // the derived one would not run, and the live count would stay too high.
    virtual ~RecordingObject() = default;
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // Each derived class supplies its own kIid. One pointer answers for the three ids because
        // the object has a single interface chain.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == Self::kIid) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is kept in a local, since refs_ is gone once the object has been
        // destroyed. The temporary unique_ptr does the deleting.
        const ULONG left = --refs_;
        if (left == 0) std::unique_ptr<RecordingObject> self(this);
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

  private:
    // Starts at 0, not 1: whoever makes an object must call AddRef before handing it out, or the
    // first Release would wrap the count around and leave the object alive.
    std::atomic<ULONG> refs_{0};
};

class RecordedError final : public RecordingObject<Error, RecordedError> {
  public:
    static constexpr const IID& kIid = IID_AdoError;
    // Keeps its own copy of the entry, so an error already handed out does not change when the
    // test alters the list.
    explicit RecordedError(AdoErrorEntry entry) : entry_(std::move(entry)) {}
    STDMETHODIMP get_Number(LONG* number) override {
        *number = entry_.number;
        return S_OK;
    }
    // Makes a new BSTR for each call, which the caller must free. The explicit length keeps zeros
    // inside the text.
    STDMETHODIMP get_Description(BSTR* text) override {
        *text = SysAllocStringLen(entry_.description.data(),
                                  static_cast<UINT>(entry_.description.size()));
        return S_OK;
    }
    STDMETHODIMP get_Source(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpContext(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_SQLState(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_NativeError(LONG*) override { return E_NOTIMPL; }

  private:
    AdoErrorEntry entry_;
};

class RecordedErrors final : public RecordingObject<Errors, RecordedErrors> {
  public:
    static constexpr const IID& kIid = IID_AdoErrors;
    // Counts the record's list as it is now, not as it was when a call failed or when this object
    // was made.
    STDMETHODIMP get_Count(LONG* count) override {
        *count = static_cast<LONG>(TheAdoRecord().errors.size());
        return S_OK;
    }
    STDMETHODIMP get_Item(VARIANT index, Error** item) override {
        const std::vector<AdoErrorEntry>& errors = TheAdoRecord().errors;
        // Takes a zero-based VT_I4 index and no other variant type. With two entries, 0 and 1 are
        // served and 2 is refused; the sign is tested before the cast, which would make -1 a huge
        // number.
        if (index.vt != VT_I4 || index.lVal < 0 || static_cast<size_t>(index.lVal) >= errors.size())
            return E_INVALIDARG;
        auto made = std::make_unique<RecordedError>(errors[static_cast<size_t>(index.lVal)]);
        // This one reference passes to the caller when the unique_ptr lets go of the object.
        made->AddRef();
        *item = made.release();
        return S_OK;
    }
    STDMETHODIMP _NewEnum(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP Refresh() override { return E_NOTIMPL; }
    STDMETHODIMP Clear() override { return E_NOTIMPL; }
};

class RecordingAdoConnection final : public RecordingObject<_Connection, RecordingAdoConnection> {
  public:
    static constexpr const IID& kIid = IID__Connection;
    RecordingAdoConnection() {
        ++TheAdoRecord().live;
        ++TheAdoRecord().created;
    }
    ~RecordingAdoConnection() override { --TheAdoRecord().live; }

    // The members the pool does not call.
    STDMETHODIMP get_Properties(Properties**) override { return E_NOTIMPL; }
    STDMETHODIMP get_ConnectionString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_ConnectionString(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_CommandTimeout(LONG*) override { return E_NOTIMPL; }
    // Counts as a command call, so on a connection opened to throw it throws; otherwise the value
    // is accepted and not recorded.
    STDMETHODIMP put_CommandTimeout(LONG) override {
        ThrowIfAsked();
        return S_OK;
    }
    STDMETHODIMP get_ConnectionTimeout(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Version(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Close() override { return E_NOTIMPL; }
    STDMETHODIMP Execute(BSTR command, VARIANT*, LONG, _Recordset** recordset) override {
        // Cleared before anything can throw or fail, so the caller does not see a stale pointer.
        // It stays null on success too: S_OK here comes without a recordset.
        if (recordset != nullptr) *recordset = nullptr;
        ThrowIfAsked();
        const std::u16string text = command ? command : u"";
        return text.find(u"FAIL") != std::u16string::npos ? DB_E_ERRORSINCOMMAND : S_OK;
    }
    // The transaction calls do not go through ThrowIfAsked, so a connection opened to throw also
    // returns this code from them.
    STDMETHODIMP BeginTrans(LONG*) override { return XACT_E_NOTRANSACTION; }
    STDMETHODIMP CommitTrans() override { return XACT_E_NOTRANSACTION; }
    STDMETHODIMP RollbackTrans() override { return XACT_E_NOTRANSACTION; }
    // Each call makes a new object with one reference for the caller. It holds no state, so
    // collections from different connections show the same errors.
    STDMETHODIMP get_Errors(Errors** errors) override {
        auto made = std::make_unique<RecordedErrors>();
        made->AddRef();
        *errors = made.release();
        return S_OK;
    }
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

    // Only kept here. Open copies it into its record, so a value put after the open leaves no
    // trace in that call.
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
        // Worked out before the call is moved into the record, because the string must not be
        // relied on after the move.
        const bool refuse = call.connectionString.find(u"FAIL") != std::u16string::npos;
        // Open itself does not throw; it only sets what later command calls do. "THROW=memory"
        // wins when both are present, and a later Open without either leaves the earlier choice in
        // force.
        if (call.connectionString.find(u"THROW=memory") != std::u16string::npos)
            throws_ = Throws::kMemory;
        else if (call.connectionString.find(u"THROW=other") != std::u16string::npos)
            throws_ = Throws::kOther;
        // A refused open is recorded as well, so tests can count attempts and not just successes.
        TheAdoRecord().Add(std::move(call));
        return refuse ? E_FAIL : S_OK;
    }

  private:
    enum class Throws { kNothing, kMemory, kOther };
    void ThrowIfAsked() const {
        if (throws_ == Throws::kMemory) throw std::bad_alloc();
        if (throws_ == Throws::kOther) throw std::runtime_error("thrown by the recording double");
    }

    LONG timeout_ = -1;
    int32_t location_ = -1;
    Throws throws_ = Throws::kNothing;
};

// Stands in for the platform's own "ADODB.Connection" for the scope's life, and puts that one
// back at the end. The factory is static: its count is never touched by more than the table.
class ScopedAdoClass {
  public:
    ScopedAdoClass() {
        // Revokes the entry in place before registering the double under the same class id.
        QxRevokeProcessClass(CLSID_AdoConnection);
        QxRegisterProcessClass(CLSID_AdoConnection, kAdoConnectionProgId, &factory_);
    }
    ~ScopedAdoClass() {
        // The factory is a member and dies with this scope, so it must leave the table first.
        // Connections it made do not refer to it and may outlive the scope.
        QxRevokeProcessClass(CLSID_AdoConnection);
        QxAdoRegisterClasses();
    }
    ScopedAdoClass(const ScopedAdoClass&) = delete;
    ScopedAdoClass& operator=(const ScopedAdoClass&) = delete;

  private:
    class Factory final : public IClassFactory {
      public:
        // Hands out the pointer without counting a reference, which fits the fixed answers of
        // AddRef and Release: the scope alone decides how long the factory lives.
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
            // Holds the object while QueryInterface runs. On success the count goes 1, 2 and back
            // to 1, which is the caller's reference. For an unknown id it goes from 1 to 0 and the
            // object is destroyed, so live falls back while created stays raised.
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
    // Takes out whatever holds the class id, the factory of a ScopedAdoClass included. The end of
    // either scope brings back the platform's class and not an outer double, so the scopes must
    // not be nested.
    ScopedNoAdoClass() { QxRevokeProcessClass(CLSID_AdoConnection); }
    ~ScopedNoAdoClass() { QxAdoRegisterClasses(); }
    ScopedNoAdoClass(const ScopedNoAdoClass&) = delete;
    ScopedNoAdoClass& operator=(const ScopedNoAdoClass&) = delete;
};

}  // namespace qxtest
