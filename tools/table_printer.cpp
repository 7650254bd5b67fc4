// The host tool's table of rows.
#include "tools/table_printer.h"

#include <algorithm>

#include "tools/value_text.h"

// Works in two passes: measure widens each column to its widest cell, then print pads to those
// widths, so the rows must be complete before the first line goes out. The header fixes the number
// of columns: cells beyond it are left out, and a short row is filled with empty cells.
void PrintTable(std::ostream& out, const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths(header.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    };
    measure(header);
    for (const auto& row : rows)
        measure(row);

    auto print = [&](const std::vector<std::string>& row) {
        // Padding after the last cell that holds text is dropped; a value keeps its own spaces.
        std::string line;
        size_t textEnd = 0;
        for (size_t i = 0; i < widths.size(); ++i) {
            const std::string cell = i < row.size() ? row[i] : "";
            line += cell;
            if (!cell.empty()) textEnd = line.size();
            // In a column 5 wide, "ab" gets 5 - 2 + 2 = 5 spaces. The difference cannot go below
            // zero, since measure saw the same cells.
            if (i + 1 < widths.size()) line += std::string(widths[i] - DisplayWidth(cell) + 2, ' ');
        }
        line.resize(textEnd);
        out << line << "\n";
    };
    if (!header.empty()) {
        print(header);
        std::string rule;
        for (size_t i = 0; i < widths.size(); ++i)
            rule += std::string(widths[i], '-') + (i + 1 < widths.size() ? "  " : "");
        out << rule << "\n";
    }
    for (const auto& row : rows)
        print(row);
    out << "(" << rows.size() << (rows.size() == 1 ? " row)\n" : " rows)\n");
}
