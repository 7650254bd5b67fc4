// ADO's Recordset object. The interface keeps ADO's vtable layout: IDispatch 0-6, then the
// members of ADO's Recordset15, Recordset20, Recordset21 and _Recordset in type-library order.
#pragma once

#include "platform/ado/ado_types.h"
#include "platform/com/unknown.h"
#include "platform/variant/variant.h"

struct _Recordset : IDispatch {
    STDMETHOD(get_Properties)(Properties** properties) = 0;                          // 7
    STDMETHOD(get_AbsolutePosition)(LONG* position) = 0;                             // 8
    STDMETHOD(put_AbsolutePosition)(LONG position) = 0;                              // 9
    STDMETHOD(putref_ActiveConnection)(IDispatch* connection) = 0;                   // 10
    STDMETHOD(put_ActiveConnection)(VARIANT connection) = 0;                         // 11
    STDMETHOD(get_ActiveConnection)(VARIANT* connection) = 0;                        // 12
    STDMETHOD(get_BOF)(VARIANT_BOOL* bof) = 0;                                       // 13
    STDMETHOD(get_Bookmark)(VARIANT* bookmark) = 0;                                  // 14
    STDMETHOD(put_Bookmark)(VARIANT bookmark) = 0;                                   // 15
    STDMETHOD(get_CacheSize)(LONG* size) = 0;                                        // 16
    STDMETHOD(put_CacheSize)(LONG size) = 0;                                         // 17
    STDMETHOD(get_CursorType)(CursorTypeEnum* type) = 0;                             // 18
    STDMETHOD(put_CursorType)(CursorTypeEnum type) = 0;                              // 19
    STDMETHOD(get_EOF)(VARIANT_BOOL* eof) = 0;                                       // 20
    STDMETHOD(get_Fields)(Fields** fields) = 0;                                      // 21
    STDMETHOD(get_LockType)(LockTypeEnum* type) = 0;                                 // 22
    STDMETHOD(put_LockType)(LockTypeEnum type) = 0;                                  // 23
    STDMETHOD(get_MaxRecords)(LONG* records) = 0;                                    // 24
    STDMETHOD(put_MaxRecords)(LONG records) = 0;                                     // 25
    STDMETHOD(get_RecordCount)(LONG* count) = 0;                                     // 26
    STDMETHOD(putref_Source)(IDispatch* command) = 0;                                // 27
    STDMETHOD(put_Source)(BSTR source) = 0;                                          // 28
    STDMETHOD(get_Source)(VARIANT* source) = 0;                                      // 29
    STDMETHOD(AddNew)(VARIANT fieldList, VARIANT values) = 0;                        // 30
    STDMETHOD(CancelUpdate)() = 0;                                                   // 31
    STDMETHOD(Close)() = 0;                                                          // 32
    STDMETHOD(Delete)(LONG affect) = 0;                                              // 33
    STDMETHOD(GetRows)(LONG rows, VARIANT start, VARIANT fields, VARIANT* out) = 0;  // 34
    STDMETHOD(Move)(LONG records, VARIANT start) = 0;                                // 35
    STDMETHOD(MoveNext)() = 0;                                                       // 36
    STDMETHOD(MovePrevious)() = 0;                                                   // 37
    STDMETHOD(MoveFirst)() = 0;                                                      // 38
    STDMETHOD(MoveLast)() = 0;                                                       // 39
    STDMETHOD(Open)
    (VARIANT source, VARIANT activeConnection, CursorTypeEnum cursorType, LockTypeEnum lockType,
     LONG options) = 0;                                                         // 40
    STDMETHOD(Requery)(LONG options) = 0;                                       // 41
    STDMETHOD(_xResync)(LONG affect) = 0;                                       // 42
    STDMETHOD(Update)(VARIANT fields, VARIANT values) = 0;                      // 43
    STDMETHOD(get_AbsolutePage)(LONG* page) = 0;                                // 44
    STDMETHOD(put_AbsolutePage)(LONG page) = 0;                                 // 45
    STDMETHOD(get_EditMode)(LONG* mode) = 0;                                    // 46
    STDMETHOD(get_Filter)(VARIANT* criteria) = 0;                               // 47
    STDMETHOD(put_Filter)(VARIANT criteria) = 0;                                // 48
    STDMETHOD(get_PageCount)(LONG* count) = 0;                                  // 49
    STDMETHOD(get_PageSize)(LONG* size) = 0;                                    // 50
    STDMETHOD(put_PageSize)(LONG size) = 0;                                     // 51
    STDMETHOD(get_Sort)(BSTR* criteria) = 0;                                    // 52
    STDMETHOD(put_Sort)(BSTR criteria) = 0;                                     // 53
    STDMETHOD(get_Status)(LONG* status) = 0;                                    // 54
    STDMETHOD(get_State)(LONG* state) = 0;                                      // 55
    STDMETHOD(_xClone)(_Recordset** copy) = 0;                                  // 56
    STDMETHOD(UpdateBatch)(LONG affect) = 0;                                    // 57
    STDMETHOD(CancelBatch)(LONG affect) = 0;                                    // 58
    STDMETHOD(get_CursorLocation)(CursorLocationEnum* location) = 0;            // 59
    STDMETHOD(put_CursorLocation)(CursorLocationEnum location) = 0;             // 60
    STDMETHOD(NextRecordset)(VARIANT* recordsAffected, _Recordset** next) = 0;  // 61
    STDMETHOD(Supports)(LONG cursorOptions, VARIANT_BOOL* supported) = 0;       // 62
    STDMETHOD(get_Collect)(VARIANT index, VARIANT* value) = 0;                  // 63
    STDMETHOD(put_Collect)(VARIANT index, VARIANT value) = 0;                   // 64
    STDMETHOD(get_MarshalOptions)(LONG* options) = 0;                           // 65
    STDMETHOD(put_MarshalOptions)(LONG options) = 0;                            // 66
    STDMETHOD(Find)
    (BSTR criteria, LONG skipRecords, LONG searchDirection,
     VARIANT start) = 0;                                       // 67
    STDMETHOD(Cancel)() = 0;                                   // 68
    STDMETHOD(get_DataSource)(IUnknown** source) = 0;          // 69
    STDMETHOD(putref_DataSource)(IUnknown* source) = 0;        // 70
    STDMETHOD(_xSave)(BSTR fileName, LONG persistFormat) = 0;  // 71
    STDMETHOD(get_ActiveCommand)(IDispatch** command) = 0;     // 72
    STDMETHOD(put_StayInSync)(VARIANT_BOOL stayInSync) = 0;    // 73
    STDMETHOD(get_StayInSync)(VARIANT_BOOL* stayInSync) = 0;   // 74
    STDMETHOD(GetString)
    (LONG stringFormat, LONG rows, BSTR columnDelimiter, BSTR rowDelimiter, BSTR nullExpr,
     BSTR* text) = 0;                                                               // 75
    STDMETHOD(get_DataMember)(BSTR* member) = 0;                                    // 76
    STDMETHOD(put_DataMember)(BSTR member) = 0;                                     // 77
    STDMETHOD(CompareBookmarks)(VARIANT first, VARIANT second, LONG* compare) = 0;  // 78
    STDMETHOD(Clone)(LockTypeEnum lockType, _Recordset** copy) = 0;                 // 79
    STDMETHOD(Resync)(LONG affect, LONG resyncValues) = 0;                          // 80
    STDMETHOD(Seek)(VARIANT keyValues, LONG seekOption) = 0;                        // 81
    STDMETHOD(put_Index)(BSTR index) = 0;                                           // 82
    STDMETHOD(get_Index)(BSTR* index) = 0;                                          // 83
    STDMETHOD(Save)(VARIANT destination, LONG persistFormat) = 0;                   // 84
};
