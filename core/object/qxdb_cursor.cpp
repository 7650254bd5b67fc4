// The cursor, the field records and the values of the current row: the steps every Type
// shares, with the rest forwarded to the back-end of the current Type.
#include <cstring>
#include <string>

#include "core/object/no_throw.h"
#include "core/object/qxdb.h"

namespace {

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool EqualsIgnoringCase(std::u16string_view a, const OLECHAR* b) {
    size_t i = 0;
    for (; i < a.size(); ++i)
        if (b[i] == 0 || FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return b[i] == 0;
}

bool IsIntegerIndex(const VARIANT& index) {
    return index.vt == VT_I2 || index.vt == VT_I4;
}

// The index as the low 16 bits of the number, signed.
int16_t IndexOf(const VARIANT& index) {
    return static_cast<int16_t>(index.vt == VT_I2 ? index.iVal : index.lVal);
}

void SetText(VARIANT* out, std::u16string_view text) {
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// to := a copy of from, as VariantCopy makes it; a string into a string reuses to's memory
// where the text fits.
void CopyValue(VARIANT& to, const VARIANT& from) {
    if (from.vt == VT_BSTR && to.vt == VT_BSTR && QxSysReAllocStringCopy(&to.bstrVal, from.bstrVal))
        return;
    VariantCopy(&to, &from);
}

// out := what VariantCopyInd makes of a record's value. Into an empty out, a string or a plain
// number is copied here, without the general road; anything else takes VariantCopyInd.
void CopyRecordValue(const VARIANT& record, VARIANT* out) {
    if (out->vt != VT_EMPTY) {
        VariantCopyInd(out, &record);
        return;
    }
    switch (record.vt) {
        case VT_BSTR:
            if (record.bstrVal == nullptr || QxSysReAllocStringCopy(&out->bstrVal, record.bstrVal))
                out->vt = VT_BSTR;
            return;
        case VT_NULL:
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_I8:
        case VT_UI8:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BOOL:
        case VT_DECIMAL:
            *out = record;
            return;
        default:
            VariantCopyInd(out, &record);
    }
}

}  // namespace

void QXDb::FreeFields() {
    m_fields.Free();
    for (const std::unique_ptr<QXDbBackend>& backend : m_backends)
        if (backend) backend->FieldsFreed();
}

// ---- Moves

HRESULT QXDb::MoveFirst() {
    return NoThrow([this] { return Backend().MoveFirst(); });
}

HRESULT QXDb::MoveLast() {
    return NoThrow([this] { return Backend().MoveLast(); });
}

HRESULT QXDb::MovePrev() {
    return NoThrow([this] { return Backend().MovePrev(); });
}

HRESULT QXDb::MoveNext() {
    return NoThrow([this] {
        for (QXField& field : m_fields)
            CopyValue(field.previous, field.value);
        return Backend().MoveNext();
    });
}

HRESULT QXDb::MoveGoto(LONG lRow) {
    return NoThrow([&] { return Backend().MoveGoto(lRow); });
}

HRESULT QXDb::IsEOF(VARIANT_BOOL* value) {
    if (value == nullptr) return E_POINTER;
    // Without the result of a successful open there is nothing to walk: at the end, so that a
    // host's loop until IsEOF always ends.
    *value = m_holdsResult ? VARIANT_FALSE : VARIANT_TRUE;
    if (!m_holdsResult) return S_OK;
    return NoThrow([&] { return Backend().IsEOF(value); });
}

HRESULT QXDb::IsBOF(VARIANT_BOOL* value) {
    if (value == nullptr) return E_POINTER;
    *value = VARIANT_FALSE;
    return NoThrow([&] { return Backend().IsBOF(value); });
}

HRESULT QXDb::GetCount(LONG* count) {
    if (count == nullptr) return E_POINTER;
    return NoThrow([&] { return Backend().GetCount(count); });
}

// ---- Field records

HRESULT QXDb::get_FieldCount(LONG* count) {
    if (count == nullptr) return E_POINTER;
    return NoThrow([&] { return Backend().FieldCount(count); });
}

HRESULT QXDb::GetValues() {
    return NoThrow([this] { return Backend().GetValues(); });
}

HRESULT QXDb::GetFields(LONG* count, QXField** fields) {
    Trace("GetFields...");
    if (count == nullptr || fields == nullptr) {
        Trace("GetFields Faild!");
        return E_FAIL;
    }
    const HRESULT filled = NoThrow([this] { return Backend().FillFields(); });
    if (FAILED(filled)) return filled;
    *count = static_cast<LONG>(m_fields.size());
    *fields = m_fields.data();
    Trace("Fields Count : " + std::to_string(*count));
    return S_OK;
}

HRESULT QXDb::ShowPreviousValues() {
    for (QXField& field : m_fields) {
        VariantCopy(&field.saved, &field.value);
        VariantCopy(&field.value, &field.previous);
    }
    return S_OK;
}

HRESULT QXDb::RestoreCurrentValues() {
    for (QXField& field : m_fields) {
        VariantCopy(&field.value, &field.saved);
        VariantClear(&field.saved);
    }
    return S_OK;
}

// The record whose name matches, ignoring case and surrounding double quotes; failing that,
// the same for the text after each "." in turn. Null when none matches.
VARIANT* QXDb::FieldByName(BSTR name, LONG* index) {
    std::u16string_view text(name, SysStringLen(name));
    for (;;) {
        // Each try, the whole text and each part after a ".", loses its own quotes.
        if (!text.empty() && text.front() == u'"') text.remove_prefix(1);
        if (!text.empty() && text.back() == u'"') text.remove_suffix(1);
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (EqualsIgnoringCase(text, m_fields[i].name)) {
                if (index) *index = static_cast<LONG>(i);
                return &m_fields[i].value;
            }
        }
        const size_t dot = text.find(u'.');
        if (dot == std::u16string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (index) *index = -1;
    return nullptr;
}

HRESULT QXDb::FindFieldEx(BSTR name, LONG* index, LONG* numeric) {
    if (index == nullptr) return E_FAIL;
    VARIANT* found = FieldByName(name, index);
    if (found != nullptr && numeric != nullptr)
        *numeric = m_fields[static_cast<size_t>(*index)].numeric;
    return S_OK;
}

HRESULT QXDb::get_FieldValue(VARIANT index, VARIANT* value) {
    if (value == nullptr) return E_POINTER;
    // What VariantClear does to an empty VARIANT, without the call: a host reads every value
    // into one it has just emptied.
    if (value->vt == VT_EMPTY)
        std::memset(value, 0, sizeof *value);
    else
        VariantClear(value);
    return NoThrow([&] { return Backend().FieldValue(index, value); });
}

HRESULT QXDb::get_FieldName(VARIANT index, VARIANT* name) {
    if (name == nullptr) return E_POINTER;
    if (!IsIntegerIndex(index)) return E_FAIL;
    name->vt = VT_EMPTY;  // an [out] argument: what the caller left there is not ours to free
    return NoThrow([&] { return Backend().FieldName(index, name); });
}

HRESULT QXDb::RecordValue(const VARIANT& index, VARIANT* value) {
    if (IsIntegerIndex(index)) {
        const int16_t i = IndexOf(index);
        if (i >= 0 && static_cast<size_t>(i) < m_fields.size())
            CopyRecordValue(m_fields[static_cast<size_t>(i)].value, value);
        return S_OK;
    }
    if (index.vt == VT_BSTR) {
        if (index.bstrVal == nullptr) return E_FAIL;
        if (const VARIANT* found = FieldByName(index.bstrVal, nullptr))
            CopyRecordValue(*found, value);
    }
    return S_OK;
}

HRESULT QXDb::RecordName(const VARIANT& index, VARIANT* name) {
    const int16_t i = IndexOf(index);
    if (i < 0 || static_cast<size_t>(i) >= m_fields.size()) return E_FAIL;
    SetText(name, m_fields[static_cast<size_t>(i)].name);
    return S_OK;
}

// ---- The caller's recordset: held by one back-end whatever the Type.

HRESULT QXDb::get_Recordset(IDispatch** recordset) {
    if (recordset == nullptr) return E_POINTER;
    return NoThrow([&] {
        return BackendInSlot(backend_table::CallerRecordsetSlot()).GetCallerRecordset(recordset);
    });
}

HRESULT QXDb::put_Recordset(IDispatch* recordset) {
    const HRESULT hr = NoThrow([&] {
        return BackendInSlot(backend_table::CallerRecordsetSlot()).PutCallerRecordset(recordset);
    });
    // The recordset a save registered is no longer this object's.
    if (SUCCEEDED(hr)) m_recordsetHold = live_objects::Hold();
    return hr;
}

const QXDbBackend* QXDb::CallerRecordsetHolder() const {
    return m_backends[backend_table::CallerRecordsetSlot()].get();
}
