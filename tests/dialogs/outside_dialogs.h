// Recording stand-ins for the outside components that the connection dialog creates through
// CoCreateInstance: the OLE DB data-link class and the SQL builder. Each registers its class in
// the process class table for the life of the object, counts its live objects, records every
// call with its arguments and answers as the test scripted it.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "dialogs/sql_builder.h"
#include "platform/bstr/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/oledb/data_links.h"

namespace qxtest {

// Reference counting and QueryInterface for a stand-in that answers the interfaces listed.
template <class... Interfaces>
class StandIn : public Interfaces... {
  public:
    // The count of references starts at zero, so whoever makes an object must AddRef before
    // passing it on. live is kept by reference and must outlive the object, whose destructor still
    // writes to it.
    explicit StandIn(std::atomic<int>& live) : live_(live) { ++live_; }
    virtual ~StandIn() { --live_; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // With several interfaces there are several IUnknown bases; the first is given each time,
        // so that two queries for IUnknown yield the same pointer, which is how COM tells objects
        // apart.
        if (iid == IID_IUnknown) *object = static_cast<IUnknown*>(First());
        (Offer<Interfaces>(iid, object), ...);
        if (*object == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is kept in a local because the members are gone once delete this has run.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

  private:
    template <class I>
    void Offer(REFIID iid, void** object);
    auto* First() { return static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this); }
    std::atomic<int>& live_;
    std::atomic<ULONG> refs_{0};
};

// Picks the IID by the static type of a null pointer that is never read. An interface without an
// overload of its own would convert to IUnknown* and land here, so StandIn would refuse its real
// IID with E_NOINTERFACE.
inline const IID& IidOf(IUnknown*) {
    return IID_IUnknown;
}
inline const IID& IidOf(IDataInitialize*) {
    return IID_IDataInitialize;
}
inline const IID& IidOf(IDBPromptInitialize*) {
    return IID_IDBPromptInitialize;
}
inline const IID& IidOf(ISqlBuilder*) {
    return IID_ISqlBuilder;
}
inline const IID& IidOf(IClassFactory*) {
    return IID_IClassFactory;
}

// Defined after the IidOf overloads, since ordinary lookup from a template body sees just the
// functions declared before it. The null test keeps the first match when more than one interface
// fits.
template <class... Interfaces>
template <class I>
void StandIn<Interfaces...>::Offer(REFIID iid, void** object) {
    if (*object == nullptr && iid == IidOf(static_cast<I*>(nullptr)))
        *object = static_cast<I*>(this);
}

// Registers a class whose objects a callback makes, while it lives.
class RegisteredClass {
  public:
    using Make = IUnknown* (*)(void* context);
    RegisteredClass(REFCLSID clsid, Make make, void* context, std::atomic<int>& live)
        : clsid_(clsid) {
        factory_ = new Factory(make, context, live);
        // Our own reference comes first: from a count of zero, a matched AddRef and Release during
        // the registration would already delete the factory.
        factory_->AddRef();
        registered_ = SUCCEEDED(QxRegisterProcessClass(clsid, nullptr, factory_));
    }
    ~RegisteredClass() {
        // Out of the table first, and only if it got in; our reference goes after that, so the
        // table cannot name a factory that this object has let die.
        if (registered_) QxRevokeProcessClass(clsid_);
        factory_->Release();
    }
    // A copy would revoke the class and release the factory a second time.
    RegisteredClass(const RegisteredClass&) = delete;
    RegisteredClass& operator=(const RegisteredClass&) = delete;
    bool registered() const { return registered_; }

  private:
    class Factory final : public StandIn<IClassFactory> {
      public:
        // The factory is a StandIn itself and adds one to live, so a counter it shares with the
        // objects it makes does not fall to zero while it exists.
        Factory(Make make, void* context, std::atomic<int>& live)
            : StandIn(live), make_(make), context_(context) {}
        STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
            if (object == nullptr) return E_POINTER;
            *object = nullptr;
            if (outer != nullptr) return CLASS_E_NOAGGREGATION;
            IUnknown* made = make_(context_);
            // Held across the query: a success takes the count from 1 to 2 and Release leaves the
            // caller's 1; a failure goes from 1 to 0 and deletes the object.
            made->AddRef();
            const HRESULT hr = made->QueryInterface(iid, object);
            made->Release();
            return hr;
        }
        STDMETHODIMP LockServer(BOOL) override { return S_OK; }

