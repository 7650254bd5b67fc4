// ADO's identifiers, enumerations and error numbers, with the values ADO documents.
#pragma once

#include "platform/guid/guid.h"
#include "platform/win32/hresult.h"
#include "platform/win32/types.h"

inline constexpr CLSID CLSID_AdoConnection =
    qx::GuidLiteral("{00000514-0000-0010-8000-00AA006D2EA4}");
// The class identifiers differ from the interface identifiers below: CoCreateInstance takes one of
// each, the first choosing the object and the second the pointer type it hands back.
inline constexpr CLSID CLSID_AdoRecordset =
    qx::GuidLiteral("{00000535-0000-0010-8000-00AA006D2EA4}");
inline constexpr OLECHAR kAdoConnectionProgId[] = u"ADODB.Connection";
inline constexpr OLECHAR kAdoRecordsetProgId[] = u"ADODB.Recordset";

inline constexpr IID IID__Connection = qx::GuidLiteral("{00000550-0000-0010-8000-00AA006D2EA4}");
inline constexpr IID IID__Recordset = qx::GuidLiteral("{00000556-0000-0010-8000-00AA006D2EA4}");
inline constexpr IID IID_AdoFields = qx::GuidLiteral("{00000564-0000-0010-8000-00AA006D2EA4}");
inline constexpr IID IID_AdoField = qx::GuidLiteral("{00000569-0000-0010-8000-00AA006D2EA4}");
inline constexpr IID IID_AdoErrors = qx::GuidLiteral("{00000501-0000-0010-8000-00AA006D2EA4}");
inline constexpr IID IID_AdoError = qx::GuidLiteral("{00000500-0000-0010-8000-00AA006D2EA4}");

// Declared at global scope, outside qx::ado, because wrapper methods named Fields and Errors hide
// these types and have to reach them as ::Fields and ::Errors.
struct Properties;  // not served: get_Properties answers E_NOTIMPL
struct _Recordset;
struct Fields;
struct Field;
struct Errors;
struct Error;

// A fixed 32-bit base pins the size these enumerations have as arguments of the interfaces, and
// makes any 32-bit value valid to hold.
enum CursorLocationEnum : int32_t {
    adUseNone = 1,
    adUseServer = 2,
    adUseClient = 3,
};

enum CursorTypeEnum : int32_t {
    adOpenUnspecified = -1,
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,
    adOpenDynamic = 2,
    adOpenStatic = 3,
};

enum LockTypeEnum : int32_t {
    adLockUnspecified = -1,
    adLockReadOnly = 1,
    adLockPessimistic = 2,
    adLockOptimistic = 3,
    adLockBatchOptimistic = 4,
};

// CommandTypeEnum and ExecuteOptionEnum share the Options argument.
enum CommandTypeEnum : int32_t {
    // This value has every bit set, so test for it before testing single flags: -1 &
    // adExecuteNoRecords gives 0x80 although nobody asked for that option.
    adCmdUnspecified = -1,
    adCmdText = 0x1,
    adCmdTable = 0x2,
    adCmdStoredProc = 0x4,
    adCmdUnknown = 0x8,
    adCmdFile = 0x100,
    adCmdTableDirect = 0x200,
};
// These bits overlap none of the positive command types, so one of each can be combined: adCmdText
// | adExecuteNoRecords is 0x81.
enum ExecuteOptionEnum : int32_t {
    adAsyncExecute = 0x10,
    adAsyncFetch = 0x20,
    adAsyncFetchNonBlocking = 0x40,
    adExecuteNoRecords = 0x80,
};

enum ObjectStateEnum : int32_t {
    // Closed is zero, the absence of bits, so it can only be tested by equality; an open object
    // that is still fetching would be 1 | 8 = 9.
    adStateClosed = 0,
    adStateOpen = 1,
    adStateConnecting = 2,
    adStateExecuting = 4,
    adStateFetching = 8,
};

enum ConnectModeEnum : int32_t { adModeUnknown = 0 };

enum IsolationLevelEnum : int32_t {
    adXactUnspecified = -1,
    adXactReadUncommitted = 0x100,
    adXactReadCommitted = 0x1000,
    adXactRepeatableRead = 0x10000,
    adXactSerializable = 0x100000,
};

enum SchemaEnum : int32_t {
    adSchemaColumns = 4,
    adSchemaTables = 20,
};

// Many low values equal the VARTYPE of the same kind (adInteger and VT_I4 are both 3), but the
// high ones, such as adVarWChar at 202, do not, so a cast is no substitute for VarTypeOf.
enum DataTypeEnum : int32_t {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBSTR = 8,
    adBoolean = 11,
    adVariant = 12,
    adDecimal = 14,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adUnsignedSmallInt = 18,
    adUnsignedInt = 19,
    adBigInt = 20,
    adUnsignedBigInt = 21,
    adGUID = 72,
    adBinary = 128,
    adChar = 129,
    adWChar = 130,
    adNumeric = 131,
    adDBDate = 133,
    adDBTime = 134,
    adDBTimeStamp = 135,
    adVarNumeric = 139,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
};

enum FieldAttributeEnum : int32_t {
    adFldMayBeNull = 0x40,
    adFldLong = 0x80,
    adFldIsNullable = 0x20,
};

// Errors ADO raises itself (facility A), as ErrorValueEnum numbers them.
inline constexpr HRESULT adErrInvalidArgument = QxHr(0x800A0BB9);      // 3001
// The high half 0x800A is the failure bit with facility 10, and the low half is the documented
// number: 0x0BCD is 3021.
inline constexpr HRESULT adErrNoCurrentRecord = QxHr(0x800A0BCD);      // 3021
inline constexpr HRESULT adErrIllegalOperation = QxHr(0x800A0C93);     // 3219
inline constexpr HRESULT adErrFeatureNotAvailable = QxHr(0x800A0CB3);  // 3251
inline constexpr HRESULT adErrInTransaction = QxHr(0x800A0CAE);        // 3246
inline constexpr HRESULT adErrItemNotFound = QxHr(0x800A0CC1);         // 3265
inline constexpr HRESULT adErrObjectClosed = QxHr(0x800A0E78);         // 3704
inline constexpr HRESULT adErrObjectOpen = QxHr(0x800A0E79);           // 3705
inline constexpr HRESULT adErrProviderNotFound = QxHr(0x800A0E7A);     // 3706
inline constexpr HRESULT adErrInvalidConnection = QxHr(0x800A0E7D);    // 3709
// Provider errors (facility 4) that the ODBC layer reports.
inline constexpr HRESULT DB_E_ERRORSINCOMMAND = QxHr(0x80040E14);
inline constexpr HRESULT DB_E_INTEGRITYVIOLATION = QxHr(0x80040E2F);
inline constexpr HRESULT XACT_E_NOTRANSACTION = QxHr(0x8004D00E);
inline constexpr HRESULT XACT_E_XTIONEXISTS = QxHr(0x8004D013);
