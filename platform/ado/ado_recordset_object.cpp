#include "platform/ado/ado_recordset_object.h"

#include <algorithm>
#include <cstring>

#include "platform/ado/ado_error_info.h"
#include "platform/ado/ado_texts.h"
#include "platform/variant/safearray.h"

namespace qx::ado {

namespace {

constexpr LONG adPosUnknown = -1;
constexpr LONG adPosBOF = -2;
constexpr LONG adPosEOF = -3;

bool IsMissing(const VARIANT& v) {
    return v.vt == VT_EMPTY || v.vt == VT_ERROR;
}

}  // namespace

HRESULT RecordsetObject::InternalQueryInterface(REFIID iid, void** object) {
    if (iid == IID_QxAdoRowReader) {
        *object = static_cast<IQxAdoRowReader*>(this);
        return S_OK;
    }
    if (iid != IID_IDispatch && iid != IID__Recordset) return E_NOINTERFACE;
    *object = static_cast<_Recordset*>(this);
    return S_OK;
}

ComPtr<_Recordset> RecordsetObject::OpenOn(ComPtr<_Connection> connection,
                                           std::shared_ptr<ConnectionState> state,
                                           std::shared_ptr<const Rowset> rows,
                                           std::u16string source) {
    ComPtr<_Recordset> made = MakeObject<_Recordset, RecordsetObject>();
    auto* self = static_cast<RecordsetObject*>(made.get());
    self->connection_ = std::move(connection);
    self->cursorLocation_ = state->cursorLocation;
    self->state_ = std::move(state);
    self->rows_ = std::move(rows);
    self->source_ = std::move(source);
    self->cursorType_ = adOpenStatic;
    self->Rewind();
    return made;
}

ComPtr<_Recordset> RecordsetObject::Closed() {
    return MakeObject<_Recordset, RecordsetObject>();
}

void RecordsetObject::Rewind() {
    position_ = 0;
    chunkColumn_ = -1;
    place_ = RowStore::Place();
    cell_ = nullptr;
}

HRESULT RecordsetObject::RequireOpen() const {
    return IsOpen() ? S_OK : Fail(adErrObjectClosed, text::kObjectClosed);
}

HRESULT RecordsetObject::CheckCurrentRow() const {
    if (HRESULT hr = RequireOpen(); FAILED(hr)) return hr;
    if (position_ < 0 || static_cast<size_t>(position_) >= rows_->rows.size())
        return Fail(adErrNoCurrentRecord, text::kNoCurrentRecord);
    return S_OK;
}

void RecordsetObject::LocateCurrentRow() const {
    const size_t row = static_cast<size_t>(position_);
    if (place_.row == row) return;
    if (place_.cells == nullptr)
        place_ = rows_->rows.Locate(row);
    else if (cell_ != nullptr)
        place_ = rows_->rows.Locate(row, &place_, cellColumn_, cell_);
    else
        place_ = rows_->rows.Locate(row, &place_);
    cell_ = nullptr;
}

HRESULT RecordsetObject::CellValue(LONG column, VARIANT* value) const {
    if (HRESULT hr = CheckCurrentRow(); FAILED(hr)) return hr;
    LocateCurrentRow();
    return rows_->Value(place_, static_cast<size_t>(column), &cellColumn_, &cell_, value);
}

HRESULT RecordsetObject::DescribedColumn(LONG column) const {
    if (!IsOpen()) return Fail(adErrObjectClosed, text::kObjectClosed);
    if (static_cast<size_t>(column) >= rows_->columns.size())
        return Fail(adErrItemNotFound, text::kItemNotFound);
    return S_OK;
}

HRESULT RecordsetObject::FieldType(LONG column, DataTypeEnum* type) const {
    if (HRESULT hr = DescribedColumn(column); FAILED(hr)) return hr;
    *type = rows_->columns[static_cast<size_t>(column)].type;
    return S_OK;
}

HRESULT RecordsetObject::FieldValue(LONG column, VARIANT* value) {
    if (HRESULT hr = DescribedColumn(column); FAILED(hr)) return hr;
    if (HRESULT hr = CheckCurrentRow(); FAILED(hr)) return hr;
    NoteValueRead(column);
    return CellValue(column, value);
}

STDMETHODIMP RecordsetObject::ColumnType(LONG column, DataTypeEnum* type) {
    if (type == nullptr) return E_POINTER;
    return FieldType(column, type);
}

STDMETHODIMP RecordsetObject::ReadValue(LONG column, VARIANT* value) {
    if (value == nullptr) return E_POINTER;
    HRESULT hr = DescribedColumn(column);
    if (SUCCEEDED(hr)) hr = CheckCurrentRow();
    if (FAILED(hr)) {
        VariantClear(value);
        return hr;
    }
    NoteValueRead(column);
    LocateCurrentRow();
    return rows_->ValueInto(place_, static_cast<size_t>(column), &cellColumn_, &cell_, value);
}

void RecordsetObject::NoteValueRead(LONG column) {
    if (column != chunkColumn_) chunkColumn_ = -1;
}

HRESULT RecordsetObject::GetChunk(LONG column, LONG length, VARIANT* chunk) {
    if (HRESULT hr = CheckCurrentRow(); FAILED(hr)) return hr;
    if ((rows_->columns[column].attributes & adFldLong) == 0)
        return Fail(adErrFeatureNotAvailable, text::kFeatureNotAvailable);
    if (length < 0) return Fail(adErrInvalidArgument, text::kInvalidArgument);
    if (chunkColumn_ != column) {
        if (HRESULT hr = CellValue(column, chunkValue_.Out()); FAILED(hr)) return hr;
        chunkColumn_ = column;
        chunkOffset_ = 0;
    }
    const VARIANT& cell = chunkValue_.get();
    // Past the end of the data, and for NULL, the chunk is Null.
    if (cell.vt == (VT_ARRAY | VT_UI1)) {
        const size_t size = cell.parray->rgsabound[0].cElements;
        if (chunkOffset_ >= size) {
            chunk->vt = VT_NULL;
            return S_OK;
        }
        const size_t take = std::min(size - chunkOffset_, static_cast<size_t>(length));
        SAFEARRAY* part = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(take));
        if (part == nullptr) return E_OUTOFMEMORY;
        if (take != 0)
            std::memcpy(part->pvData, static_cast<const BYTE*>(cell.parray->pvData) + chunkOffset_,
                        take);
        chunkOffset_ += take;
        chunk->vt = VT_ARRAY | VT_UI1;
        chunk->parray = part;
        return S_OK;
    }
    if (cell.vt == VT_BSTR) {
        const size_t size = SysStringLen(cell.bstrVal);
        if (chunkOffset_ >= size) {
            chunk->vt = VT_NULL;
            return S_OK;
        }
        const size_t take = std::min(size - chunkOffset_, static_cast<size_t>(length));
        chunk->vt = VT_BSTR;
        chunk->bstrVal = SysAllocStringLen(cell.bstrVal + chunkOffset_, static_cast<UINT>(take));
        chunkOffset_ += take;
        return S_OK;
    }
    chunk->vt = VT_NULL;
    return S_OK;
}

