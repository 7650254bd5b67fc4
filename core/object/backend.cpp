// The defaults of QXDbBackend: what an object does for a Type that has no such operation.
#include "core/object/backend.h"

#include "core/module/component_text.h"
#include "core/object/qxdb.h"

namespace {

constexpr char16_t kUnknownType[] =
    u"\u6570\u636e\u5e93\u8fde\u63a5\u7c7b\u578b\u53c2\u6570\u6709\u8bef\uff01";

}  // namespace

// A Type that no back-end serves connects to nothing, and says so.
HRESULT QXDbBackend::Connect() {
    db_.SetErrorText(kUnknownType);
    return S_OK;
}

// An open of it has nothing to read: a failure with the same text, so that no host walks a
// result that is not there.
HRESULT QXDbBackend::Open(BSTR* errorText) {
    db_.SetErrorText(kUnknownType);
    SetOut(errorText, kUnknownType);
    return E_FAIL;
}

// A statement of it runs nowhere; the caller's error place stays as it was.
HRESULT QXDbBackend::Execute(BSTR /*sql*/, BSTR* /*errorText*/) {
    return E_FAIL;
}

HRESULT QXDbBackend::FieldCount(LONG* count) {
    *count = static_cast<LONG>(db_.Fields().size());
    return S_OK;
}

HRESULT QXDbBackend::FieldValue(const VARIANT& index, VARIANT* value) {
    return db_.RecordValue(index, value);
}

HRESULT QXDbBackend::FieldName(const VARIANT& index, VARIANT* name) {
    return db_.RecordName(index, name);
}

void QXDbBackend::GetError(LONG* code, BSTR* text) {
    if (code) *code = db_.ErrorCode();
    SetOut(text, db_.ErrorText().view());
}

HRESULT QXDbBackend::PutCallerRecordset(IDispatch* /*recordset*/) {
    return E_NOTIMPL;
}
