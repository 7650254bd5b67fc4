#include "backends/sqlite/sqlite_text.h"

#include "platform/codepage/codepage.h"

namespace sqlite_text {

wxString ToWx(const std::string& ansi) {
    return wxString::FromUTF8(qx::AnsiToUtf8(ansi));
}

std::string ToAnsi(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return qx::Utf8ToAnsi(std::string_view(utf8.data(), utf8.length()));
}

std::string CellToAnsi(std::string_view utf8) {
    return ToAnsi(wxString::FromUTF8(utf8.data(), utf8.size()));
}

// Both code pages keep ASCII as it is; under 65001 well-formed UTF-8 passes wxString and the
// code page unchanged, so one decode gives the same text. Under 936 any other byte takes the
// whole road, so characters that GBK lacks still become "?".
bool Utf8CellToBstr(std::string_view utf8, BSTR* target) {
    if (GetACP() != CP_UTF8 || utf8.size() > INT32_MAX) return false;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0 || !SysReAllocStringLen(target, nullptr, static_cast<UINT>(length)))
        return false;
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        *target, length);
    return true;
}

}  // namespace sqlite_text
