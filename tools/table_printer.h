// Rows of a query as a table of aligned columns under a rule, with the count of rows after it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// header and rows hold cells already made one-line (value_text.h).
void PrintTable(std::ostream& out, const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows);
