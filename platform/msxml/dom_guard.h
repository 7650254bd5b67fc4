// Members of the layer let no exception out: running out of memory is E_OUTOFMEMORY, anything
// else a member did not catch itself E_FAIL.
#pragma once

#include <new>

#include "platform/win32/hresult.h"

namespace qx::msxml {

template <class Member>
HRESULT Guarded(Member member) noexcept {
    try {
        return member();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace qx::msxml
