// The catalogue views of the stand-in's server, sysobjects and syscolumns, made for each
// connection's database as temporary views over SQLite's own schema: a table is type 'U', a
// view 'V', and a column's type the Sybase type number of its declared type's first word.
#include <string>

#include "tests/doubles/ctlib/standin.h"

namespace standin {

namespace {

// Type names and numbers as Adaptive Server's systypes gives them; a declared type that is not
// listed (or none) counts as varchar.
constexpr const char kTypeNumbers[] =
    "insert into temp.standin_types values "
    "('binary', 45), ('bit', 50), ('char', 47), ('datetime', 61), ('decimal', 55), "
    "('float', 62), ('double', 62), ('image', 34), ('int', 56), ('integer', 56), "
    "('money', 60), ('nchar', 47), ('numeric', 63), ('nvarchar', 39), ('real', 59), "
    "('smalldatetime', 58), ('smallint', 52), ('smallmoney', 122), ('sysname', 39), "
    "('text', 35), ('timestamp', 37), ('tinyint', 48), ('varbinary', 37), ('varchar', 39)";

}  // namespace

void AddCatalogue(sqlite3* db) {
    const std::string sql =
        "create temp table standin_types(name text primary key, type int);" +
        std::string(kTypeNumbers) +
        ";"
        "create temp view sysobjects as select rowid as id, name,"
        " case type when 'table' then 'U' else 'V' end as type from main.sqlite_master"
        " where type in ('table', 'view') and name not like 'sqlite_%';"
        "create temp view syscolumns as select o.id as id, c.name as name,"
        " coalesce(t.type, 39) as type"
        " from sysobjects o join pragma_table_info(o.name, 'main') c"
        " left join standin_types t"
        " on t.name = lower(trim(substr(c.type, 1, instr(c.type || '(', '(') - 1)));";
    // A database that holds tables of these names keeps its own.
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace standin
