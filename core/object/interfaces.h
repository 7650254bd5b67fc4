// The component's interfaces, in vtable order: IQXDb (the dual interface of the type library)
// and the host's interfaces, which stand in no type library.
#pragma once

#include "core/object/type_library.h"
#include "platform/com/unknown.h"
#include "platform/variant/variant.h"

// Declared by name only, since the interfaces below use these types just through pointers; code
// that reads their members needs the full definitions.
struct QXField;
struct TableEntry;
struct FieldDef;
struct IXMLDOMElement;
struct IXMLDOMDocument;
struct IXMLDOMNode;

// Slots 7-76, behind IUnknown (0-2) and IDispatch (3-6).
struct IQXDb : IDispatch {
    // Binary callers reach a method by its position, so the order is part of the contract: this is
    // slot 7, and inserting, removing or moving a method shifts all those behind it.
    STDMETHOD(get_Type)(QXDBTypeEnum* value) = 0;
    STDMETHOD(put_Type)(QXDBTypeEnum value) = 0;
    // Under the COM rules a BSTR returned through an out pointer belongs to the caller, who frees
    // it, while one passed in stays the caller's.
    STDMETHOD(get_ConnectionString)(BSTR* value) = 0;
    STDMETHOD(put_ConnectionString)(BSTR value) = 0;
    STDMETHOD(get_Server)(BSTR* value) = 0;
    STDMETHOD(put_Server)(BSTR value) = 0;
    STDMETHOD(get_Database)(BSTR* value) = 0;
    STDMETHOD(put_Database)(BSTR value) = 0;
    STDMETHOD(get_User)(BSTR* value) = 0;
    STDMETHOD(put_User)(BSTR value) = 0;
    STDMETHOD(get_Password)(BSTR* value) = 0;
    STDMETHOD(put_Password)(BSTR value) = 0;
    STDMETHOD(get_Charset)(BSTR* value) = 0;
    STDMETHOD(put_Charset)(BSTR value) = 0;
    STDMETHOD(get_Sql)(BSTR* value) = 0;
    STDMETHOD(put_Sql)(BSTR value) = 0;
    STDMETHOD(get_Filter)(BSTR* value) = 0;
    STDMETHOD(put_Filter)(BSTR value) = 0;
    STDMETHOD(get_Sort)(BSTR* value) = 0;
    STDMETHOD(put_Sort)(BSTR value) = 0;
    STDMETHOD(get_Select)(BSTR* value) = 0;
    STDMETHOD(put_Select)(BSTR value) = 0;
    // S_OK alone does not prove a connection: for a Type that no back-end serves, the default
    // Connect records an error text and still returns S_OK, whereas the default Open returns
    // E_FAIL.
    STDMETHOD(Connect)() = 0;
    STDMETHOD(Open)() = 0;
    STDMETHOD(Open_Count)() = 0;
    // A back-end that writes no error text leaves the caller's errorDescription as it was, so it
    // should hold a valid value or null before the call.
    STDMETHOD(Execute)(BSTR ExcuteSQL, BSTR* errorDescription) = 0;
    STDMETHOD(Syntax)() = 0;
    STDMETHOD(Stop)() = 0;
    STDMETHOD(Close)() = 0;
    STDMETHOD(Disconnect)() = 0;
    STDMETHOD(BeginTrans)() = 0;
    STDMETHOD(CommitTrans)() = 0;
    STDMETHOD(RollbackTrans)() = 0;
    STDMETHOD(MoveFirst)() = 0;
    STDMETHOD(MovePrev)() = 0;
    // Each value is copied into its previous value before the back-end moves, so the row just left
    // can still be consulted.
    STDMETHOD(MoveNext)() = 0;
    STDMETHOD(MoveLast)() = 0;
    STDMETHOD(MoveGoto)(LONG lRow) = 0;
    STDMETHOD(IsBOF)(VARIANT_BOOL* value) = 0;
    STDMETHOD(IsEOF)(VARIANT_BOOL* value) = 0;
    // The default back-end returns S_OK without writing count, so a caller should set it
    // beforehand.
    STDMETHOD(GetCount)(LONG* count) = 0;
    STDMETHOD(get_FieldCount)(LONG* count) = 0;
    STDMETHOD(get_FieldName)(VARIANT index, VARIANT* name) = 0;
    STDMETHOD(get_FieldValue)(VARIANT index, VARIANT* value) = 0;
    STDMETHOD(GetValues)() = 0;
    // The custom recordset is built by one designated back-end whatever the current Type; the
    // back-end default is E_NOTIMPL.
    STDMETHOD(InsertField)
    (BSTR Name, QXFieldType Type, SHORT Precision, SHORT NumericScale, SHORT DefinedSize,
     SHORT Size) = 0;
    STDMETHOD(InsertRecord)(BSTR bstrRecord) = 0;
    STDMETHOD(get_Recordset)(IDispatch** recordset) = 0;
    STDMETHOD(put_Recordset)(IDispatch* recordset) = 0;
    STDMETHOD(get_Silence)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_Silence)(VARIANT_BOOL value) = 0;
    STDMETHOD(GetError)(LONG* ErrCode, BSTR* ErrDesc) = 0;
    STDMETHOD(Tools_InsertSelect)(BSTR* pSQL, BSTR Select) = 0;
    STDMETHOD(Tools_InsertFrom)(BSTR* pSQL, BSTR from) = 0;
    STDMETHOD(Tools_InsertWhere)(BSTR* pSQL, BSTR where) = 0;
    STDMETHOD(Tools_InsertGroupBy)(BSTR* pSQL, BSTR groupby, VARIANT_BOOL before) = 0;
    STDMETHOD(Tools_InsertOrderBy)(BSTR* pSQL, BSTR orderby, VARIANT_BOOL before) = 0;
    STDMETHOD(Tools_RemoveGroupBy)(BSTR* pSQL) = 0;
    STDMETHOD(Tools_RemoveOrderBy)(BSTR* pSQL) = 0;
    STDMETHOD(get_UseBdo)(SHORT* value) = 0;
    STDMETHOD(put_UseBdo)(SHORT value) = 0;
    STDMETHOD(get_BdoId)(BSTR* value) = 0;
    STDMETHOD(put_BdoId)(BSTR value) = 0;
    STDMETHOD(get_BdoName)(BSTR* value) = 0;
    STDMETHOD(put_BdoName)(BSTR value) = 0;
    STDMETHOD(get_BdoAlias)(BSTR* value) = 0;
    STDMETHOD(put_BdoAlias)(BSTR value) = 0;
    STDMETHOD(toName)(SHORT sIndex, BSTR bstrParams, BSTR* pValue) = 0;
    STDMETHOD(get_FetchCount)(LONG* value) = 0;
    // The last of 70 methods, at slot 76 (7 + 70 - 1).
    STDMETHOD(put_FetchCount)(LONG value) = 0;
};

