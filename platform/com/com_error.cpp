/*
 * Formats the UTF-8 message at construction, so what() only hands back a stored pointer.
 */
#include "platform/com/com_error.h"

#include <cstdio>

#include "platform/codepage/codepage.h"

namespace qx {

ComError::ComError(HRESULT hr, std::u16string description)
    : hr_(hr), description_(std::move(description)) {
    char code[32];
    std::snprintf(code, sizeof code, "HRESULT 0x%08X", static_cast<unsigned>(hr_));
    // Reads the member because the parameter has been moved from.
    what_ = description_.empty() ? std::string(code) : WideToUtf8(description_) + " (" + code + ")";
}

// Key function: defining it here emits the vtable and type information here.
ComError::~ComError() = default;

const char* ComError::what() const noexcept {
    return what_.c_str();
}

}  // namespace qx
