// The ODBC side of the ADO layer: owned handles, UTF-16 texts and the driver's diagnostics as
// ADO error records.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ado/odbc_api.h"
#include "platform/codepage/codepage.h"
#include "platform/win32/types.h"

namespace qx::ado {

// Texts cross to the driver manager as UTF-8 through the narrow entry points: Debian's drivers
// take UTF-8 there, while the manager's own UTF-16 to narrow conversion follows the process
// locale and cuts any non-ASCII character under "C".

// One entry of a connection's Errors collection.
struct ErrorRecord {
    HRESULT number = 0;  // what Error.Number reports: an HRESULT, as in ADO
    LONG native = 0;     // the driver's own error number
    std::u16string description;
    std::u16string sqlState;
    std::u16string source;
};
using ErrorList = std::vector<ErrorRecord>;

class OdbcHandle {
  public:
    OdbcHandle() = default;
    OdbcHandle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
    OdbcHandle(OdbcHandle&& other) noexcept
        : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}
    OdbcHandle& operator=(OdbcHandle&& other) noexcept {
        std::swap(type_, other.type_);
        std::swap(handle_, other.handle_);
        return *this;
    }
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;
    ~OdbcHandle() { Reset(); }

    void Reset() {
        if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, std::exchange(handle_, nullptr));
    }
    SQLSMALLINT type() const { return type_; }
    SQLHANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }

  private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE handle_ = nullptr;
};

inline bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

inline std::string ToDriverText(std::u16string_view text) {
    return qx::WideToUtf8(text);
}
inline std::u16string FromDriverText(const SQLCHAR* text, size_t length) {
    return qx::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(text), length));
}
inline SQLCHAR* SqlText(std::string& text) {
    return reinterpret_cast<SQLCHAR*>(text.data());
}

// Every diagnostic record of the handle, numbered `number`; one generic record when the
// driver left none.
ErrorList Diagnostics(const OdbcHandle& handle, HRESULT number);

// A new handle of `type` below `parent`; an empty one on failure.
OdbcHandle AllocateHandle(SQLSMALLINT type, const OdbcHandle* parent);

}  // namespace qx::ado
