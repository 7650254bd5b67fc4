// Typed, throwing wrappers over the ADO interfaces, for callers that would rather catch one
// exception than test every HRESULT: each call that fails throws qx::ComError with the failing
// HRESULT and the text the layer gave with it.
#pragma once

#include <string>
#include <string_view>

#include "platform/ado/ado_connection.h"
#include "platform/ado/ado_error_info.h"
#include "platform/ado/ado_errors.h"
#include "platform/ado/ado_fields.h"
#include "platform/ado/ado_recordset.h"
#include "platform/com/com_error.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"

namespace qx::ado {

// Only failures throw. A success code other than S_OK, such as S_FALSE, passes here and is lost,
// so a caller that must tell them apart has to call the interface through get().
inline void Check(HRESULT hr) {
    if (FAILED(hr)) throw ComError(hr, ErrorDescription(hr));
}

// Takes ownership of the BSTR: the local Bstr frees it on return, even when copying into the
// string throws. The caller must not free it or use it again.
inline std::u16string TakeText(BSTR owned) {
    Bstr text = Bstr::Adopt(owned);
    return std::u16string(text.view());
}

// Takes over a reference that a call handed out.
template <class Interface>
ComPtr<Interface> AdoptPtr(Interface* owned) {
    // Attach adds no reference, so the pointer must carry one the caller owns. Passing a borrowed
    // pointer would release it once too often.
    ComPtr<Interface> p;
    p.Attach(owned);
    return p;
}

// A wrapper holds one reference; an empty one throws E_POINTER when used.
template <class Interface>
class Wrapper {
  public:
    Wrapper() = default;
    explicit Wrapper(ComPtr<Interface> p) : p_(std::move(p)) {}
    // Unlike use(), this returns null for an empty wrapper instead of throwing. The pointer is
    // borrowed and lasts only as long as some reference is held.
    Interface* get() const { return p_.get(); }
    const ComPtr<Interface>& ptr() const { return p_; }
    explicit operator bool() const { return static_cast<bool>(p_); }

  protected:
    Interface* use() const {
        if (!p_) throw ComError(E_POINTER);
        return p_.get();
    }
    // A property read through its getter.
    template <class T, class Owner>
    T Get(HRESULT (Owner::*getter)(T*)) const {
        // T comes from the getter's signature, so get_Type yields a DataTypeEnum and get_Count a
        // LONG. Nothing here frees the value, which is why BSTR properties go through TakeText and
        // interface pointers through AdoptPtr instead.
        T value{};
        Check((use()->*getter)(&value));
        return value;
    }

