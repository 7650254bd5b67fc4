// USER_TABLES, USER_VIEWS and USER_TAB_COLUMNS over the store's sqlite_master and table_info:
// names in upper case, as Oracle keeps names written without quotes (the stand-in folds every
// name, as its describe does); DATA_TYPE and DATA_LENGTH from the declared type by the same
// mapping as a query's describe. The service's own table of users is no user table.
#include "tests/oci_standin/catalogue.h"

#include <cctype>
#include <string>

#include "tests/oci_standin/handles.h"
#include "tests/oci_standin/type_mapping.h"

namespace standin {

namespace {

const char* Text(sqlite3_value* value) {
    const unsigned char* text = sqlite3_value_text(value);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

bool StartsNoCase(const char* text, const char* head) {
    for (; *head != '\0'; ++text, ++head)
        if (std::toupper(static_cast<unsigned char>(*text)) != *head) return false;
    return true;
}

// Oracle's name of a declared type, as DATA_TYPE gives it.
std::string OracleTypeName(const char* declared) {
    ColumnDescription column;
    DescribeDeclared(declared, &column);
    const bool national = StartsNoCase(declared, "N");
    switch (column.type) {
        case SQLT_AFC:
            return national ? "NCHAR" : "CHAR";
        case SQLT_NUM:
            return StartsNoCase(declared, "FLOAT") ? "FLOAT" : "NUMBER";
        case SQLT_DAT:
            return "DATE";
        case SQLT_LNG:
            return "LONG";
        case SQLT_TIMESTAMP:
            return "TIMESTAMP(6)";
        case SQLT_IBDOUBLE:
            return "BINARY_DOUBLE";
        case SQLT_IBFLOAT:
            return "BINARY_FLOAT";
        case SQLT_CLOB:
            return national ? "NCLOB" : "CLOB";
        case SQLT_BLOB:
            return "BLOB";
        case SQLT_BIN:
            return "RAW";
        default:
            if (StartsNoCase(declared, "LONG RAW")) return "LONG RAW";
            return national ? "NVARCHAR2" : "VARCHAR2";
    }
}

void TypeNameFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    const std::string name = OracleTypeName(Text(arguments[0]));
    sqlite3_result_text(context, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
}

void DataLengthFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    ColumnDescription column;
    DescribeDeclared(Text(arguments[0]), &column);
    sqlite3_result_int(context, column.size);
}

constexpr char kViews[] =
    "CREATE TEMP VIEW user_tables AS SELECT upper(name) AS table_name FROM main.sqlite_master "
    "WHERE type = 'table' AND name NOT LIKE 'sqlite%' AND name <> 'oci_users';"
    "CREATE TEMP VIEW user_views AS SELECT upper(name) AS view_name FROM main.sqlite_master "
    "WHERE type = 'view';"
    "CREATE TEMP VIEW user_tab_columns AS SELECT upper(m.name) AS table_name, "
    "upper(c.name) AS column_name, qx_oracle_type_name(c.type) AS data_type, "
    "qx_oracle_data_length(c.type) AS data_length, c.cid + 1 AS column_id "
    "FROM main.sqlite_master AS m, pragma_table_info(m.name, 'main') AS c "
    "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite%' AND m.name <> 'oci_users';";

}  // namespace

void InstallCatalogue(sqlite3* db) {
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "qx_oracle_type_name", 1, kFlags, nullptr, TypeNameFunction,
                            nullptr, nullptr);
    sqlite3_create_function(db, "qx_oracle_data_length", 1, kFlags, nullptr, DataLengthFunction,
                            nullptr, nullptr);
    sqlite3_exec(db, kViews, nullptr, nullptr, nullptr);
}

}  // namespace standin