// Derives from IUnknown directly, without the four IDispatch slots, so its 24 methods take slots 3
// to 26.
struct IQXDbInternal : IUnknown {
    STDMETHOD(OpenInternal)(BSTR* errorText) = 0;
    // For back-ends that accept it, a structure-only open adds the condition 1=2, which no row
    // meets, so the result has columns but no rows.
    STDMETHOD(OpenStructure)(BSTR* errorText) = 0;
    STDMETHOD(Close_Inter)() = 0;
    STDMETHOD(CopyConnectionTo)(IQXDbInternal* target) = 0;
    STDMETHOD(ShowConnectDialog)(HWND parent, VARIANT_BOOL* ok) = 0;
    // CatalogueWalk asks for the records again on every row and treats a count of 0 or less as
    // none.
    STDMETHOD(GetFields)(LONG* count, QXField** fields) = 0;
    STDMETHOD(ShowPreviousValues)() = 0;
    STDMETHOD(RestoreCurrentValues)() = 0;
    STDMETHOD(FindFieldEx)(BSTR name, LONG* index, LONG* numeric) = 0;
    STDMETHOD(ResolveSelectAlias)(SHORT mode, BSTR name, BSTR* result, LONG* index) = 0;
    // Settings carry shared recordset objects as decimal addresses. They are looked up in the
    // live_objects table and never used as pointers, so a number from another process or an ended
    // object counts as 0.
    STDMETHOD(LoadFromXml)(IXMLDOMElement* element) = 0;
    STDMETHOD(SaveToXml)(IXMLDOMDocument* document, IXMLDOMNode* parent) = 0;
    STDMETHOD(SetModified)(LONG value) = 0;
    STDMETHOD(GetEffectiveSql)(BSTR* text) = 0;
    // A back-end answers S_FALSE when it has no connection to ask. FAILED does not catch that, so
    // compare with S_OK before relying on the list.
    STDMETHOD(GetTables)(LONG* count, TableEntry** tables) = 0;
    STDMETHOD(GetColumns)(BSTR table, LONG* count, FieldDef** columns) = 0;
    STDMETHOD(GetProjectPath)(BSTR* text) = 0;
    STDMETHOD(PutProjectPath)(BSTR text) = 0;
    STDMETHOD(GetBasePath)(BSTR* text) = 0;
    STDMETHOD(PutBasePath)(BSTR text) = 0;
    STDMETHOD(GetProjectDbList)(BSTR* text) = 0;
    STDMETHOD(PutProjectDbList)(BSTR text) = 0;
    STDMETHOD(ClearPairs)() = 0;
    STDMETHOD(ClearFieldDefs)() = 0;
};