      private:
        Make make_;
        void* context_;
    };
    CLSID clsid_;
    Factory* factory_;
    bool registered_ = false;
};

// The data-link class: a data source object holds its connection string; the dialog "edits"
// it into the scripted answer.
struct DataLinksScript {
    HRESULT promptResult = S_OK;  // DB_E_CANCELED: the user cancelled the data-link dialog
    std::optional<std::u16string> answer = u"";  // nullopt: no string comes back
    std::u16string unreadable;                   // GetDataSource refuses this string

    std::vector<std::string> calls;
    std::u16string givenString;
    HWND promptParent = nullptr;
    DBPROMPTOPTIONS promptOptions = 0;
    ULONG sourceTypeCount = 99;
    // Worked out before promptResult is looked at, so it can be set on a cancelled prompt too.
    bool sameDataSourceEdited = false;
    bool newDataSourcePrompted = false;
    unsigned char includePassword = 0;
    // Kept without a reference: for comparing addresses, not for calling.
    IUnknown* lastDataSource = nullptr;
    std::atomic<int> live{0};
};

class DataSourceStandIn final : public StandIn<IUnknown> {
  public:
    DataSourceStandIn(std::atomic<int>& live, std::u16string text)
        : StandIn(live), text(std::move(text)) {}
    std::u16string text;
};

class DataLinksStandIn final : public StandIn<IDataInitialize, IDBPromptInitialize> {
  public:
    explicit DataLinksStandIn(DataLinksScript& script) : StandIn(script.live), s_(script) {}

    static IUnknown* Make(void* context) {
        // The cast picks one of the two IUnknown bases; without it the conversion is ambiguous.
        return static_cast<IDataInitialize*>(
            new DataLinksStandIn(*static_cast<DataLinksScript*>(context)));
    }

    STDMETHODIMP GetDataSource(IUnknown* outer, DWORD, LPCOLESTR text, REFIID iid,
                               IUnknown** dataSource) override {
        s_.calls.push_back("GetDataSource");
        if (outer != nullptr || iid != IID_IUnknown || dataSource == nullptr) return E_INVALIDARG;
        s_.givenString = text != nullptr ? text : u"(null)";
        // An empty refusal text means refuse nothing; without the first test an empty connection
        // string would be refused by default.
        if (!s_.unreadable.empty() && s_.givenString == s_.unreadable) {
            *dataSource = nullptr;
            return E_FAIL;
        }
        auto* made = new DataSourceStandIn(s_.live, s_.givenString);
        made->AddRef();
        *dataSource = made;
        s_.lastDataSource = made;
        return S_OK;
    }
    STDMETHODIMP GetInitializationString(IUnknown* dataSource, unsigned char includePassword,
                                         LPOLESTR* text) override {
        s_.calls.push_back("GetInitializationString");
        s_.includePassword = includePassword;
        *text = nullptr;
        // Success with a null text, which the caller has to tell from an empty string.
        if (!s_.answer) return S_OK;
        // The cast is unchecked, so the data source must be one made by this class. Its text is
        // what GetDataSource was given until a prompt replaces it.
        const std::u16string& value = static_cast<DataSourceStandIn*>(dataSource)->text;
        // Room for the closing NUL: two characters need 3 units, 6 bytes. The caller frees the
        // block with CoTaskMemFree.
        auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((value.size() + 1) * sizeof(OLECHAR)));
        std::copy(value.c_str(), value.c_str() + value.size() + 1, copy);
        *text = copy;
        return S_OK;
    }
    STDMETHODIMP CreateDBInstance(REFCLSID, IUnknown*, DWORD, LPOLESTR, REFIID,
                                  IUnknown**) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP CreateDBInstanceEx(REFCLSID, IUnknown*, DWORD, LPOLESTR, COSERVERINFO*, ULONG,
                                    MULTI_QI*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP LoadStringFromStorage(LPCOLESTR, LPOLESTR*) override { return E_NOTIMPL; }
    STDMETHODIMP WriteStringToStorage(LPCOLESTR, LPCOLESTR, DWORD) override { return E_NOTIMPL; }

    STDMETHODIMP PromptDataSource(IUnknown* outer, HWND parent, DBPROMPTOPTIONS options,
                                  ULONG sourceTypeCount, DBSOURCETYPE*, LPCOLESTR, REFIID iid,
                                  IUnknown** dataSource) override {
        s_.calls.push_back("PromptDataSource");
        s_.promptParent = parent;
        s_.promptOptions = options;
        s_.sourceTypeCount = sourceTypeCount;
        if (outer != nullptr || iid != IID_IUnknown || dataSource == nullptr) return E_INVALIDARG;
        // The data source that GetDataSource made, of whichever object of the class made it.
        s_.sameDataSourceEdited = *dataSource != nullptr && *dataSource == s_.lastDataSource;
        // A cancel leaves the caller's pointer and the text as they were.
        if (FAILED(s_.promptResult)) return s_.promptResult;
        // None given: the user builds a new one from the start.
        if (*dataSource == nullptr) {
            s_.newDataSourcePrompted = true;
            auto* made = new DataSourceStandIn(s_.live, u"");
            made->AddRef();
            *dataSource = made;
        }
        // Edits the object in place, so a caller who passed one in keeps the same pointer and the
        // same count of references.
        static_cast<DataSourceStandIn*>(*dataSource)->text = s_.answer.value_or(u"");
        return S_OK;
    }
    STDMETHODIMP PromptFileName(HWND, DBPROMPTOPTIONS, LPCOLESTR, LPCOLESTR, LPOLESTR*) override {
        return E_NOTIMPL;
    }

  private:
    // Shared by the objects made from the same script, so calls on one and on another end up in
    // one list.
    DataLinksScript& s_;
};

// The SQL builder: records what it was given and hands back the scripted query.
struct SqlBuilderScript {
    bool accept = true;
    std::u16string answer;

