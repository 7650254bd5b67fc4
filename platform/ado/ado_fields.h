// ADO's Fields collection and Field object, in ADO's vtable order (IDispatch 0-6 first).
#pragma once

#include "platform/ado/ado_types.h"
#include "platform/com/unknown.h"
#include "platform/variant/variant.h"

// The slots follow ADO's layout rather than a logical grouping: the setters for precision, scale,
// type, size and attributes sit at 23 to 27, away from their getters at 9 to 16. Moving a setter
// next to its getter would renumber the slots between them, and a caller using the old numbers
// would then reach the wrong method.
struct Field : IDispatch {
    STDMETHOD(get_Properties)(Properties** properties) = 0;  // 7
    STDMETHOD(get_ActualSize)(LONG* size) = 0;               // 8
    STDMETHOD(get_Attributes)(LONG* attributes) = 0;         // 9
    STDMETHOD(get_DefinedSize)(LONG* size) = 0;              // 10
    STDMETHOD(get_Name)(BSTR* name) = 0;                     // 11
    STDMETHOD(get_Type)(DataTypeEnum* type) = 0;             // 12
    STDMETHOD(get_Value)(VARIANT* value) = 0;                // 13
    STDMETHOD(put_Value)(VARIANT value) = 0;                 // 14
    STDMETHOD(get_Precision)(BYTE* precision) = 0;           // 15
    STDMETHOD(get_NumericScale)(BYTE* scale) = 0;            // 16
    STDMETHOD(AppendChunk)(VARIANT data) = 0;                // 17
    STDMETHOD(GetChunk)(LONG length, VARIANT* chunk) = 0;    // 18
    STDMETHOD(get_OriginalValue)(VARIANT* value) = 0;        // 19
    STDMETHOD(get_UnderlyingValue)(VARIANT* value) = 0;      // 20
    STDMETHOD(get_DataFormat)(IUnknown** format) = 0;        // 21
    STDMETHOD(putref_DataFormat)(IUnknown* format) = 0;      // 22
    STDMETHOD(put_Precision)(BYTE precision) = 0;            // 23
    STDMETHOD(put_NumericScale)(BYTE scale) = 0;             // 24
    STDMETHOD(put_Type)(DataTypeEnum type) = 0;              // 25
    STDMETHOD(put_DefinedSize)(LONG size) = 0;               // 26
    STDMETHOD(put_Attributes)(LONG attributes) = 0;          // 27
    STDMETHOD(get_Status)(LONG* status) = 0;                 // 28
};

// _Append and Append both need their place although they differ only in the final value argument:
// slot 11 takes four arguments and slot 13 takes five. Merging them would move Delete and
// everything after it.
struct Fields : IDispatch {
    STDMETHOD(get_Count)(LONG* count) = 0;                 // 7
    STDMETHOD(_NewEnum)(IUnknown** enumerator) = 0;        // 8
    STDMETHOD(Refresh)() = 0;                              // 9
    // The index is a VARIANT because a column can be asked for by name or by 0-based position.
    STDMETHOD(get_Item)(VARIANT index, Field** item) = 0;  // 10
    STDMETHOD(_Append)
    (BSTR name, DataTypeEnum type, LONG definedSize,
     FieldAttributeEnum attributes) = 0;   // 11
    STDMETHOD(Delete)(VARIANT index) = 0;  // 12
    STDMETHOD(Append)
    (BSTR name, DataTypeEnum type, LONG definedSize, FieldAttributeEnum attributes,
     VARIANT value) = 0;                       // 13
    STDMETHOD(Update)() = 0;                   // 14
    STDMETHOD(Resync)(LONG resyncValues) = 0;  // 15
    STDMETHOD(CancelUpdate)() = 0;             // 16
};
