// The type codes of the column lists and the text of a catalogue value: ADO field types to
// the list's string/number/date codes, Oracle type names and Sybase type numbers to ADO codes,
// MySQL type texts to the numeric flag.
#include <gtest/gtest.h>

#include <string>

#include "backends/ado/ado_backend.h"
#include "backends/mysql/mysql_backend.h"
#include "backends/oracle/oracle_backend.h"
#include "backends/sybase/sybase_type_map.h"
#include "core/object/schema_lists.h"

namespace {

TEST(SchemaTypeCodes, AdoFieldTypesGiveStringNumberOrDate) {
    const struct {
        int32_t ado, code;
    } cases[] = {
        // Integers, floating, currency, boolean and decimal types, 64-bit integers included.
        {2, 1},
        {3, 1},
        {4, 1},
        {5, 1},
        {6, 1},
        {11, 1},
        {14, 1},
        {16, 1},
        {17, 1},
        {18, 1},
        {19, 1},
        {20, 1},
        {21, 1},
        {131, 1},
        // Dates and time stamps.
        {7, 2},
        {133, 2},
        {135, 2},
        // Narrow and wide texts, long ones included.
        {129, 0},
        {130, 0},
        {200, 0},
        {201, 0},
        {202, 0},
        {203, 0},
        // Anything else comes back as it is: below 2, above 203, and the unlisted ones between.
        {0, 0},
        {1, 1},
        {-5, -5},
        {204, 204},
        {205, 205},
        {8, 8},
        {10, 10},
        {72, 72},
        {128, 128},
        {132, 132},
        {134, 134}};
    for (const auto& c : cases)
        EXPECT_EQ(AdoBackend::AdoTypeToFieldType(c.ado), c.code) << c.ado;
}

TEST(SchemaTypeCodes, OracleTypeNamesGiveAdoCodesByExactName) {
    const struct {
        const char* name;
        int32_t code;
    } cases[] = {{"CHAR", 129},
                 {"NCHAR", 130},
                 {"VARCHAR2", 200},
                 {"NVARCHAR2", 202},
                 {"CLOB", 200},
                 {"NCLOB", 202},
                 {"LONG", 128},
                 {"FLOAT", 131},
                 {"NUMBER", 131},
                 {"DATE", 135},
                 {"BLOB", 128},
                 {"BFILE", 128},
                 {"RAW", 128},
                 {"LONG RAW", 128},
                 // Not in the map: whole text, case and all.
                 {"TIMESTAMP(6)", 0},
                 {"TIMESTAMP", 0},
                 {"number", 0},
                 {"VARCHAR2 ", 0},
                 {"VARCHAR", 0},
                 {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(OracleBackend::OracleTypeToAdo(c.name), c.code) << c.name;
}

TEST(SchemaTypeCodes, SybaseTypeNumbersGiveAdoCodesByTheFirstRowOfTheirNumber) {
    const struct {
        int32_t sybase, code;
    } cases[] = {// binary, image; bit and the numbers, fixed and nullable.
                 {45, 128},
                 {34, 128},
                 {50, 131},
                 {55, 131},
                 {106, 131},
                 {62, 131},
                 {109, 131},
                 {56, 131},
                 {38, 131},
                 {60, 131},
                 {110, 131},
                 {63, 131},
                 {108, 131},
                 {59, 131},
                 {52, 131},
                 {122, 131},
                 {48, 131},
                 // Dates, fixed and nullable, and text.
                 {61, 133},
                 {111, 133},
                 {58, 133},
                 {35, 201},
                 // Shared numbers: char before nchar, nvarchar before sysname and varchar,
                 // timestamp before varbinary.
                 {47, 129},
                 {39, 202},
                 {37, 135},
                 // Not in the map.
                 {0, 0},
                 {1, 0},
                 {-56, 0},
                 {36, 0},
                 {204, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SybaseTypeToAdo(c.sybase), c.code) << c.sybase;
}

TEST(SchemaTypeCodes, MySqlTypeTextsAreNumericByTheirFirstWord) {
    for (const char16_t* text :
         {u"tinyint(4)", u"smallint(6)", u"mediumint(9)", u"int(11)", u"INT(11)", u"integer",
          u"bigint(20) unsigned", u"float", u"double", u"real", u"decimal(9,2)", u"numeric(5)",
          u"timestamp", u"year(4)"})
        EXPECT_TRUE(MySqlBackend::IsNumericTypeText(text)) << qx::WideToUtf8(text);
    for (const char16_t* text :
         {u"date", u"datetime", u"time", u"varchar(20)", u"char(3)", u"tinytext", u"bit(1)",
          u"enum('int','real')", u"point", u"intervals", u""})
        EXPECT_FALSE(MySqlBackend::IsNumericTypeText(text)) << qx::WideToUtf8(text);
}

TEST(SchemaTypeCodes, CatalogueValuesBecomeTexts) {
    qx::Variant text = qx::Variant::String(u"orders");
    BSTR copy = VariantToBstr(text.get(), true);
    EXPECT_NE(copy, text.get().bstrVal);
    EXPECT_EQ(qx::Bstr(copy).view(), u"orders");
    SysFreeString(copy);
    EXPECT_EQ(VariantToBstr(text.get(), false), text.get().bstrVal);
    qx::Bstr number = qx::Bstr::Adopt(VariantToBstr(qx::Variant::Int(42).get(), true));
    EXPECT_EQ(number.view(), u"42");
    qx::Bstr real = qx::Bstr::Adopt(VariantToBstr(qx::Variant::Double(2.5).get(), true));
    EXPECT_EQ(real.view(), u"2.5");
}

}  // namespace
