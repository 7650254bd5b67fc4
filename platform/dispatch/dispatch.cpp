#include "platform/dispatch/dispatch.h"

namespace qx::dispatch::detail {
namespace {

const Member* Find(const Member* members, size_t n, DISPID id, Kind kind) {
    for (size_t i = 0; i < n; ++i)
        if (members[i].id == id && members[i].kind == kind) return &members[i];
    return nullptr;
}

// Script engines send METHOD|PROPERTYGET for `x = obj.Name` and `obj.Name(1)` alike, and
// PUTREF for `Set obj.Name = value` whether or not the member tells put from putref.
const Member* Choose(const Member* members, size_t n, DISPID id, WORD flags) {
    const Member* m = nullptr;
    if ((flags & DISPATCH_METHOD) != 0 && (m = Find(members, n, id, Kind::Method))) return m;
    if ((flags & DISPATCH_PROPERTYGET) != 0 && (m = Find(members, n, id, Kind::Get))) return m;
    if ((flags & DISPATCH_PROPERTYPUTREF) != 0) {
        if ((m = Find(members, n, id, Kind::PutRef))) return m;
        if ((m = Find(members, n, id, Kind::Put))) return m;
    }
    if ((flags & DISPATCH_PROPERTYPUT) != 0) return Find(members, n, id, Kind::Put);
    return nullptr;
}

// Where a callee writes a value of the variant's type.
void* ValueAddress(VARIANT& v) {
    switch (v.vt) {
        case VT_BSTR:
            return &v.bstrVal;
        case VT_I4:
            return &v.lVal;
        case VT_I2:
            return &v.iVal;
        case VT_BOOL:
            return &v.boolVal;
        case VT_R8:
            return &v.dblVal;
        case VT_DISPATCH:
            return &v.pdispVal;
        case VT_UNKNOWN:
            return &v.punkVal;
        default:
            return &v;
    }
}

// An empty value of vt (null string, zero, null pointer) for an [out] or [out,retval].
void MakeEmpty(Slot& s, VARTYPE vt) {
    s.value = VARIANT{};
    if (vt != VT_VARIANT) s.value.vt = vt;
    s.ref = ValueAddress(s.value);
}

HRESULT NullInterface(Slot& s, VARTYPE vt) {
    s.value = VARIANT{};
    s.value.vt = vt;
    return S_OK;
}

// An interface argument: the object itself, or null for Empty/Null (scripts pass Nothing).
HRESULT ToInterface(Slot& s, VARIANT& v, VARTYPE vt) {
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return NullInterface(s, vt);
    if (vt == VT_UNKNOWN && (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH)) {
        s.value = v;
        s.value.vt = VT_UNKNOWN;  // an IDispatch is an IUnknown; the reference moves with it
        return S_OK;
    }
    if (vt == VT_DISPATCH && v.vt == VT_DISPATCH) {
        s.value = v;
        return S_OK;
    }
    if (vt == VT_DISPATCH && v.vt == VT_UNKNOWN) {
        IDispatch* disp = nullptr;
        if (v.punkVal != nullptr &&
            FAILED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))))
            disp = nullptr;
        bool ok = v.punkVal == nullptr || disp != nullptr;
        VariantClear(&v);
        if (!ok) return DISP_E_TYPEMISMATCH;
        NullInterface(s, vt);
        s.value.pdispVal = disp;
        return S_OK;
    }
    VariantClear(&v);
    return DISP_E_TYPEMISMATCH;
}

// An [in] value, or the starting value of an [in,out] temporary: the argument dereferenced,
// then coerced to vt. A VARIANT parameter takes the dereferenced copy as it is.
HRESULT Coerce(Slot& s, const VARIANT& arg, VARTYPE vt) {
    VARIANT v{};
    HRESULT hr = VariantCopyInd(&v, &arg);
    if (FAILED(hr)) return hr;
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        hr = ToInterface(s, v, vt);
    } else if (vt != VT_VARIANT && v.vt != vt) {
        hr = VariantChangeType(&v, &v, 0, vt);
        if (FAILED(hr)) VariantClear(&v);
    }
    if (SUCCEEDED(hr) && vt != VT_DISPATCH && vt != VT_UNKNOWN) s.value = v;
    s.ref = ValueAddress(s.value);
    return hr;
}

// The arguments of one call. Whatever they hold is freed when the call is over, also when the
// member throws.
struct Bound {
    Slot slots[kMaxParams] = {};
    VARIANT* writeBack[kMaxParams] = {};  // for by-reference VARIANTs that stand for a typed one

