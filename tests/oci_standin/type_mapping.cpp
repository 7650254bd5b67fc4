/*
 * Maps a column to the Oracle type code, size, precision and scale that a describe reports.
 * Declared does the work on the upper-cased declared type: it tries prefixes and substrings in
 * turn and the first match wins, so the order of its tests is part of the mapping. Text that
 * matches nothing becomes VARCHAR of size 4000. Only a column without a declared type is judged by
 * its value.
 */
#include "tests/oci_standin/type_mapping.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace standin {

namespace {

constexpr ub2 kDefaultTextSize = 4000;
constexpr ub2 kNumberSize = 22;
constexpr ub2 kDateSize = 7;
// The scale reported where the declaration fixes none: a plain NUMBER gives precision 0 with it, a
// plain FLOAT precision 126.
constexpr sb1 kNoScale = -127;

std::string Upper(const char* text) {
    // A null text gives an empty string, which Declared sends to its fallback. The cast below is
    // needed because toupper is undefined for negative char values.
    std::string upper;
    for (; text != nullptr && *text != '\0'; ++text)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
    return upper;
}

bool Starts(const std::string& text, const char* head) {
    return text.rfind(head, 0) == 0;
}

// The numbers in "NAME(a)" or "NAME(a,b)"; false when there are none.
bool Arguments(const std::string& type, long* first, long* second) {
    const size_t open = type.find('(');
    if (open == std::string::npos) return false;
    char* end = nullptr;
    *first = std::strtol(type.c_str() + open + 1, &end, 10);
    *second = 0;
    // Blanks are skipped so that "NUMBER(10 ,2)" still gives 10 and 2; in "VARCHAR2(30 CHAR)" no
    // comma follows, so the second number stays 0.
    while (*end == ' ')
        ++end;
    if (*end == ',') *second = std::strtol(end + 1, &end, 10);
    return true;
}

void Text(ColumnDescription* column, ub2 type, long size) {
    column->type = type;
    column->size = static_cast<ub2>(size);
}

void Number(ColumnDescription* column, long precision, long scale) {
    column->type = SQLT_NUM;
    column->size = kNumberSize;
    column->precision = static_cast<sb2>(precision);
    column->scale = static_cast<sb1>(scale);
}

void Declared(const std::string& type, ColumnDescription* column) {
    long a = 0, b = 0;
    const bool sized = Arguments(type, &a, &b);
    if (Starts(type, "VARCHAR") || Starts(type, "NVARCHAR"))
        return Text(column, SQLT_CHR, sized ? a : kDefaultTextSize);
    if (Starts(type, "CHAR") || Starts(type, "NCHAR")) return Text(column, SQLT_AFC, sized ? a : 1);
    // NUMBER(10,2) gives precision 10 and scale 2, NUMBER(10) gives 10 and 0.
    if (Starts(type, "NUMBER") || Starts(type, "DECIMAL") || Starts(type, "NUMERIC"))
        return sized ? Number(column, a, b) : Number(column, 0, kNoScale);
    if (Starts(type, "FLOAT")) return Number(column, sized ? a : 126, kNoScale);
    if (type.find("INT") != std::string::npos) return Number(column, 38, 0);
    if (Starts(type, "DATE")) {
        column->type = SQLT_DAT;
        column->size = kDateSize;
        return;
    }
    if (type == "LONG") return Text(column, SQLT_LNG, 0);
    if (Starts(type, "TIMESTAMP")) return Text(column, SQLT_TIMESTAMP, 11);
    if (Starts(type, "BINARY_DOUBLE")) return Text(column, SQLT_IBDOUBLE, 8);
    if (Starts(type, "BINARY_FLOAT")) return Text(column, SQLT_IBFLOAT, 4);
    if (Starts(type, "CLOB") || Starts(type, "NCLOB")) return Text(column, SQLT_CLOB, 4000);
    if (Starts(type, "BLOB")) return Text(column, SQLT_BLOB, 4000);
    if (Starts(type, "RAW")) return Text(column, SQLT_BIN, sized ? a : 2000);
    // The store's own affinities for anything else.
    if (type.find("CHAR") != std::string::npos || type.find("TEXT") != std::string::npos)
        return Text(column, SQLT_CHR, kDefaultTextSize);
    if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
        type.find("DOUB") != std::string::npos)
        return Number(column, 0, kNoScale);
    return Text(column, SQLT_CHR, kDefaultTextSize);
}

}  // namespace

void DescribeDeclared(const char* declared, ColumnDescription* column) {
    Declared(Upper(declared), column);
}

void DescribeColumn(sqlite3_stmt* stmt, int i, bool hasRow, ColumnDescription* column) {
    // SQLite gives a declared type only for a result column that is directly a table column, and
    // null for an expression.
    const char* declared = sqlite3_column_decltype(stmt, i);
    if (declared != nullptr) return Declared(Upper(declared), column);
    // An expression: NUMBER or VARCHAR2(4000) by the value of the first row.
    const int type = hasRow ? sqlite3_column_type(stmt, i) : SQLITE_NULL;
    // Without a row the type counts as SQLITE_NULL, so an expression over an empty result is
    // described as text of size 4000.
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return Number(column, 0, kNoScale);
    if (type == SQLITE_BLOB) return Text(column, SQLT_BIN, 2000);
    Text(column, SQLT_CHR, kDefaultTextSize);
}

}  // namespace standin
