// An HRESULT failure as a C++ exception, for code that would rather throw than check.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/win32/hresult.h"
#include "platform/win32/types.h"

namespace qx {

// Exported with its key function in the platform library, so the component and its clients
// share one type and can catch it across the module boundary.
class QX_EXPORT ComError : public std::exception {
  public:
    explicit ComError(HRESULT hr, std::u16string description = {});
    ~ComError() override;

    HRESULT hr() const noexcept { return hr_; }
    const std::u16string& description() const noexcept { return description_; }
    // "<description> (HRESULT 0x80020005)" in UTF-8, or "HRESULT 0x80020005" alone.
    const char* what() const noexcept override;

  private:
    HRESULT hr_;
    std::u16string description_;
    std::string what_;
};

inline void ThrowIfFailed(HRESULT hr, std::u16string_view description = {}) {
    if (FAILED(hr)) throw ComError(hr, std::u16string(description));
}

}  // namespace qx
