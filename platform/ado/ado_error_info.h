// The description of the last failure of an ADO call on this thread, as IErrorInfo carries
// it on Windows: the throwing wrappers read it to fill their exception.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace qx::ado {

// The text recorded with hr by the last failing call on this thread; empty when the last
// failure recorded another HRESULT or none. Reading takes it, as GetErrorInfo does, so a later
// failure that records no text of its own never shows this one's.
QX_EXPORT std::u16string ErrorDescription(HRESULT hr);

// Records text for hr and returns hr, so a member can `return Fail(hr, text);`.
QX_EXPORT HRESULT Fail(HRESULT hr, std::u16string_view text);

}  // namespace qx::ado