    std::vector<std::string> calls;
    std::u16string putSql;
    LONG reserved = -1;
    SHORT type = -2;
    std::vector<std::u16string> buildArguments;  // the nine texts, in order
    std::atomic<int> live{0};
};

class SqlBuilderStandIn final : public StandIn<ISqlBuilder> {
  public:
    explicit SqlBuilderStandIn(SqlBuilderScript& script) : StandIn(script.live), s_(script) {}
    static IUnknown* Make(void* context) {
        return new SqlBuilderStandIn(*static_cast<SqlBuilderScript*>(context));
    }

    STDMETHODIMP Slot3() override { return E_NOTIMPL; }
    STDMETHODIMP Slot4() override { return E_NOTIMPL; }
    STDMETHODIMP Slot5() override { return E_NOTIMPL; }
    STDMETHODIMP Slot6() override { return E_NOTIMPL; }
    STDMETHODIMP Slot7() override { return E_NOTIMPL; }
    // The length is passed on, so a NUL inside the answer does not cut it. The caller owns the
    // string.
    STDMETHODIMP GetSql(BSTR* sql) override {
        s_.calls.push_back("GetSql");
        *sql = SysAllocStringLen(s_.answer.data(), static_cast<UINT>(s_.answer.size()));
        return S_OK;
    }
    STDMETHODIMP PutSql(BSTR sql) override {
        s_.calls.push_back("PutSql");
        s_.putSql = qx::Bstr(sql).view();
        return S_OK;
    }
    STDMETHODIMP Build(LONG reserved, SHORT type, BSTR connectionString, BSTR server, BSTR database,
                       BSTR user, BSTR password, BSTR charset, BSTR sql, BSTR projectPath,
                       BSTR basePath, VARIANT_BOOL* accepted) override {
        s_.calls.push_back("Build");
        s_.reserved = reserved;
        s_.type = type;
        // Leaves just the nine texts of the latest Build, where calls keeps growing; a null text
        // is noted as (null) to set it apart from an empty one.
        s_.buildArguments.clear();
        for (BSTR text : {connectionString, server, database, user, password, charset, sql,
                          projectPath, basePath})
            s_.buildArguments.emplace_back(text != nullptr ? text : u"(null)");
        *accepted = s_.accept ? VARIANT_TRUE : VARIANT_FALSE;
        // A refusal is still S_OK; the caller learns of it from accepted alone.
        return S_OK;
    }

  private:
    SqlBuilderScript& s_;
};

}  // namespace qxtest
