// QXDbBackend: everything of a request that differs by Type. Each data source implements it
// in its folder under backends/; the object makes one back-end per Type when first needed
// and forwards each request to the back-end of its current Type. The defaults are what an
// object does for a Type that has no such operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/object/schema_lists.h"
#include "core/object/type_library.h"
#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"
#include "platform/msxml/msxml.h"
#include "platform/variant/variant.h"

class QXDb;

// The custom recordset's document, its Fields and Records elements and its record count, as
// the settings element carries them from one object to another.
struct CustomRecordsetShare {
    qx::ComPtr<IXMLDOMDocument> document;
    qx::ComPtr<IXMLDOMNode> fields;
    qx::ComPtr<IXMLDOMNode> records;
    int32_t recordCount = 0;
};

class QXDbBackend {
  public:
    explicit QXDbBackend(QXDb& db) : db_(db) {}
    virtual ~QXDbBackend() = default;
    QXDbBackend(const QXDbBackend&) = delete;
    QXDbBackend& operator=(const QXDbBackend&) = delete;

    // ---- Rules of the open
    // An empty Sql opens (the data comes from elsewhere).
    virtual bool AllowsEmptySql() const { return false; }
    // A structure-only open adds "1=2" to the text.
    virtual bool TakesStructureCondition() const { return true; }
    // Every open runs the count query, not only one that Open_Count asked for.
    virtual bool CountsEveryOpen() const { return false; }
    // The count query of an open that asked for one, into the object's count result; its
    // failure text goes to the object's error. By default the count result stays.
    virtual void OpenCount() {}

    // ---- Requests. Each returns the request's HRESULT and lets no exception out.
    virtual HRESULT Connect();
    // The open of the object's effective SQL; on failure errorText (when given) receives the
    // text that the type gives its host, if any.
    virtual HRESULT Open(BSTR* errorText);
    // errorText (when given) is a fresh place of the object's; the caller's error place gets
    // what is written there, and stays as the caller left it when nothing is.
    virtual HRESULT Execute(BSTR sql, BSTR* errorText);
    virtual HRESULT Close() { return S_OK; }
    // An open was refused before it reached the source: the result of the open before goes,
    // so that none of its rows, count or columns reads as this open's. The connection stays.
    // By default Close does it.
    virtual void DropResult() { Close(); }
    virtual HRESULT Disconnect() { return S_OK; }
    virtual HRESULT BeginTrans() { return S_OK; }
    virtual HRESULT CommitTrans() { return S_OK; }
    virtual HRESULT RollbackTrans() { return S_OK; }

    // ---- Cursor and values. The object has set *value to false before IsEOF and IsBOF, and
    // copied each value into its previous value before MoveNext.
    virtual HRESULT MoveFirst() { return S_OK; }
    virtual HRESULT MoveLast() { return S_OK; }
    virtual HRESULT MovePrev() { return S_OK; }
    virtual HRESULT MoveNext() { return S_OK; }
    virtual HRESULT MoveGoto(LONG /*row*/) { return S_OK; }
    virtual HRESULT IsEOF(VARIANT_BOOL* /*value*/) { return S_OK; }
    virtual HRESULT IsBOF(VARIANT_BOOL* /*value*/) { return S_OK; }
    // By default the out argument stays as the caller left it.
    virtual HRESULT GetCount(LONG* /*count*/) { return S_OK; }
    // By default the number of field records.
    virtual HRESULT FieldCount(LONG* count);
    // By default read from the field records; a back-end that reads its own result instead
    // answers here.
    virtual HRESULT FieldValue(const VARIANT& index, VARIANT* value);
    virtual HRESULT FieldName(const VARIANT& index, VARIANT* name);
    // Loads the current row into the field records.
    virtual HRESULT GetValues() { return S_OK; }
    // Builds the field records before the host takes them raw, for a back-end that builds
    // them only when asked.
    virtual HRESULT FillFields() { return S_OK; }

    // ---- Schema lists, built into an empty list that the object keeps on S_OK. A Type
    // without lists answers S_OK and leaves it empty.
    // The tables and views of the data source. S_FALSE when there is no connection to ask
    // (Types 0 and 3), E_FAIL when asking failed.
    virtual HRESULT GetTables(TableList& /*tables*/) { return S_OK; }
    // The columns of one table.
    virtual HRESULT GetColumns(BSTR /*table*/, ColumnList& /*columns*/) { return S_OK; }

    // ---- Errors and what the type keeps
    // The error GetError reports: by default the object's code and text.
    virtual void GetError(LONG* code, BSTR* text);
    // The lines of the query-result box that describe the connection.
    virtual std::u16string DescribeConnection() const { return {}; }
    // The object's field records were freed: free what the type keeps beside them.
    virtual void FieldsFreed() {}
    // The object ends: let go of the query and of every reference into the pooled
    // connection, which the object releases next.
    virtual void End() {}

    // ---- The caller's recordset, held by the back-end that the table names for it.
    virtual bool HoldsCallerRecordset() const { return false; }
    virtual HRESULT GetCallerRecordset(IDispatch** /*recordset*/) { return S_OK; }
    virtual HRESULT PutCallerRecordset(IDispatch* recordset);
    // Holds the recordset object itself (no clone), as another object of the process saved it
    // in its settings; null lets go of the held one.
    virtual HRESULT ShareCallerRecordset(IUnknown* /*recordset*/) { return E_NOTIMPL; }

    // ---- The custom recordset, built by InsertField and InsertRecord whatever the Type, and
    // held by the back-end that the table names for it.
    virtual HRESULT InsertField(BSTR /*name*/, QXFieldType /*type*/, SHORT /*precision*/,
                                SHORT /*numericScale*/, SHORT /*definedSize*/, SHORT /*size*/) {
        return E_NOTIMPL;
    }
    virtual HRESULT InsertRecord(BSTR /*record*/) { return E_NOTIMPL; }
    // What the settings element saves of it (nothing without a document), and what a load
    // gives it (an empty share leaves it without one).
    virtual CustomRecordsetShare SharedCustomRecordset() const { return {}; }
    virtual void TakeCustomRecordset(const CustomRecordsetShare& /*share*/) {}

  protected:
    QXDb& db_;
};

// The table of back-ends (backends/backend_table.cpp): the only place that maps a Type to its
// back-end. Types that share a back-end share a slot, and so its state.
namespace backend_table {

inline constexpr size_t kSlots = 7;
// The slot of a Type; every Type has one (an unknown Type that of the default back-end).
size_t SlotOf(int32_t type);
// The back-end of a slot, for its object.
std::unique_ptr<QXDbBackend> Make(size_t slot, QXDb& db);
// The slot whose back-end holds a caller's recordset.
size_t CallerRecordsetSlot();
// The slot whose back-end builds and holds the custom recordset.
size_t CustomRecordsetSlot();
// The order in which an ending object deletes its back-ends.
extern const size_t kEndOrder[kSlots];

// Process-wide state of the client layers: emptied at load, the libraries let go when the
// component may unload, the clients' last messages cleared with an object's error.
void ResetClientGlobals();
void UnloadClientLibraries();
void ClearClientMessages();

}  // namespace backend_table