HRESULT RecordsetObject::ConnectionFrom(const VARIANT& active) {
    qx::Variant view;
    if (FAILED(VariantCopyInd(view.ptr(), &active)))
        return Fail(adErrInvalidConnection, text::kInvalidConnection);
    if (view.vt() == VT_BSTR) {
        // A connection string: the recordset opens a connection of its own.
        ComPtr<_Connection> own = MakeObject<_Connection, ConnectionObject>();
        own->put_CursorLocation(cursorLocation_);
        if (HRESULT hr = own->Open(view.get().bstrVal, nullptr, nullptr, -1); FAILED(hr)) return hr;
        connection_ = std::move(own);
    } else if (view.vt() == VT_DISPATCH || view.vt() == VT_UNKNOWN) {
        IUnknown* given = view.vt() == VT_DISPATCH ? view.get().pdispVal : view.get().punkVal;
        ConnectionObject* object = AsConnectionObject(given);
        if (object == nullptr) return Fail(adErrInvalidConnection, text::kInvalidConnection);
        connection_ = ComPtr<_Connection>(static_cast<_Connection*>(object));
    } else if (!IsMissing(view.get())) {
        return Fail(adErrInvalidConnection, text::kInvalidConnection);
    }
    ConnectionObject* object = connection_ ? AsConnectionObject(connection_.get()) : nullptr;
    if (object == nullptr || !object->State()->IsOpen())
        return Fail(adErrInvalidConnection, text::kInvalidConnection);
    state_ = object->State();
    return S_OK;
}