  private:
    ComPtr<Interface> p_;
};

class ErrorPtr : public Wrapper<Error> {
  public:
    using Wrapper::Wrapper;
    LONG Number() const { return Get(&Error::get_Number); }
    LONG NativeError() const { return Get(&Error::get_NativeError); }
    std::u16string Description() const {
        BSTR text = nullptr;
        // A failing getter throws before TakeText runs, so ownership is taken only of a string
        // that was really handed out.
        Check(use()->get_Description(&text));
        return TakeText(text);
    }
    std::u16string SQLState() const {
        BSTR text = nullptr;
        Check(use()->get_SQLState(&text));
        return TakeText(text);
    }
};

class ErrorsPtr : public Wrapper<Errors> {
  public:
    using Wrapper::Wrapper;
    LONG Count() const { return Get(&Errors::get_Count); }
    // The item comes back with its own reference, so the returned wrapper can outlive this
    // collection wrapper.
    ErrorPtr Item(LONG index) const {
        Variant v = Variant::Int(index);
        Error* item = nullptr;
        Check(use()->get_Item(v.get(), &item));
        return ErrorPtr(AdoptPtr(item));
    }
    void Clear() const { Check(use()->Clear()); }
};

class FieldPtr : public Wrapper<Field> {
  public:
    using Wrapper::Wrapper;
    std::u16string Name() const {
        BSTR text = nullptr;
        Check(use()->get_Name(&text));
        return TakeText(text);
    }
    DataTypeEnum Type() const { return Get(&Field::get_Type); }
    Variant Value() const {
        // The local Variant owns whatever the call stores, so the value is released if Check
        // throws.
        Variant v;
        Check(use()->get_Value(v.Out()));
        return v;
    }
    LONG ActualSize() const { return Get(&Field::get_ActualSize); }
    LONG DefinedSize() const { return Get(&Field::get_DefinedSize); }
    LONG Attributes() const { return Get(&Field::get_Attributes); }
    Variant GetChunk(LONG length) const {
        Variant v;
        Check(use()->GetChunk(length, v.Out()));
        return v;
    }
};

class FieldsPtr : public Wrapper<Fields> {
  public:
    using Wrapper::Wrapper;
    LONG Count() const { return Get(&Fields::get_Count); }
    FieldPtr Item(const VARIANT& index) const {
        Field* item = nullptr;
        Check(use()->get_Item(index, &item));
        return FieldPtr(AdoptPtr(item));
    }
    // The temporary Variant lives until the end of the full expression, so the reference passed on
    // stays valid throughout the inner Item call.
    FieldPtr Item(LONG index) const { return Item(Variant::Int(index).get()); }
    FieldPtr Item(std::u16string_view name) const { return Item(Variant::String(name).get()); }
};

// Declared ahead because RecordsetPtr::Open names it; the body of Open needs the complete class
// and therefore follows ConnectionPtr.
class ConnectionPtr;

class RecordsetPtr : public Wrapper<_Recordset> {
  public:
    using Wrapper::Wrapper;
    // A new Recordset object through COM (CoInitialize must have run on this thread).
    static RecordsetPtr Create() {
        void* made = nullptr;
        // The interface asked for must match the cast below: the pointer comes back as void*, so
        // the compiler cannot catch a mismatch.
        Check(CoCreateInstance(CLSID_AdoRecordset, nullptr, CLSCTX_ALL, IID__Recordset, &made));
        return RecordsetPtr(AdoptPtr(static_cast<_Recordset*>(made)));
    }
    // Takes over the caller's reference; null gives an empty wrapper, which Execute relies on for
    // commands without rows.
    static RecordsetPtr Adopting(_Recordset* owned) { return RecordsetPtr(AdoptPtr(owned)); }

    inline void Open(std::u16string_view source, const ConnectionPtr& connection,
                     CursorTypeEnum cursorType, LockTypeEnum lockType, LONG options) const;
    void PutCursorLocation(CursorLocationEnum location) const {
        Check(use()->put_CursorLocation(location));
    }
    void MoveFirst() const { Check(use()->MoveFirst()); }
    void MoveLast() const { Check(use()->MoveLast()); }
    void MoveNext() const { Check(use()->MoveNext()); }
    void MovePrevious() const { Check(use()->MovePrevious()); }
    bool IsEOF() const {
        VARIANT_BOOL b = VARIANT_FALSE;
        Check(use()->get_EOF(&b));
        // VARIANT_TRUE is -1, not 1, so the result is compared with VARIANT_FALSE.
        return b != VARIANT_FALSE;
    }
    bool IsBOF() const {
        VARIANT_BOOL b = VARIANT_FALSE;
        Check(use()->get_BOF(&b));
        return b != VARIANT_FALSE;
    }
    LONG RecordCount() const { return Get(&_Recordset::get_RecordCount); }
    LONG State() const { return Get(&_Recordset::get_State); }
    void Close() const { Check(use()->Close()); }
    RecordsetPtr Clone(LockTypeEnum lockType) const {
        _Recordset* copy = nullptr;
        Check(use()->Clone(lockType, &copy));
        return Adopting(copy);
    }
    // Inside the class the plain name Fields means this method, so the interface type needs its
    // leading colons.
    FieldsPtr Fields() const {
        ::Fields* fields = nullptr;
        Check(use()->get_Fields(&fields));
        return FieldsPtr(AdoptPtr(fields));
    }
};

class ConnectionPtr : public Wrapper<_Connection> {
  public:
    using Wrapper::Wrapper;
    // A new Connection object through COM, by its ProgID as clients create it.
    static ConnectionPtr Create() {
        CLSID clsid{};
        // The ProgID is resolved first, so an unregistered class throws here, before any object is
        // requested.
        Check(CLSIDFromProgID(kAdoConnectionProgId, &clsid));
        void* made = nullptr;
        Check(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID__Connection, &made));
        return ConnectionPtr(AdoptPtr(static_cast<_Connection*>(made)));
    }

