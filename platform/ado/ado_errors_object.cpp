/*
 * Shows a shared list of provider errors through ADO's Errors and Error interfaces.
 * MakeErrorsCollection wraps the list without copying it, so the collection follows later changes
 * to that list. get_Item turns its index into a position, checks it against the current size and
 * builds a new Error object around a copy of that entry. IndexFromVariant also serves the Fields
 * code.
 */
#include "platform/ado/ado_errors_object.h"

#include "platform/ado/ado_error_info.h"
#include "platform/ado/ado_object.h"
#include "platform/ado/ado_texts.h"

namespace qx::ado {

namespace {

// Allocates a new BSTR on each call, which the caller must free; passing the length keeps embedded
// nulls.
HRESULT CopyText(const std::u16string& text, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return S_OK;
}

class ErrorObject final : public qx::NoNamesDispatch<Error>, public qx::ComObjectRoot<ErrorObject> {
  public:
    explicit ErrorObject(ErrorRecord record) : record_(std::move(record)) {}
    QX_ADO_UNKNOWN(ErrorObject)
    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid != IID_IDispatch && iid != IID_AdoError) return E_NOINTERFACE;
        *object = static_cast<Error*>(this);
        return S_OK;
    }

    STDMETHODIMP get_Number(LONG* number) override {
        if (number == nullptr) return E_POINTER;
        *number = record_.number;
        return S_OK;
    }
    STDMETHODIMP get_Source(BSTR* source) override { return CopyText(record_.source, source); }
    STDMETHODIMP get_Description(BSTR* text) override {
        return CopyText(record_.description, text);
    }
    STDMETHODIMP get_HelpFile(BSTR* file) override { return CopyText({}, file); }
    STDMETHODIMP get_HelpContext(LONG* context) override {
        if (context == nullptr) return E_POINTER;
        *context = 0;
        return S_OK;
    }
    STDMETHODIMP get_SQLState(BSTR* state) override { return CopyText(record_.sqlState, state); }
    STDMETHODIMP get_NativeError(LONG* native) override {
        if (native == nullptr) return E_POINTER;
        *native = record_.native;
        return S_OK;
    }

  private:
    // A copy, so an Error already handed out keeps its values after the list is cleared or
    // refilled.
    ErrorRecord record_;
};

class ErrorsObject final : public qx::NoNamesDispatch<Errors>,
                           public qx::ComObjectRoot<ErrorsObject> {
  public:
    explicit ErrorsObject(std::shared_ptr<ErrorList> list) : list_(std::move(list)) {}
    QX_ADO_UNKNOWN(ErrorsObject)
    HRESULT InternalQueryInterface(REFIID iid, void** object) {
        if (iid != IID_IDispatch && iid != IID_AdoErrors) return E_NOINTERFACE;
        *object = static_cast<Errors*>(this);
        return S_OK;
    }

    STDMETHODIMP get_Count(LONG* count) override {
        if (count == nullptr) return E_POINTER;
        *count = static_cast<LONG>(list_->size());
        return S_OK;
    }
    STDMETHODIMP _NewEnum(IUnknown** enumerator) override {
        if (enumerator != nullptr) *enumerator = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP Refresh() override { return S_OK; }  // the list is always current
    STDMETHODIMP get_Item(VARIANT index, Error** item) override {
        if (item == nullptr) return E_POINTER;
        *item = nullptr;
        LONG position = -1;
        // IndexFromVariant lets negatives through, so both bounds are checked here: with two
        // entries, 0 and 1 pass while -1 and 2 give adErrItemNotFound.
        if (!IndexFromVariant(index, &position) || position < 0 ||
            static_cast<size_t>(position) >= list_->size())
            return Fail(adErrItemNotFound, text::kItemNotFound);
        *item = MakeObject<Error, ErrorObject>((*list_)[position]).Detach();
        return S_OK;
    }
    STDMETHODIMP Clear() override {
        // Empties the shared list in place, so each holder of the same list sees it empty.
        list_->clear();
        return S_OK;
    }

  private:
    std::shared_ptr<ErrorList> list_;
};

}  // namespace

ComPtr<Errors> MakeErrorsCollection(std::shared_ptr<ErrorList> list) {
    return MakeObject<Errors, ErrorsObject>(std::move(list));
}

// The conversion works on a local variant and leaves index unchanged. Text "2" gives position 2.
// On failure *position is not written, and the caller must do the range check because the
// collection's size is not known here.
bool IndexFromVariant(const VARIANT& index, LONG* position) {
    qx::Variant number;
    if (FAILED(VariantChangeType(number.ptr(), &index, 0, VT_I4))) return false;
    *position = number.get().lVal;
    return true;
}

}  // namespace qx::ado