    Bound() = default;
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
    ~Bound() {
        for (Slot& s : slots)
            VariantClear(&s.value);
    }
};

HRESULT Bind(const Param& p, VARIANT& arg, Slot& s, VARIANT*& writeBack) {
    if (p.dir == Dir::In) return Coerce(s, arg, p.vt);
    if (arg.vt == (VT_BYREF | p.vt)) {
        s.ref = arg.byref;  // the callee frees or replaces what is there
        return S_OK;
    }
    if (arg.vt != (VT_BYREF | VT_VARIANT) || arg.pvarVal == nullptr) return DISP_E_TYPEMISMATCH;
    HRESULT hr = S_OK;
    if (p.dir == Dir::InOut)
        hr = Coerce(s, *arg.pvarVal, p.vt);
    else
        MakeEmpty(s, p.vt);
    if (SUCCEEDED(hr)) writeBack = arg.pvarVal;
    return hr;
}

// Coercion results as DispInvoke reports them: overflow stays, anything unparsable or of the
// wrong kind is a type mismatch.
HRESULT ArgumentError(HRESULT hr) {
    return hr == DISP_E_OVERFLOW || hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
}

HRESULT CheckNamedArgs(const Member& m, const DISPPARAMS& params) {
    bool put = m.kind == Kind::Put || m.kind == Kind::PutRef;
    if (!put) return params.cNamedArgs == 0 ? S_OK : DISP_E_NONAMEDARGS;
    if (params.cNamedArgs == 0) return DISP_E_PARAMNOTFOUND;
    if (params.cNamedArgs > 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        return DISP_E_NONAMEDARGS;
    return S_OK;
}

HRESULT InvokeMember(const Member& m, IDispatch* self, DISPPARAMS& params, VARIANT* result,
                     UINT* argErr) {
    HRESULT hr = CheckNamedArgs(m, params);
    if (FAILED(hr)) return hr;
    if (params.cArgs != m.ArgCount()) return DISP_E_BADPARAMCOUNT;

    Bound bound;
    for (UINT i = 0; i < m.ArgCount(); ++i) {
        UINT index = params.cArgs - 1 - i;  // rgvarg is in reverse order
        hr = Bind(m.params[i], params.rgvarg[index], bound.slots[i], bound.writeBack[i]);
        if (FAILED(hr)) {
            hr = ArgumentError(hr);
            if (argErr != nullptr && hr != E_OUTOFMEMORY) *argErr = index;
            return hr;
        }
    }
    Slot* retval = m.HasRetVal() ? &bound.slots[m.count - 1] : nullptr;
    if (retval != nullptr) MakeEmpty(*retval, m.params[m.count - 1].vt);

    hr = m.call(self, bound.slots);
    if (FAILED(hr)) return hr;

    for (UINT i = 0; i < m.ArgCount(); ++i) {
        if (VARIANT* target = bound.writeBack[i]) {
            VariantClear(target);
            *target = bound.slots[i].value;
            bound.slots[i].value = VARIANT{};
        }
    }
    if (retval != nullptr && result != nullptr) {
        *result = retval->value;
        retval->value = VARIANT{};
    }
    return hr;
}

}  // namespace

HRESULT GetIDsOfNames(const Member* members, size_t n, LPOLESTR* names, UINT count, DISPID* ids) {
    if (names == nullptr || ids == nullptr || count == 0 || names[0] == nullptr)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    ids[0] = DISPID_UNKNOWN;
    for (size_t i = 0; i < n; ++i) {
        if (SameName(members[i].name, names[0])) {
            ids[0] = members[i].id;
            break;
        }
    }
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    // No member takes named arguments, so no argument name is known.
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT Invoke(const Member* members, size_t n, IDispatch* self, DISPID id, WORD flags,
               DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    if (result != nullptr) VariantInit(result);
    if (params == nullptr || (params->cArgs > 0 && params->rgvarg == nullptr) ||
        (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr) ||
        params->cNamedArgs > params->cArgs)
        return E_INVALIDARG;
    const Member* m = Choose(members, n, id, flags);
    if (m == nullptr) return DISP_E_MEMBERNOTFOUND;
    try {
        return InvokeMember(*m, self, *params, result, argErr);
    } catch (...) {
        // A C++ exception must not cross the interface; the caller sees an exception with no
        // text, since the object offers no error information.
        if (result != nullptr) VariantInit(result);
        if (excepInfo != nullptr) {
            *excepInfo = EXCEPINFO{};
            excepInfo->scode = E_UNEXPECTED;
        }
        return DISP_E_EXCEPTION;
    }
}

}  // namespace qx::dispatch::detail