    void PutConnectionTimeout(LONG seconds) const { Check(use()->put_ConnectionTimeout(seconds)); }
    void PutCommandTimeout(LONG seconds) const { Check(use()->put_CommandTimeout(seconds)); }
    LONG CommandTimeout() const { return Get(&_Connection::get_CommandTimeout); }
    void PutCursorLocation(CursorLocationEnum location) const {
        Check(use()->put_CursorLocation(location));
    }
    void Open(std::u16string_view connectionString, std::u16string_view user = {},
              std::u16string_view password = {}, LONG options = -1) const {
        // The three strings stay alive until the call returns and are freed on leaving, also when
        // Check throws.
        Bstr text(connectionString), id(user), secret(password);
        Check(use()->Open(text.get(), id.get(), secret.get(), options));
    }
    void Close() const { Check(use()->Close()); }
    LONG State() const { return Get(&_Connection::get_State); }
    // The recordset is empty when the command gives none or adExecuteNoRecords is passed.
    RecordsetPtr Execute(std::u16string_view command, VARIANT* recordsAffected,
                         LONG options) const {
        Bstr text(command);
        // Stays null when no recordset is handed out. The wrapper then tests false and throws
        // E_POINTER on use, so test it before moving through rows.
        _Recordset* result = nullptr;
        Check(use()->Execute(text.get(), recordsAffected, options, &result));
        return RecordsetPtr::Adopting(result);
    }
    LONG BeginTrans() const {
        LONG level = 0;
        Check(use()->BeginTrans(&level));
        return level;
    }
    void CommitTrans() const { Check(use()->CommitTrans()); }
    void RollbackTrans() const { Check(use()->RollbackTrans()); }
    ErrorsPtr Errors() const {
        ::Errors* errors = nullptr;
        Check(use()->get_Errors(&errors));
        return ErrorsPtr(AdoptPtr(errors));
    }
    RecordsetPtr OpenSchema(SchemaEnum schema) const {
        // VT_ERROR with DISP_E_PARAMNOTFOUND is automation's form of an omitted optional argument;
        // VT_EMPTY would count as a value passed. It owns nothing, so it needs no clearing.
        VARIANT missing;
        VariantInit(&missing);
        missing.vt = VT_ERROR;
        missing.scode = DISP_E_PARAMNOTFOUND;
        _Recordset* result = nullptr;
        Check(use()->OpenSchema(schema, missing, missing, &result));
        return RecordsetPtr::Adopting(result);
    }
};

inline void RecordsetPtr::Open(std::u16string_view source, const ConnectionPtr& connection,
                               CursorTypeEnum cursorType, LockTypeEnum lockType,
                               LONG options) const {
    Variant text = Variant::String(source);
    // A plain VARIANT, not the owning Variant, because no reference is added for pdispVal:
    // clearing it would release one that belongs to connection. An empty connection is passed as a
    // null VT_DISPATCH, since get() does not throw.
    VARIANT active;
    VariantInit(&active);
    active.vt = VT_DISPATCH;
    active.pdispVal = connection.get();  // borrowed for the call
    Check(use()->Open(text.get(), active, cursorType, lockType, options));
}

}  // namespace qx::ado
