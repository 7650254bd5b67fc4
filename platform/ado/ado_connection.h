// ADO's Connection object as far as the component calls it. The interface keeps ADO's vtable
// layout (IDispatch 0-6, then ADO's members in its type library's order), so the members that
// are named sit in their real slots; the unnamed slots hold ADO members nobody calls yet.
#pragma once

#include "platform/com/unknown.h"
#include "platform/guid/guid.h"

inline constexpr CLSID CLSID_AdoConnection =
    qx::GuidLiteral("{00000514-0000-0010-8000-00AA006D2EA4}");
inline constexpr IID IID__Connection = qx::GuidLiteral("{00000550-0000-0010-8000-00AA006D2EA4}");
inline constexpr OLECHAR kAdoConnectionProgId[] = u"ADODB.Connection";

enum CursorLocationEnum : int32_t {
    adUseNone = 1,
    adUseServer = 2,
    adUseClient = 3,
};

struct _Connection : IDispatch {
    STDMETHOD(AdoSlot07)() = 0;                          // Properties
    STDMETHOD(AdoSlot08)() = 0;                          // ConnectionString (get)
    STDMETHOD(AdoSlot09)() = 0;                          // ConnectionString (put)
    STDMETHOD(AdoSlot10)() = 0;                          // CommandTimeout (get)
    STDMETHOD(AdoSlot11)() = 0;                          // CommandTimeout (put)
    STDMETHOD(AdoSlot12)() = 0;                          // ConnectionTimeout (get)
    STDMETHOD(put_ConnectionTimeout)(LONG seconds) = 0;  // 13
    STDMETHOD(AdoSlot14)() = 0;                          // Version
    STDMETHOD(AdoSlot15)() = 0;                          // Close
    STDMETHOD(AdoSlot16)() = 0;                          // Execute
    STDMETHOD(AdoSlot17)() = 0;                          // BeginTrans
    STDMETHOD(AdoSlot18)() = 0;                          // CommitTrans
    STDMETHOD(AdoSlot19)() = 0;                          // RollbackTrans
    STDMETHOD(Open)(BSTR connectionString, BSTR userId, BSTR password, LONG options) = 0;  // 20
    STDMETHOD(AdoSlot21)() = 0;                                                            // Errors
    STDMETHOD(AdoSlot22)() = 0;                                      // DefaultDatabase (get)
    STDMETHOD(AdoSlot23)() = 0;                                      // DefaultDatabase (put)
    STDMETHOD(AdoSlot24)() = 0;                                      // IsolationLevel (get)
    STDMETHOD(AdoSlot25)() = 0;                                      // IsolationLevel (put)
    STDMETHOD(AdoSlot26)() = 0;                                      // Attributes (get)
    STDMETHOD(AdoSlot27)() = 0;                                      // Attributes (put)
    STDMETHOD(AdoSlot28)() = 0;                                      // CursorLocation (get)
    STDMETHOD(put_CursorLocation)(CursorLocationEnum location) = 0;  // 29
};
