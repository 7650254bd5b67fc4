// ADO's Errors collection and Error object, in ADO's vtable order (IDispatch 0-6 first).
#pragma once

#include "platform/ado/ado_types.h"
#include "platform/com/unknown.h"
#include "platform/variant/variant.h"

// Declaration order fixes the slot numbers on the right, so adding, removing or moving a method
// shifts each later slot and breaks callers built against this layout.
struct Error : IDispatch {
    STDMETHOD(get_Number)(LONG* number) = 0;        // 7
    STDMETHOD(get_Source)(BSTR* source) = 0;        // 8
    STDMETHOD(get_Description)(BSTR* text) = 0;     // 9
    STDMETHOD(get_HelpFile)(BSTR* file) = 0;        // 10
    STDMETHOD(get_HelpContext)(LONG* context) = 0;  // 11
    STDMETHOD(get_SQLState)(BSTR* state) = 0;       // 12
    STDMETHOD(get_NativeError)(LONG* native) = 0;   // 13
};

// An Error from get_Item carries its own reference, which the caller must release.
struct Errors : IDispatch {
    STDMETHOD(get_Count)(LONG* count) = 0;                 // 7
    STDMETHOD(_NewEnum)(IUnknown** enumerator) = 0;        // 8
    STDMETHOD(Refresh)() = 0;                              // 9
    STDMETHOD(get_Item)(VARIANT index, Error** item) = 0;  // 10
    STDMETHOD(Clear)() = 0;                                // 11
};