STDMETHODIMP RecordsetObject::Open(VARIANT source, VARIANT activeConnection,
                                   CursorTypeEnum cursorType, LockTypeEnum lockType, LONG options) {
    if (IsOpen()) return Fail(adErrObjectOpen, text::kObjectOpen);
    qx::Variant sourceView;
    if (FAILED(VariantCopyInd(sourceView.ptr(), &source)))
        return Fail(adErrInvalidArgument, text::kInvalidArgument);
    if (sourceView.vt() == VT_BSTR)
        source_.assign(sourceView.get().bstrVal ? sourceView.get().bstrVal : u"",
                       SysStringLen(sourceView.get().bstrVal));
    else if (!IsMissing(sourceView.get()))  // a Command object is not served
        return Fail(adErrFeatureNotAvailable, text::kFeatureNotAvailable);
    if (HRESULT hr = ConnectionFrom(activeConnection); FAILED(hr)) return hr;

    std::u16string sql;
    if (HRESULT hr = CommandTextFor(source_, options, &sql); FAILED(hr)) return hr;
    auto rows = std::make_shared<Rowset>();
    bool hasRows = false;
    SQLLEN affected = -1;
    if (HRESULT hr = state_->Run(std::move(sql), rows.get(), &hasRows, &affected); FAILED(hr))
        return hr;
    if (!hasRows) return S_OK;  // a command without rows leaves the recordset closed
    (void)cursorType;           // every cursor here is static: the rows are all read at open
    cursorType_ = adOpenStatic;
    if (lockType != adLockUnspecified) lockType_ = lockType;
    rows_ = std::move(rows);
    Rewind();
    return S_OK;
}

STDMETHODIMP RecordsetObject::Close() {
    if (HRESULT hr = RequireOpen(); FAILED(hr)) return hr;
    rows_.reset();
    Rewind();
    return S_OK;
}

STDMETHODIMP RecordsetObject::get_State(LONG* state) {
    if (state == nullptr) return E_POINTER;
    *state = IsOpen() ? adStateOpen : adStateClosed;
    return S_OK;
}

