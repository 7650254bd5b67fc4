// The layer's Recordset class: a client-side static cursor over rows read at open. Clones
// share the rows and keep a position of their own.
#pragma once

#include <memory>
#include <string>

#include "platform/ado/ado_connection_object.h"
#include "platform/ado/ado_fields.h"
#include "platform/ado/ado_object.h"
#include "platform/ado/ado_recordset.h"
#include "platform/ado/ado_row_reader.h"
#include "platform/ado/ado_rowset.h"

namespace qx::ado {

class RecordsetObject final : public qx::NoNamesDispatch<_Recordset>,
                              public IQxAdoRowReader,
                              public qx::ComObjectRoot<RecordsetObject> {
  public:
    QX_ADO_UNKNOWN(RecordsetObject)
    HRESULT InternalQueryInterface(REFIID iid, void** object);

    // An open recordset over rows, on the connection that read them.
    static ComPtr<_Recordset> OpenOn(ComPtr<_Connection> connection,
                                     std::shared_ptr<ConnectionState> state,
                                     std::shared_ptr<const Rowset> rows, std::u16string source);
    static ComPtr<_Recordset> Closed();

    // For the Fields collection and its Field objects.
    bool IsOpen() const { return rows_ != nullptr; }
    const Rowset* Rows() const { return rows_.get(); }
    // adErrObjectClosed or adErrNoCurrentRecord when there is no current row.
    HRESULT CheckCurrentRow() const;
    // A cell of the current row, made anew into *value (which it overwrites); errors as
    // CheckCurrentRow's.
    HRESULT CellValue(LONG column, VARIANT* value) const;
    // What a Field of column gives for its Type and its Value, with its failures: the
    // recordset closed (or no longer that wide), then no current row.
    HRESULT FieldType(LONG column, DataTypeEnum* type) const;
    HRESULT FieldValue(LONG column, VARIANT* value);

    // IQxAdoRowReader
    STDMETHODIMP ColumnType(LONG column, DataTypeEnum* type) override;
    STDMETHODIMP ReadValue(LONG column, VARIANT* value) override;
    // Reading another field's value ends a chunked read, as in ADO.
    void NoteValueRead(LONG column);
    HRESULT GetChunk(LONG column, LONG length, VARIANT* chunk);

    STDMETHODIMP get_Properties(Properties** properties) override;
    STDMETHODIMP get_AbsolutePosition(LONG* position) override;
    STDMETHODIMP put_AbsolutePosition(LONG position) override;
    STDMETHODIMP putref_ActiveConnection(IDispatch* connection) override;
    STDMETHODIMP put_ActiveConnection(VARIANT connection) override;
    STDMETHODIMP get_ActiveConnection(VARIANT* connection) override;
    STDMETHODIMP get_BOF(VARIANT_BOOL* bof) override;
    STDMETHODIMP get_Bookmark(VARIANT* bookmark) override;
    STDMETHODIMP put_Bookmark(VARIANT bookmark) override;
    STDMETHODIMP get_CacheSize(LONG* size) override;
    STDMETHODIMP put_CacheSize(LONG size) override;
    STDMETHODIMP get_CursorType(CursorTypeEnum* type) override;
    STDMETHODIMP put_CursorType(CursorTypeEnum type) override;
    STDMETHODIMP get_EOF(VARIANT_BOOL* eof) override;
    STDMETHODIMP get_Fields(Fields** fields) override;
    STDMETHODIMP get_LockType(LockTypeEnum* type) override;
    STDMETHODIMP put_LockType(LockTypeEnum type) override;
    STDMETHODIMP get_MaxRecords(LONG* records) override;
    STDMETHODIMP put_MaxRecords(LONG records) override;
    STDMETHODIMP get_RecordCount(LONG* count) override;
    STDMETHODIMP putref_Source(IDispatch* command) override;
    STDMETHODIMP put_Source(BSTR source) override;
    STDMETHODIMP get_Source(VARIANT* source) override;
    STDMETHODIMP AddNew(VARIANT fieldList, VARIANT values) override;
    STDMETHODIMP CancelUpdate() override;
    STDMETHODIMP Close() override;
    STDMETHODIMP Delete(LONG affect) override;
    STDMETHODIMP GetRows(LONG rows, VARIANT start, VARIANT fields, VARIANT* out) override;
    STDMETHODIMP Move(LONG records, VARIANT start) override;
    STDMETHODIMP MoveNext() override;
    STDMETHODIMP MovePrevious() override;
    STDMETHODIMP MoveFirst() override;
    STDMETHODIMP MoveLast() override;
    STDMETHODIMP Open(VARIANT source, VARIANT activeConnection, CursorTypeEnum cursorType,
                      LockTypeEnum lockType, LONG options) override;
    STDMETHODIMP Requery(LONG options) override;
    STDMETHODIMP _xResync(LONG affect) override;
    STDMETHODIMP Update(VARIANT fields, VARIANT values) override;
    STDMETHODIMP get_AbsolutePage(LONG* page) override;
    STDMETHODIMP put_AbsolutePage(LONG page) override;
    STDMETHODIMP get_EditMode(LONG* mode) override;
    STDMETHODIMP get_Filter(VARIANT* criteria) override;
    STDMETHODIMP put_Filter(VARIANT criteria) override;
    STDMETHODIMP get_PageCount(LONG* count) override;
    STDMETHODIMP get_PageSize(LONG* size) override;
    STDMETHODIMP put_PageSize(LONG size) override;
    STDMETHODIMP get_Sort(BSTR* criteria) override;
    STDMETHODIMP put_Sort(BSTR criteria) override;
    STDMETHODIMP get_Status(LONG* status) override;
    STDMETHODIMP get_State(LONG* state) override;
    STDMETHODIMP _xClone(_Recordset** copy) override;
    STDMETHODIMP UpdateBatch(LONG affect) override;
    STDMETHODIMP CancelBatch(LONG affect) override;
    STDMETHODIMP get_CursorLocation(CursorLocationEnum* location) override;
    STDMETHODIMP put_CursorLocation(CursorLocationEnum location) override;
    STDMETHODIMP NextRecordset(VARIANT* recordsAffected, _Recordset** next) override;
    STDMETHODIMP Supports(LONG cursorOptions, VARIANT_BOOL* supported) override;
    STDMETHODIMP get_Collect(VARIANT index, VARIANT* value) override;
    STDMETHODIMP put_Collect(VARIANT index, VARIANT value) override;
    STDMETHODIMP get_MarshalOptions(LONG* options) override;
    STDMETHODIMP put_MarshalOptions(LONG options) override;
    STDMETHODIMP Find(BSTR criteria, LONG skipRecords, LONG searchDirection,
                      VARIANT start) override;
    STDMETHODIMP Cancel() override;
    STDMETHODIMP get_DataSource(IUnknown** source) override;
    STDMETHODIMP putref_DataSource(IUnknown* source) override;
    STDMETHODIMP _xSave(BSTR fileName, LONG persistFormat) override;
    STDMETHODIMP get_ActiveCommand(IDispatch** command) override;
    STDMETHODIMP put_StayInSync(VARIANT_BOOL stayInSync) override;
    STDMETHODIMP get_StayInSync(VARIANT_BOOL* stayInSync) override;
    STDMETHODIMP GetString(LONG stringFormat, LONG rows, BSTR columnDelimiter, BSTR rowDelimiter,
                           BSTR nullExpr, BSTR* text) override;
    STDMETHODIMP get_DataMember(BSTR* member) override;
    STDMETHODIMP put_DataMember(BSTR member) override;
    STDMETHODIMP CompareBookmarks(VARIANT first, VARIANT second, LONG* compare) override;
    STDMETHODIMP Clone(LockTypeEnum lockType, _Recordset** copy) override;
    STDMETHODIMP Resync(LONG affect, LONG resyncValues) override;
    STDMETHODIMP Seek(VARIANT keyValues, LONG seekOption) override;
    STDMETHODIMP put_Index(BSTR index) override;
    STDMETHODIMP get_Index(BSTR* index) override;
    STDMETHODIMP Save(VARIANT destination, LONG persistFormat) override;

  private:
    HRESULT ConnectionFrom(const VARIANT& active);
    HRESULT DescribedColumn(LONG column) const;
    // The place of the current row, found from the last cell read where it can be.
    void LocateCurrentRow() const;
    void Rewind();
    HRESULT RequireOpen() const;

    ComPtr<_Connection> connection_;
    std::shared_ptr<ConnectionState> state_;
    std::shared_ptr<const Rowset> rows_;  // null while closed
    std::u16string source_;
    CursorLocationEnum cursorLocation_ = adUseServer;
    CursorTypeEnum cursorType_ = adOpenForwardOnly;
    LockTypeEnum lockType_ = adLockReadOnly;
    LONG position_ = 0;  // -1 before the first row (BOF), row count after the last (EOF)
    LONG chunkColumn_ = -1;
    size_t chunkOffset_ = 0;
    qx::Variant chunkValue_;  // the whole value a chunked read slices
    // Where the last cell read lies, so that reading a row's cells in turn, and the next row's,
    // walks each cell once.
    mutable RowStore::Place place_;
    mutable size_t cellColumn_ = 0;
    mutable const unsigned char* cell_ = nullptr;
};

ComPtr<Fields> MakeFieldsCollection(ComPtr<_Recordset> owner, RecordsetObject* recordset);

}  // namespace qx::ado

namespace qx::ado {
// The column a Fields index names: a name (case ignored) or a 0-based position.
HRESULT ColumnIndex(const Rowset& rows, const VARIANT& index, LONG* column);
}  // namespace qx::ado
