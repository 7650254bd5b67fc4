// Interface methods let no exception out: a request run through NoThrow reports running out
// of memory as E_OUTOFMEMORY and anything else it did not catch itself as E_FAIL.
#pragma once

#include <new>

#include "platform/win32/hresult.h"

template <class Request>
HRESULT NoThrow(Request request) noexcept {
    try {
        return request();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
