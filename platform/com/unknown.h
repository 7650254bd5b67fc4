// The COM base interfaces. Interfaces are abstract classes with no virtual destructor, methods
// in vtable order, so slot n here is slot n on Windows (IUnknown 0-2, IDispatch 3-6).
#pragma once

#include "platform/bstr/bstr.h"
#include "platform/guid/guid.h"
#include "platform/win32/hresult.h"
#include "platform/win32/types.h"

#define STDMETHODCALLTYPE
// Takes the name alone, so the parameter list follows in its own parentheses:
// STDMETHOD(LockServer)(BOOL lock) becomes virtual HRESULT LockServer(BOOL lock).
#define STDMETHOD(name) virtual HRESULT name
#define STDMETHOD_(type, name) virtual type name
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type

using DISPID = LONG;
using MEMBERID = DISPID;
using VARTYPE = uint16_t;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
// Names the new value in a property put; CheckNamedArgs in dispatch.cpp accepts a put only with
// this as its one named argument.
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;

// These are bits that a caller may combine: 0x3 asks for a method or a property get, and Choose
// tries the method first.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr IID IID_IUnknown = qx::GuidLiteral("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = qx::GuidLiteral("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_IDispatch = qx::GuidLiteral("{00020400-0000-0000-C000-000000000046}");

struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID iid, void** object) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) = 0;
    STDMETHOD(LockServer)(BOOL lock) = 0;
};

struct VARIANT;
using VARIANTARG = VARIANT;

// Named arguments are counted in cArgs too, so cNamedArgs can't exceed it. With cArgs at 3, the
// first parameter is rgvarg[2] and the last is rgvarg[0].
struct DISPPARAMS {
    VARIANTARG* rgvarg;  // arguments in reverse order
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// The dispatch engine fills this only when it returns DISP_E_EXCEPTION. It zeroes the struct
// first, so the strings are null and scode alone carries the error.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    LPVOID pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct ITypeInfo;

struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* count) = 0;
    STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** info) = 0;
    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
    // argErr receives an index into rgvarg, not a parameter position, so a bad first argument of
    // three is reported as 2.
    STDMETHOD(Invoke)
    (DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
     EXCEPINFO* excepInfo, UINT* argErr) = 0;
};
using LPDISPATCH = IDispatch*;
