// ADO's Connection object. The interface keeps ADO's vtable layout (IDispatch 0-6, then ADO's
// members in its type library's order), so each member sits in its real slot.
#pragma once

#include "platform/ado/ado_types.h"
#include "platform/com/unknown.h"
#include "platform/variant/variant.h"

// Declares the binary contract through which callers drive a connection: set its properties, Open
// it, run commands or transactions, then Close it. A call goes through the slot number, not the
// name, so inserting, removing or reordering a member would send existing callers to the wrong
// method. The seven slots of IDispatch, 0 to 6, come first, which is why the numbering starts at
// 7. Members that are not supported must still keep their slot and answer with a failure code.
struct _Connection : IDispatch {
    STDMETHOD(get_Properties)(Properties** properties) = 0;  // 7
    // By COM's rules the caller owns a BSTR returned through a pointer and frees it with
    // SysFreeString; one passed in stays the caller's.
    STDMETHOD(get_ConnectionString)(BSTR* text) = 0;         // 8
    STDMETHOD(put_ConnectionString)(BSTR text) = 0;          // 9
    STDMETHOD(get_CommandTimeout)(LONG* seconds) = 0;        // 10
    STDMETHOD(put_CommandTimeout)(LONG seconds) = 0;         // 11
    STDMETHOD(get_ConnectionTimeout)(LONG* seconds) = 0;     // 12
    STDMETHOD(put_ConnectionTimeout)(LONG seconds) = 0;      // 13
    STDMETHOD(get_Version)(BSTR* version) = 0;               // 14
    STDMETHOD(Close)() = 0;                                  // 15
    STDMETHOD(Execute)
    (BSTR commandText, VARIANT* recordsAffected, LONG options,
     _Recordset** recordset) = 0;                                                          // 16
    STDMETHOD(BeginTrans)(LONG* transactionLevel) = 0;                                     // 17
    STDMETHOD(CommitTrans)() = 0;                                                          // 18
    STDMETHOD(RollbackTrans)() = 0;                                                        // 19
    STDMETHOD(Open)(BSTR connectionString, BSTR userId, BSTR password, LONG options) = 0;  // 20
    STDMETHOD(get_Errors)(Errors** errors) = 0;                                            // 21
    STDMETHOD(get_DefaultDatabase)(BSTR* name) = 0;                                        // 22
    STDMETHOD(put_DefaultDatabase)(BSTR name) = 0;                                         // 23
    STDMETHOD(get_IsolationLevel)(IsolationLevelEnum* level) = 0;                          // 24
    STDMETHOD(put_IsolationLevel)(IsolationLevelEnum level) = 0;                           // 25
    STDMETHOD(get_Attributes)(LONG* attributes) = 0;                                       // 26
    STDMETHOD(put_Attributes)(LONG attributes) = 0;                                        // 27
    STDMETHOD(get_CursorLocation)(CursorLocationEnum* location) = 0;                       // 28
    STDMETHOD(put_CursorLocation)(CursorLocationEnum location) = 0;                        // 29
    STDMETHOD(get_Mode)(ConnectModeEnum* mode) = 0;                                        // 30
    STDMETHOD(put_Mode)(ConnectModeEnum mode) = 0;                                         // 31
    STDMETHOD(get_Provider)(BSTR* provider) = 0;                                           // 32
    STDMETHOD(put_Provider)(BSTR provider) = 0;                                            // 33
    STDMETHOD(get_State)(LONG* state) = 0;                                                 // 34
    // The two VARIANTs are passed by value, so the caller still clears them afterwards. Their size
    // is part of the call's layout.
    STDMETHOD(OpenSchema)
    (SchemaEnum schema, VARIANT restrictions, VARIANT schemaId,
     _Recordset** recordset) = 0;  // 35
    STDMETHOD(Cancel)() = 0;       // 36
};