STDMETHODIMP RecordsetObject::get_BOF(VARIANT_BOOL* bof) {
    if (bof == nullptr) return E_POINTER;
    if (HRESULT hr = RequireOpen(); FAILED(hr)) return hr;
    *bof = position_ < 0 || rows_->rows.empty() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP RecordsetObject::get_EOF(VARIANT_BOOL* eof) {
    if (eof == nullptr) return E_POINTER;
    if (HRESULT hr = RequireOpen(); FAILED(hr)) return hr;
    *eof = static_cast<size_t>(std::max<LONG>(position_, 0)) >= rows_->rows.size() ? VARIANT_TRUE
                                                                                   : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP RecordsetObject::get_RecordCount(LONG* count) {
    if (count == nullptr) return E_POINTER;
    if (HRESULT hr = RequireOpen(); FAILED(hr)) return hr;
    *count = static_cast<LONG>(rows_->rows.size());
    return S_OK;
}

// The moves follow ADO's table: with no rows every move fails; MoveNext fails at EOF and
// MovePrevious at BOF; a move past either end sets that flag.
STDMETHODIMP RecordsetObject::MoveNext() {
    VARIANT_BOOL eof = VARIANT_FALSE;
    if (HRESULT hr = get_EOF(&eof); FAILED(hr)) return hr;
    if (eof) return Fail(adErrNoCurrentRecord, text::kNoCurrentRecord);
    ++position_;
    chunkColumn_ = -1;
    return S_OK;
}

STDMETHODIMP RecordsetObject::MovePrevious() {
    VARIANT_BOOL bof = VARIANT_FALSE;
    if (HRESULT hr = get_BOF(&bof); FAILED(hr)) return hr;
    if (bof) return Fail(adErrNoCurrentRecord, text::kNoCurrentRecord);
    --position_;
    chunkColumn_ = -1;
    return S_OK;
}

STDMETHODIMP RecordsetObject::MoveFirst() {
    if (HRESULT hr = RequireOpen(); FAILED(hr)) return hr;
    if (rows_->rows.empty()) return Fail(adErrNoCurrentRecord, text::kNoCurrentRecord);
    Rewind();
    return S_OK;
}

STDMETHODIMP RecordsetObject::MoveLast() {
    if (HRESULT hr = RequireOpen(); FAILED(hr)) return hr;
    if (rows_->rows.empty()) return Fail(adErrNoCurrentRecord, text::kNoCurrentRecord);
    position_ = static_cast<LONG>(rows_->rows.size()) - 1;
    chunkColumn_ = -1;
    return S_OK;
}

STDMETHODIMP RecordsetObject::Move(LONG records, VARIANT start) {
    if (HRESULT hr = RequireOpen(); FAILED(hr)) return hr;
    if (!IsMissing(start)) return Fail(adErrFeatureNotAvailable, text::kFeatureNotAvailable);
    const LONG count = static_cast<LONG>(rows_->rows.size());
    const bool bof = position_ < 0 || count == 0, eof = position_ >= count;
    if (count == 0 || (records == 0 && (bof || eof)) || (records < 0 && bof) ||
        (records > 0 && eof))
        return Fail(adErrNoCurrentRecord, text::kNoCurrentRecord);
    const int64_t target = static_cast<int64_t>(position_) + records;
    position_ = static_cast<LONG>(std::clamp<int64_t>(target, -1, count));
    chunkColumn_ = -1;
    return S_OK;
}

STDMETHODIMP RecordsetObject::get_AbsolutePosition(LONG* position) {
    if (position == nullptr) return E_POINTER;
    if (HRESULT hr = RequireOpen(); FAILED(hr)) return hr;
    const LONG count = static_cast<LONG>(rows_->rows.size());
    *position = count == 0           ? adPosUnknown
                : position_ < 0      ? adPosBOF
                : position_ >= count ? adPosEOF
                                     : position_ + 1;
    return S_OK;
}

STDMETHODIMP RecordsetObject::put_AbsolutePosition(LONG position) {
    if (HRESULT hr = RequireOpen(); FAILED(hr)) return hr;
    if (position < 1 || static_cast<size_t>(position) > rows_->rows.size())
        return Fail(adErrInvalidArgument, text::kInvalidArgument);
    position_ = position - 1;
    chunkColumn_ = -1;
    return S_OK;
}

STDMETHODIMP RecordsetObject::Clone(LockTypeEnum lockType, _Recordset** copy) {
    if (copy == nullptr) return E_POINTER;
    *copy = nullptr;
    if (HRESULT hr = RequireOpen(); FAILED(hr)) return hr;
    // A clone keeps the original's locks or is read-only; it starts on the first row.
    if (lockType != adLockUnspecified && lockType != adLockReadOnly)
        return Fail(adErrInvalidArgument, text::kInvalidArgument);
    ComPtr<_Recordset> made = OpenOn(connection_, state_, rows_, source_);
    auto* clone = static_cast<RecordsetObject*>(made.get());
    clone->cursorLocation_ = cursorLocation_;
    clone->lockType_ = lockType == adLockUnspecified ? lockType_ : adLockReadOnly;
    *copy = made.Detach();
    return S_OK;
}

STDMETHODIMP RecordsetObject::_xClone(_Recordset** copy) {
    return Clone(adLockUnspecified, copy);
}

STDMETHODIMP RecordsetObject::get_Fields(Fields** fields) {
    if (fields == nullptr) return E_POINTER;
    *fields = MakeFieldsCollection(ComPtr<_Recordset>(this), this).Detach();
    return S_OK;
}

STDMETHODIMP RecordsetObject::get_Collect(VARIANT index, VARIANT* value) {
    if (value == nullptr) return E_POINTER;
    if (HRESULT hr = CheckCurrentRow(); FAILED(hr)) return hr;
    LONG column = -1;
    if (HRESULT hr = ColumnIndex(*rows_, index, &column); FAILED(hr)) return hr;
    NoteValueRead(column);
    return CellValue(column, value);
}

STDMETHODIMP RecordsetObject::get_CursorLocation(CursorLocationEnum* location) {
    if (location == nullptr) return E_POINTER;
    *location = cursorLocation_;
    return S_OK;
}

STDMETHODIMP RecordsetObject::put_CursorLocation(CursorLocationEnum location) {
    if (IsOpen()) return Fail(adErrObjectOpen, text::kObjectOpen);
    if (location != adUseServer && location != adUseClient && location != adUseNone)
        return Fail(adErrInvalidArgument, text::kInvalidArgument);
    cursorLocation_ = location;
    return S_OK;
}

STDMETHODIMP RecordsetObject::get_CursorType(CursorTypeEnum* type) {
    if (type == nullptr) return E_POINTER;
    *type = cursorType_;
    return S_OK;
}

STDMETHODIMP RecordsetObject::put_CursorType(CursorTypeEnum) {
    return IsOpen() ? Fail(adErrObjectOpen, text::kObjectOpen) : S_OK;  // always static here
}

STDMETHODIMP RecordsetObject::get_LockType(LockTypeEnum* type) {
    if (type == nullptr) return E_POINTER;
    *type = lockType_;
    return S_OK;
}

STDMETHODIMP RecordsetObject::put_LockType(LockTypeEnum type) {
    if (IsOpen()) return Fail(adErrObjectOpen, text::kObjectOpen);
    lockType_ = type;
    return S_OK;
}

STDMETHODIMP RecordsetObject::putref_ActiveConnection(IDispatch* connection) {
    if (connection == nullptr) {  // a client-side recordset may be disconnected at any time
        connection_.Reset();
        return S_OK;
    }
    if (IsOpen()) return Fail(adErrObjectOpen, text::kObjectOpen);
    ConnectionObject* object = AsConnectionObject(connection);
    if (object == nullptr) return Fail(adErrInvalidConnection, text::kInvalidConnection);
    connection_ = ComPtr<_Connection>(static_cast<_Connection*>(object));
    return S_OK;
}

STDMETHODIMP RecordsetObject::put_ActiveConnection(VARIANT connection) {
    qx::Variant view;
    if (FAILED(VariantCopyInd(view.ptr(), &connection)))
        return Fail(adErrInvalidConnection, text::kInvalidConnection);
    if (view.vt() == VT_DISPATCH) return putref_ActiveConnection(view.get().pdispVal);
    if (IsOpen()) return Fail(adErrObjectOpen, text::kObjectOpen);
    return ConnectionFrom(view.get());
}

STDMETHODIMP RecordsetObject::get_ActiveConnection(VARIANT* connection) {
    if (connection == nullptr) return E_POINTER;
    VariantInit(connection);
    connection->vt = VT_DISPATCH;
    connection->pdispVal = connection_ ? ComPtr<_Connection>(connection_).Detach() : nullptr;
    return S_OK;
}

STDMETHODIMP RecordsetObject::put_Source(BSTR source) {
    if (IsOpen()) return Fail(adErrObjectOpen, text::kObjectOpen);
    source_.assign(source ? source : u"", SysStringLen(source));
    return S_OK;
}

STDMETHODIMP RecordsetObject::get_Source(VARIANT* source) {
    if (source == nullptr) return E_POINTER;
    VariantInit(source);
    source->vt = VT_BSTR;
    source->bstrVal = SysAllocStringLen(source_.data(), static_cast<UINT>(source_.size()));
    return S_OK;
}

// ---- Members the layer does not serve ----------------------------------------------------

STDMETHODIMP RecordsetObject::get_Properties(Properties** properties) {
    if (properties != nullptr) *properties = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_Bookmark(VARIANT*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::put_Bookmark(VARIANT) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_CacheSize(LONG*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::put_CacheSize(LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_MaxRecords(LONG*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::put_MaxRecords(LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::putref_Source(IDispatch*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::AddNew(VARIANT, VARIANT) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::CancelUpdate() {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::Delete(LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::GetRows(LONG, VARIANT, VARIANT, VARIANT*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::Requery(LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::_xResync(LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::Update(VARIANT, VARIANT) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_AbsolutePage(LONG*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::put_AbsolutePage(LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_EditMode(LONG*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_Filter(VARIANT*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::put_Filter(VARIANT) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_PageCount(LONG*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_PageSize(LONG*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::put_PageSize(LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_Sort(BSTR*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::put_Sort(BSTR) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_Status(LONG*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::UpdateBatch(LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::CancelBatch(LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::NextRecordset(VARIANT*, _Recordset** next) {
    if (next != nullptr) *next = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::Supports(LONG, VARIANT_BOOL*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::put_Collect(VARIANT, VARIANT) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_MarshalOptions(LONG*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::put_MarshalOptions(LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::Find(BSTR, LONG, LONG, VARIANT) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::Cancel() {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_DataSource(IUnknown** source) {
    if (source != nullptr) *source = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::putref_DataSource(IUnknown*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::_xSave(BSTR, LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_ActiveCommand(IDispatch** command) {
    if (command != nullptr) *command = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::put_StayInSync(VARIANT_BOOL) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_StayInSync(VARIANT_BOOL*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::GetString(LONG, LONG, BSTR, BSTR, BSTR, BSTR* text) {
    if (text != nullptr) *text = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_DataMember(BSTR*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::put_DataMember(BSTR) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::CompareBookmarks(VARIANT, VARIANT, LONG*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::Resync(LONG, LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::Seek(VARIANT, LONG) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::put_Index(BSTR) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::get_Index(BSTR*) {
    return E_NOTIMPL;
}
STDMETHODIMP RecordsetObject::Save(VARIANT, LONG) {
    return E_NOTIMPL;
}

}  // namespace qx::ado
