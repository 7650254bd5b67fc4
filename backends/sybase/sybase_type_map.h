// The ADO type code of a Sybase column type number, as the column list of Type 2 gives it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct SybaseTypeRow {
    std::string_view name;  // names the row only; no lookup reads it
    int32_t sybaseType;
    int32_t adoCode;
};

// Looked up by the type number, first row first: several names share a number, and the first
// of them gives the code (47 is char's 129, 39 nvarchar's 202, 37 timestamp's 135).
inline constexpr std::array<SybaseTypeRow, 28> kSybaseTypeMap = {{
    {"binary", 45, 128},      {"bit", 50, 131},           {"char", 47, 129},
    {"datetime", 61, 133},    {"datetimn", 111, 133},     {"decimal", 55, 131},
    {"decimaln", 106, 131},   {"float", 62, 131},         {"floatn", 109, 131},
    {"image", 34, 128},       {"int", 56, 131},           {"intn", 38, 131},
    {"money", 60, 131},       {"moneyn", 110, 131},       {"nchar", 47, 130},
    {"numeric", 63, 131},     {"numericn", 108, 131},     {"nvarchar", 39, 202},
    {"real", 59, 131},        {"smalldatetime", 58, 133}, {"smallint", 52, 131},
    {"smallmoney", 122, 131}, {"sysname", 39, 129},       {"text", 35, 201},
    {"timestamp", 37, 135},   {"tinyint", 48, 131},       {"varbinary", 37, 204},
    {"varchar", 39, 200},
}};

// The code of the first row with that number; 0 for a number the map does not hold.
constexpr int32_t SybaseTypeToAdo(int32_t sybaseType) {
    for (const SybaseTypeRow& row : kSybaseTypeMap)
        if (row.sybaseType == sybaseType) return row.adoCode;
    return 0;
}
