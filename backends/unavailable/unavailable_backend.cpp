/*
 * Answers every request from the flags and function pointers of the kind, with no result ever
 * held. Requests that must fail go through Missing, which stores the text as the object's error
 * first; Open and Execute then read it back from there for their caller.
 */
#include "backends/unavailable/unavailable_backend.h"

#include "core/module/component_text.h"
#include "core/object/qxdb.h"

HRESULT UnavailableBackend::Missing() {
    db_.SetErrorText(std::u16string(kind_.name) + u" data source is not available in this build.");
    return E_FAIL;
}

void UnavailableBackend::OpenCount() {
    if (kind_.countsRows) db_.SetCountResult(0);
}

HRESULT UnavailableBackend::Connect() {
    return kind_.reachesServer ? Missing() : S_OK;
}

HRESULT UnavailableBackend::Open(BSTR* errorText) {
    const HRESULT hr = Missing();
    SetOut(errorText, db_.ErrorText().view());
    return hr;
}

HRESULT UnavailableBackend::Execute(BSTR /*sql*/, BSTR* errorText) {
    // A kind that reaches no server fails here with no text: neither the object's error nor
    // errorText is touched.
    if (!kind_.reachesServer) return E_FAIL;
    const HRESULT hr = Missing();
    SetOut(errorText, db_.ErrorText().view());
    return hr;
}

HRESULT UnavailableBackend::MoveFirst() {
    return kind_.endMovesNeedResult ? Missing() : S_OK;
}

HRESULT UnavailableBackend::MoveLast() {
    return kind_.endMovesNeedResult ? Missing() : S_OK;
}

HRESULT UnavailableBackend::IsEOF(VARIANT_BOOL* value) {
    // Without the flag the caller's value stays as it was, and the answer is still S_OK.
    if (kind_.atEndWithoutResult) *value = VARIANT_TRUE;
    return S_OK;
}

HRESULT UnavailableBackend::GetCount(LONG* count) {
    *count = kind_.countsRows ? db_.CountResult() : 0;
    return S_OK;
}

HRESULT UnavailableBackend::FieldCount(LONG* count) {
    return kind_.fieldCountUntouched ? S_OK : QXDbBackend::FieldCount(count);
}

void UnavailableBackend::GetError(LONG* code, BSTR* text) {
    if (kind_.lastMessage)
        kind_.lastMessage(code, text);
    else
        QXDbBackend::GetError(code, text);
}

std::u16string UnavailableBackend::DescribeConnection() const {
    return kind_.describe ? kind_.describe(db_) : std::u16string();
}