struct IQXDbPool : IUnknown {
    // Counts and the index are SHORT here, so 32767 is the largest value this interface can
    // express.
    STDMETHOD(GetMaxConnections)(SHORT* count) = 0;
    STDMETHOD(GetConnectionCount)(SHORT* count) = 0;
    STDMETHOD(GetConnectionText)(SHORT index, BSTR* text, SHORT* uses) = 0;
};

struct IQXDbHost;

struct IHostLinkInit : IUnknown {
    // Takes the same pair as HostLink::Attach, which refuses a null host or a negative identifier
    // with E_FAIL.
    STDMETHOD(Init)(IUnknown* host, LONG identifier) = 0;
};

// The host's interface. The component calls slots 28 (attach state), 30 (status message) and
// 34 (signal); the others are the host's own business.
struct IQXDbHost : IUnknown {
    // Placeholders for slots 3 to 27. Their empty parameter lists only hold the position and say
    // nothing about the real signatures, so they must not be called; dropping one would move
    // ComponentState off slot 28.
    STDMETHOD(HostSlot03)() = 0;
    STDMETHOD(HostSlot04)() = 0;
    STDMETHOD(HostSlot05)() = 0;
    STDMETHOD(HostSlot06)() = 0;
    STDMETHOD(HostSlot07)() = 0;
    STDMETHOD(HostSlot08)() = 0;
    STDMETHOD(HostSlot09)() = 0;
    STDMETHOD(HostSlot10)() = 0;
    STDMETHOD(HostSlot11)() = 0;
    STDMETHOD(HostSlot12)() = 0;
    STDMETHOD(HostSlot13)() = 0;
    STDMETHOD(HostSlot14)() = 0;
    STDMETHOD(HostSlot15)() = 0;
    STDMETHOD(HostSlot16)() = 0;
    STDMETHOD(HostSlot17)() = 0;
    STDMETHOD(HostSlot18)() = 0;
    STDMETHOD(HostSlot19)() = 0;
    STDMETHOD(HostSlot20)() = 0;
    STDMETHOD(HostSlot21)() = 0;
    STDMETHOD(HostSlot22)() = 0;
    STDMETHOD(HostSlot23)() = 0;
    STDMETHOD(HostSlot24)() = 0;
    STDMETHOD(HostSlot25)() = 0;
    STDMETHOD(HostSlot26)() = 0;
    STDMETHOD(HostSlot27)() = 0;
    // HostLink sends state 0 once it has attached and state 1 from its destructor, with the same
    // identifier both times.
    STDMETHOD(ComponentState)(LONG identifier, SHORT state, SHORT componentKind) = 0;  // 28
    STDMETHOD(HostSlot29)() = 0;
    // Slot 30. kind comes before componentKind and both are SHORT, so the compiler would accept
    // them swapped.
    STDMETHOD(StatusMessage)(LONG identifier, SHORT kind, SHORT componentKind, BSTR text) = 0;
    STDMETHOD(HostSlot31)() = 0;
    STDMETHOD(HostSlot32)() = 0;
    STDMETHOD(HostSlot33)() = 0;
    STDMETHOD(Signal)(LONG identifier) = 0;  // 34
};
