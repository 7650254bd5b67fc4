// The texts of the SQLite client between SQLite's UTF-8, wxString and the host's ANSI code
// page. wxString meets our text only as UTF-8: the ANSI code page is ours to convert, never
// the C locale's.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "backends/sqlite/sqlite_table.h"
#include "platform/bstr/bstr.h"

namespace sqlite_text {

wxString ToWx(const std::string& ansi);
std::string ToAnsi(const wxString& text);

// A cell as wxSQLite3 hands it over: its UTF-8 read into a wxString, then ANSI.
std::string CellToAnsi(std::string_view utf8);

// The UTF-16 text of a cell that AnsiToWide(CellToAnsi(cell)) gives, when one direct step
// gives it too: ASCII under either code page, well-formed UTF-8 under 65001 (Utf8CellToBstr). Into
// *target (a string or null), whose memory is reused where the text fits; false (nothing written)
// when the cell needs the whole road, or when there is no memory.
bool Utf8CellToBstr(std::string_view utf8, BSTR* target);

inline bool DirectCellToBstr(const SqliteTable::Text& cell, BSTR* target) {
    if (!cell.ascii) return Utf8CellToBstr(cell.bytes, target);
    if (cell.bytes.size() > INT32_MAX) return false;
    const UINT length = static_cast<UINT>(cell.bytes.size());
    if (*target != nullptr) return QxSysReAllocStringWiden(target, cell.bytes.data(), length);
    *target = QxSysAllocStringWiden(cell.bytes.data(), length);
    return *target != nullptr;
}

}  // namespace sqlite_text
