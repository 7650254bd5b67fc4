/*
 * Keeps one failure record per thread: Fail overwrites the previous one, and ErrorDescription
 * empties it even when the HRESULT asked for does not match.
 */
#include "platform/ado/ado_error_info.h"

namespace {

struct LastFailure {
    HRESULT hr = 0;
    std::u16string text;
};

thread_local LastFailure t_last;

}  // namespace

namespace qx::ado {

std::u16string ErrorDescription(HRESULT hr) {
    std::u16string text = t_last.hr == hr ? std::move(t_last.text) : std::u16string();
    t_last = LastFailure{};
    return text;
}

HRESULT Fail(HRESULT hr, std::u16string_view text) {
    t_last.hr = hr;
    t_last.text.assign(text);
    return hr;
}

}  // namespace qx::ado
