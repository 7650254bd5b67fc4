// Fields and Field: views of the recordset's columns and of its current row.
#include "platform/ado/ado_error_info.h"
#include "platform/ado/ado_errors_object.h"
#include "platform/ado/ado_recordset_object.h"
#include "platform/ado/ado_texts.h"

namespace qx::ado {

namespace {

// Folds only the letters A to Z, so "ID" matches "id" but an accented capital does not match its
// small form. The result does not depend on the locale.
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Stores a column number and no data, so each getter reads the recordset as it is at the time of
// the call. A Field kept while the recordset moves on gives the new row's value. Members that
// would edit the field or its description answer E_NOTIMPL.
class FieldObject final : public qx::NoNamesDispatch<Field>, public qx::ComObjectRoot<FieldObject> {
  public:
    FieldObject(ComPtr<_Recordset> owner, RecordsetObject* recordset, LONG column)
        : owner_(std::move(owner)), recordset_(recordset), column_(column) {}
    QX_ADO_UNKNOWN(FieldObject)
    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid != IID_IDispatch && iid != IID_AdoField) return E_NOINTERFACE;
        *object = static_cast<Field*>(this);
        return S_OK;
    }

    STDMETHODIMP get_Properties(Properties** properties) override {
        if (properties != nullptr) *properties = nullptr;
        return E_NOTIMPL;
    }
    // Needs a current row, unlike the getters that only describe the column, because the size is
    // worked out from the cell's value.
    STDMETHODIMP get_ActualSize(LONG* size) override {
        if (size == nullptr) return E_POINTER;
        // Must come before CellValue and column(), since it checks that the recordset is open,
        // that the column exists and that there is a row to read.
        if (HRESULT hr = Current(); FAILED(hr)) return hr;
        qx::Variant value;
        if (HRESULT hr = recordset_->CellValue(column_, value.Out()); FAILED(hr)) return hr;
        *size = ActualSizeOf(*column(), value.get());
        return S_OK;
    }
    STDMETHODIMP get_Attributes(LONG* attributes) override {
        if (attributes == nullptr) return E_POINTER;
        if (HRESULT hr = Described(); FAILED(hr)) return hr;
        *attributes = column()->attributes;
        return S_OK;
    }
    STDMETHODIMP get_DefinedSize(LONG* size) override {
        if (size == nullptr) return E_POINTER;
        if (HRESULT hr = Described(); FAILED(hr)) return hr;
        *size = column()->definedSize;
        return S_OK;
    }
    STDMETHODIMP get_Name(BSTR* name) override {
        if (name == nullptr) return E_POINTER;
        if (HRESULT hr = Described(); FAILED(hr)) return hr;
        const std::u16string& text = column()->name;
        *name = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return S_OK;
    }
    STDMETHODIMP get_Type(DataTypeEnum* type) override {
        if (type == nullptr) return E_POINTER;
        return recordset_->FieldType(column_, type);
    }
    STDMETHODIMP get_Value(VARIANT* value) override {
        if (value == nullptr) return E_POINTER;
        return recordset_->FieldValue(column_, value);
    }
    STDMETHODIMP put_Value(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP get_Precision(BYTE* precision) override {
        if (precision == nullptr) return E_POINTER;
        if (HRESULT hr = Described(); FAILED(hr)) return hr;
        *precision = column()->precision;
        return S_OK;
    }
    STDMETHODIMP get_NumericScale(BYTE* scale) override {
        if (scale == nullptr) return E_POINTER;
        if (HRESULT hr = Described(); FAILED(hr)) return hr;
        *scale = column()->scale;
        return S_OK;
    }
    STDMETHODIMP AppendChunk(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP GetChunk(LONG length, VARIANT* chunk) override {
        if (chunk == nullptr) return E_POINTER;
        // Makes the result a valid empty variant before the recordset is asked, so the caller can
        // clear it after a failure too. Whatever the variant held before is not freed.
        VariantInit(chunk);
        return recordset_->GetChunk(column_, length, chunk);
    }
    // Nothing is ever edited, so the original and the underlying value are the value.
    STDMETHODIMP get_OriginalValue(VARIANT* value) override { return get_Value(value); }
    STDMETHODIMP get_UnderlyingValue(VARIANT* value) override { return get_Value(value); }
    STDMETHODIMP get_DataFormat(IUnknown** format) override {
        if (format != nullptr) *format = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP putref_DataFormat(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Precision(BYTE) override { return E_NOTIMPL; }
    STDMETHODIMP put_NumericScale(BYTE) override { return E_NOTIMPL; }
    STDMETHODIMP put_Type(DataTypeEnum) override { return E_NOTIMPL; }
    STDMETHODIMP put_DefinedSize(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP put_Attributes(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Status(LONG*) override { return E_NOTIMPL; }

  private:
    // Call only after Described has succeeded, because the index is not checked here. The pointer
    // leads into the rowset's own column list, so use it at once and do not store it.
    const Column* column() const { return &recordset_->Rows()->columns[column_]; }
    // The field exists while the recordset that gave it is open on the same columns.
    HRESULT Described() const {
        // The open check comes first because the next test reads the rowset. The size test matters
        // after a reopen with fewer columns: a Field for column 4 fails when only three columns
        // remain, while one for column 1 passes and describes the new second column.
        if (!recordset_->IsOpen()) return Fail(adErrObjectClosed, text::kObjectClosed);
        if (static_cast<size_t>(column_) >= recordset_->Rows()->columns.size())
            return Fail(adErrItemNotFound, text::kItemNotFound);
        return S_OK;
    }
    // Adds the row check to Described, in that order, so a closed recordset is reported as closed
    // before its row position is looked at.
    HRESULT Current() const {
        if (HRESULT hr = Described(); FAILED(hr)) return hr;
        return recordset_->CheckCurrentRow();
    }

    ComPtr<_Recordset> owner_;  // keeps recordset_ alive
    // The same recordset as owner_, kept as its concrete class to reach members that _Recordset
    // does not have. It holds no reference of its own and is valid only as long as owner_ is.
    RecordsetObject* recordset_;
    LONG column_;
};

// Holds no column list: the count and the lookups read the recordset's rowset on each call, so one
// collection stays usable when the recordset is closed and opened again.
class FieldsObject final : public qx::NoNamesDispatch<Fields>,
                           public qx::ComObjectRoot<FieldsObject> {
  public:
    FieldsObject(ComPtr<_Recordset> owner, RecordsetObject* recordset)
        : owner_(std::move(owner)), recordset_(recordset) {}
    QX_ADO_UNKNOWN(FieldsObject)
    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid != IID_IDispatch && iid != IID_AdoFields) return E_NOINTERFACE;
        *object = static_cast<Fields*>(this);
        return S_OK;
    }

    // A closed recordset has no fields.
    STDMETHODIMP get_Count(LONG* count) override {
        if (count == nullptr) return E_POINTER;
        *count = recordset_->IsOpen() ? static_cast<LONG>(recordset_->Rows()->columns.size()) : 0;
        return S_OK;
    }
    STDMETHODIMP _NewEnum(IUnknown** enumerator) override {
        if (enumerator != nullptr) *enumerator = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP Refresh() override { return S_OK; }
    STDMETHODIMP get_Item(VARIANT index, Field** item) override {
        if (item == nullptr) return E_POINTER;
        *item = nullptr;
        // Matches get_Count, which gives 0 for a closed recordset: no index can name an item, so
        // the answer is adErrItemNotFound and not adErrObjectClosed.
        if (!recordset_->IsOpen()) return Fail(adErrItemNotFound, text::kItemNotFound);
        LONG column = -1;
        // A name is resolved to its number here, once. The Field keeps the number, so after a
        // reopen it follows the position and not the name.
        if (HRESULT hr = ColumnIndex(*recordset_->Rows(), index, &column); FAILED(hr)) return hr;
        *item = MakeObject<Field, FieldObject>(owner_, recordset_, column).Detach();
        return S_OK;
    }
    STDMETHODIMP _Append(BSTR, DataTypeEnum, LONG, FieldAttributeEnum) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Delete(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP Append(BSTR, DataTypeEnum, LONG, FieldAttributeEnum, VARIANT) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Update() override { return E_NOTIMPL; }
    STDMETHODIMP Resync(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP CancelUpdate() override { return E_NOTIMPL; }

  private:
    // Passed on to each Field as well, so a Field keeps the recordset alive after this collection
    // is released.
    ComPtr<_Recordset> owner_;
    RecordsetObject* recordset_;
};

}  // namespace

// Finds a column by name when the index is text and by 0-based position otherwise. *column is
// written only on success.
HRESULT ColumnIndex(const Rowset& rows, const VARIANT& index, LONG* column) {
    qx::Variant view;
    // Follows a by-reference variant to its value, so that a name passed by reference also shows
    // up as VT_BSTR in the test below.
    VariantCopyInd(view.ptr(), &index);
    if (view.vt() == VT_BSTR) {
        const BSTR name = view.get().bstrVal;
        // A null BSTR is a legal empty string, so it gets a non-null pointer here; SysStringLen
        // gives 0 for it.
        const std::u16string_view wanted(name ? name : u"", SysStringLen(name));
        // Goes from left to right and stops at the first match, so when a query returns two
        // columns of the same name, the second can be reached only by its position.
        for (size_t i = 0; i < rows.columns.size(); ++i)
            if (SameNameIgnoringCase(rows.columns[i].name, wanted)) {
                *column = static_cast<LONG>(i);
                return S_OK;
            }
        // Text is not tried as a number: "0" looks for a column called 0 and fails if there is
        // none, whereas the Errors collection would take it as position 0.
        return Fail(adErrItemNotFound, text::kItemNotFound);
    }
    LONG position = -1;
    // The sign is tested before the cast to size_t, which would turn -1 into a huge number. With
    // three columns, 0 to 2 pass and 3 is refused.
    if (!IndexFromVariant(view.get(), &position) || position < 0 ||
        static_cast<size_t>(position) >= rows.columns.size())
        return Fail(adErrItemNotFound, text::kItemNotFound);
    *column = position;
    return S_OK;
}

// Both arguments must refer to the same recordset: owner supplies the reference that keeps it
// alive, and recordset is the plain pointer used for the calls.
ComPtr<Fields> MakeFieldsCollection(ComPtr<_Recordset> owner, RecordsetObject* recordset) {
    return MakeObject<Fields, FieldsObject>(std::move(owner), recordset);
}

}  // namespace qx::ado
