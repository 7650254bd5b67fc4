// The schema lists of every data source, one table of cases run for each back-end: GetTables
// and GetColumns through IQXDbInternal, their records read raw from the addresses they hand
// out, as a host reads them (TableEntry 16 bytes: name at 0, type at 8; FieldDef 56 bytes:
// name at 0, type code at 28).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/contract/contract_sources.h"

namespace {

using qxcontract::Exec;
using qxtest::ErrorOf;

enum class Server { kNone, kPostgres, kMySql, kCtLibStandin };

using MakeSource = std::unique_ptr<qxcontract::Source> (*)(const std::string& folder);

// The columns of the cases' table t, in order; each back-end gives their type codes.
constexpr char16_t kTableColumns[] =
    u"id integer, name varchar(20), amount decimal(9,2), born date, big bigint, ts timestamp null";
constexpr size_t kColumnCount = 6;
using Codes = std::array<int32_t, kColumnCount>;

struct Backend {
    const char* name;
    Server server;
    MakeSource source;
    // SQL reaches the source (the custom recordset lists the columns it was given, and no
    // tables).
    bool runsSql;
    // How a name is quoted in the source's SQL.
    const char16_t* quote;
    // The kind a view is listed with.
    const char16_t* viewKind;
    // The catalogue spells names in upper case.
    bool upperNames;
    // The table list also holds what other schemas of the database hold.
    bool listsOtherSchemas;
    // GetColumns of a table that is not there: S_OK with no columns, or E_FAIL.
    HRESULT missingTable;
    Codes codes;
    // A schema list closes the query the object had open.
    bool closesTheQuery;
};

void PrintTo(const Backend& row, std::ostream* out) {
    *out << row.name;
}

// The custom recordset defined with the columns of t.
class CustomTableSource : public qxcontract::Source {
  public:
    void Connect(IQXDb* db) const override {
        EXPECT_EQ(db->put_Type(qxDBCustom), S_OK);
        const std::pair<const char16_t*, QXFieldType> fields[] = {
            {u"id", qxDBTypeNumber}, {u"name", qxDBTypeString}, {u"amount", qxDBTypeNumber},
            {u"born", qxDBTypeDate}, {u"big", qxDBTypeNumber},  {u"ts", qxDBTypeDate}};
        for (const auto& [name, type] : fields)
            EXPECT_EQ(db->InsertField(qx::Bstr(name).get(), type, 0, 0, 8, 8), S_OK);
        EXPECT_EQ(db->InsertRecord(qx::Bstr(u"1|one|2.5|2024-05-01|7|2024-05-01").get()), S_OK);
    }
};

template <class SourceType, auto... Arguments>
std::unique_ptr<qxcontract::Source> Make(const std::string& folder) {
    if constexpr (std::is_constructible_v<SourceType, decltype(Arguments)..., std::string>)
        return std::make_unique<SourceType>(Arguments..., folder);
    else
        return std::make_unique<SourceType>(Arguments...);
}

// ADO's field types through AdoTypeToFieldType: numbers (bigint included) 1, dates 2, texts 0.
constexpr Codes kAdoCodes = {1, 0, 1, 2, 1, 2};
// The SQLite driver reports a decimal column as text.
constexpr Codes kAdoSqliteCodes = {1, 0, 0, 2, 1, 2};

const Backend kBackends[] = {
    {"SqliteFile",
     Server::kNone,
     Make<qxcontract::SqliteFileSource>,
     true,
     u"\"",
     u"VIEW",
     false,
     false,
     S_OK,
     {0, 0, 0, 0, 0, 0},
     true},
    {"AdoSqliteType0", Server::kNone, Make<qxcontract::AdoSqliteSource, qxDBOledb>, true, u"\"",
     u"VIEW", false, false, E_FAIL, kAdoSqliteCodes, false},
    {"AdoSqliteType3", Server::kNone, Make<qxcontract::AdoSqliteSource, qxDBSQLServer>, true, u"\"",
     u"VIEW", false, false, E_FAIL, kAdoSqliteCodes, false},
    {"AdoPostgresType0", Server::kPostgres, Make<qxcontract::AdoPostgresSource, qxDBOledb>, true,
     u"\"", u"VIEW", false, true, E_FAIL, kAdoCodes, false},
    {"AdoPostgresType3", Server::kPostgres, Make<qxcontract::AdoPostgresSource, qxDBSQLServer>,
     true, u"\"", u"VIEW", false, true, E_FAIL, kAdoCodes, false},
    // SHOW TABLES gives no kind; the numeric rule classifies each column by its type text
    // (timestamp is numeric by it, date is not).
    {"MySql",
     Server::kMySql,
     Make<qxcontract::MySqlSource>,
     true,
     u"`",
     u"TABLE",
     false,
     false,
     E_FAIL,
     {1, 0, 1, 0, 1, 1},
     true},
    // Defined as the table's columns: number, string, number, date, number, date.
    {"Custom",
     Server::kNone,
     Make<CustomTableSource>,
     false,
     u"\"",
     u"",
     false,
     false,
     S_OK,
     {1, 0, 1, 2, 1, 2},
     false},
    // ADO codes by Oracle's type names: NUMBER 131, VARCHAR2 200, DATE 135; TIMESTAMP(6) is
    // not in the map.
    {"OracleStandin",
     Server::kNone,
     Make<qxcontract::OracleStandinSource>,
     true,
     u"\"",
     u"VIEW",
     true,
     false,
     S_OK,
     {131, 200, 131, 135, 131, 0},
     true},
    // ADO codes by the stand-in server's type numbers: int 56 131, varchar 39 202 (nvarchar's
    // row comes first), decimal 55 131, timestamp 37 135; date and bigint have no number of
    // their own there and count as varchar.
    {"SybaseStandin",
     Server::kCtLibStandin,
     Make<qxcontract::SybaseStandinSource>,
     true,
     u"\"",
     u"VIEW",
     false,
     false,
     S_OK,
     {131, 202, 131, 202, 202, 135},
     true},
};

std::vector<Backend> On(Server server) {
    std::vector<Backend> rows;
    for (const Backend& row : kBackends)
        if (row.server == server) rows.push_back(row);
    return rows;
}

std::u16string Text(BSTR text) {
    return text == nullptr ? u"<null>" : std::u16string(text, SysStringLen(text));
}

std::u16string Upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return text;
}

// A record's field at a byte offset, as a host that knows only the layout reads it.
template <class T>
T At(const void* records, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(records) + offset, sizeof value);
    return value;
}

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;
struct Column {
    std::u16string name;
    int32_t type;
    bool operator==(const Column&) const = default;
};
using Columns = std::vector<Column>;

void PrintTo(const Column& column, std::ostream* out) {
    *out << qx::WideToUtf8(column.name) << ":" << column.type;
}

Pairs ReadTables(const TableEntry* tables, LONG count) {
    Pairs read;
    for (LONG i = 0; i < count; ++i)
        read.emplace_back(Text(At<BSTR>(tables, 16 * i)), Text(At<BSTR>(tables, 16 * i + 8)));
    return read;
}

Columns ReadColumns(const FieldDef* columns, LONG count) {
    Columns read;
    for (LONG i = 0; i < count; ++i)
        read.push_back({Text(At<BSTR>(columns, 56 * i)), At<int32_t>(columns, 56 * i + 28)});
    return read;
}

class SchemaLists : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        source = row.source(component.dir.path());
        ASSERT_FALSE(HasFailure()) << "the data source could not be set up";
        db = NewObject();
        ASSERT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
                  S_OK);
    }

    qx::ComPtr<IQXDb> NewObject() const {
        qx::ComPtr<IQXDb> made = qxtest::CreateQXDb();
        source->Connect(made.get());
        return made;
    }
    void Statement(std::u16string_view sql) {
        ASSERT_EQ(Exec(db.get(), sql), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
        // Oracle keeps a change for the commit; the other sources have stored it already.
        db->CommitTrans();
    }
    std::u16string Quoted(std::u16string_view name) const {
        const std::u16string_view quote = row.quote;
        std::u16string out(quote);
        for (char16_t c : name) {
            if (quote == std::u16string_view(&c, 1)) out += c;
            out += c;
        }
        return out + std::u16string(quote);
    }
    void CreateTable() {
        if (row.runsSql) Statement(u"create table t(" + std::u16string(kTableColumns) + u")");
    }
    std::u16string Spelled(std::u16string name) const {
        return row.upperNames ? Upper(std::move(name)) : name;
    }

    // The table list, read raw; fails the test when GetTables does not answer S_OK.
    Pairs Tables() {
        LONG count = -1;
        TableEntry* tables = nullptr;
        EXPECT_EQ(internal->GetTables(&count, &tables), S_OK)
            << qx::WideToUtf8(ErrorOf(db.get()).text);
        EXPECT_EQ(tables == nullptr, count == 0);
        return ReadTables(tables, count);
    }
    // The column list of a table, read raw, with GetColumns' result.
    HRESULT ColumnsOf(std::u16string_view table, Columns* read) {
        LONG count = -1;
        FieldDef* columns = nullptr;
        qx::Bstr name(table);
        const HRESULT hr = internal->GetColumns(name.get(), &count, &columns);
        if (hr == S_OK) {
            EXPECT_EQ(columns == nullptr, count == 0);
            *read = ReadColumns(columns, count);
        }
        return hr;
    }
    Columns TableColumns() {
        Columns expected;
        const std::u16string_view names[kColumnCount] = {u"id",   u"name", u"amount",
                                                         u"born", u"big",  u"ts"};
        for (size_t i = 0; i < kColumnCount; ++i)
            expected.push_back({Spelled(std::u16string(names[i])), row.codes[i]});
        return expected;
    }
    // Whether t still answers a query, through an object of its own.
    bool TableStands() {
        qx::ComPtr<IQXDb> other = NewObject();
        qxtest::Put(other.get(), &IQXDb::put_Sql, u"select id from t");
        return other->Open() == S_OK;
    }

    const Backend& row = GetParam();
    struct ComScope {
        ComScope() { CoInitialize(nullptr); }
        ~ComScope() { CoUninitialize(); }
    } com;
    qxtest::AttachedComponent component;
    qxtest::ScopedEnv odbcIni{"ODBCSYSINI",
                              (!qxcontract::PostgresFolder().empty() ? qxcontract::PostgresFolder()
                                                                     : component.dir.path())
                                  .c_str()};
    std::unique_ptr<qxcontract::Source> source;
    qx::ComPtr<IQXDb> db;
    qx::ComPtr<IQXDbInternal> internal;
};

TEST_P(SchemaLists, TablesAndViewsAreListedWithTheirKinds) {
    if (!row.runsSql) {
        EXPECT_EQ(Tables(), Pairs{});
        return;
    }
    CreateTable();
    Statement(u"create view v as select id, name from t");
    const Pairs expected = {{Spelled(u"t"), u"TABLE"}, {Spelled(u"v"), row.viewKind}};
    Pairs listed = Tables();
    if (row.listsOtherSchemas) {
        for (const auto& entry : expected)
            EXPECT_NE(std::find(listed.begin(), listed.end(), entry), listed.end())
                << qx::WideToUtf8(entry.first);
        return;
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
}

TEST_P(SchemaLists, ColumnsComeWithTheirTypeCodes) {
    CreateTable();
    Columns columns;
    ASSERT_EQ(ColumnsOf(Spelled(u"t"), &columns), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
    EXPECT_EQ(columns, TableColumns());
    if (!row.runsSql) {
        // The definitions are read as they are: an open recordset keeps its field records.
        ASSERT_EQ(db->Open(), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
        LONG fields = -1;
        ASSERT_EQ(db->get_FieldCount(&fields), S_OK);
        ASSERT_EQ(ColumnsOf(u"", &columns), S_OK);
        EXPECT_EQ(columns, TableColumns());
        LONG after = -1;
        EXPECT_EQ(db->get_FieldCount(&after), S_OK);
        EXPECT_EQ(after, fields);
        EXPECT_EQ(after, static_cast<LONG>(kColumnCount));
        return;
    }
    // The list of a view is that of its own columns.
    Statement(u"create view v as select name, id from t");
    ASSERT_EQ(ColumnsOf(Spelled(u"v"), &columns), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
    EXPECT_EQ(columns, (Columns{TableColumns()[1], TableColumns()[0]}));
}

TEST_P(SchemaLists, AnEmptyDatabaseListsNoTables) {
    if (row.listsOtherSchemas) GTEST_SKIP() << "the database holds the other schemas' tables";
    EXPECT_EQ(Tables(), Pairs{});
}

TEST_P(SchemaLists, AMissingTableListsNoColumns) {
    if (!row.runsSql) GTEST_SKIP() << "the source lists the columns it was given for any name";
    CreateTable();
    Columns columns{{u"left", 9}};
    EXPECT_EQ(ColumnsOf(u"nosuch", &columns), row.missingTable);
    if (row.missingTable == S_OK) {
        EXPECT_EQ(columns, Columns{});
    }
}

// A name that would end the catalogue query's literal or quoted name and run a statement of
// its own is only ever a name: no table has it, and t stands.
TEST_P(SchemaLists, AHostileTableNameRunsNothing) {
    if (!row.runsSql) GTEST_SKIP() << "the source runs no SQL";
    CreateTable();
    // The schema of a PostgreSQL row's tables, so that a qualified name reaches t.
    const std::u16string schema = qx::Utf8ToWide("qx_contract_" + std::to_string(getpid()));
    for (const std::u16string& name :
         {std::u16string(u"t; drop table t"), std::u16string(u"t'); drop table t; --"),
          std::u16string(u"t'; drop table t; --"), std::u16string(u"t\"; drop table t; --"),
          std::u16string(u"t`; drop table t; --"), std::u16string(u"t]; drop table t; --"),
          std::u16string(u"main.t; drop table t"), schema + u".t; drop table t",
          u"\"" + schema + u"\".t; drop table t", std::u16string(u"[main].t; drop table t")}) {
        SCOPED_TRACE(qx::WideToUtf8(name));
        Columns columns;
        const HRESULT hr = ColumnsOf(name, &columns);
        EXPECT_TRUE(hr == row.missingTable) << std::hex << hr;
        EXPECT_EQ(columns, Columns{});
        ASSERT_TRUE(TableStands());
    }
}

TEST_P(SchemaLists, ATableNameWithAQuoteListsThatTable) {
    if (!row.runsSql) GTEST_SKIP() << "the source runs no SQL";
    for (const char16_t* name : {u"it's", u"say \"hi\"", u"back`tick"}) {
        SCOPED_TRACE(qx::WideToUtf8(name));
        Statement(u"create table " + Quoted(Spelled(name)) + u"(a integer, b varchar(5))");
        Columns columns;
        ASSERT_EQ(ColumnsOf(Spelled(name), &columns), S_OK)
            << qx::WideToUtf8(ErrorOf(db.get()).text);
        ASSERT_EQ(columns.size(), 2u);
        EXPECT_EQ(columns[0].name, Spelled(u"a"));
        EXPECT_EQ(columns[1].name, Spelled(u"b"));
    }
}

// Chinese names, of a table and of its column, reach the catalogue and come back as they were
// under either ANSI code page (under 936 a trail byte of 订 or 額 may look like ASCII).
TEST_P(SchemaLists, ChineseNamesListUnderEitherCodePage) {
    if (!row.runsSql) GTEST_SKIP() << "the source runs no SQL";
    const std::u16string table = u"订单表", column = u"金額";
    for (UINT codePage : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(codePage);
        QxSetAnsiCodePage(codePage);
        qx::ComPtr<IQXDb> fresh = NewObject();
        db = fresh;
        ASSERT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
                  S_OK);
        Statement(u"create table " + Quoted(table) + u"(" + Quoted(column) + u" integer)");
        const Pairs listed = Tables();
        EXPECT_NE(std::find(listed.begin(), listed.end(),
                            std::make_pair(table, std::u16string(u"TABLE"))),
                  listed.end());
        Columns columns;
        ASSERT_EQ(ColumnsOf(table, &columns), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
        ASSERT_EQ(columns.size(), 1u);
        EXPECT_EQ(columns[0].name, column);
        Statement(u"drop table " + Quoted(table));
    }
    QxSetAnsiCodePage(CP_UTF8);
}

// The lists set the host's SQL aside and put it back; the catalogue queries replace the
// query the object had open where they run through the object's own cursor.
TEST_P(SchemaLists, TheEffectiveSqlStaysAndTheQueryIsClosed) {
    if (!row.runsSql) GTEST_SKIP() << "the source runs no SQL";
    CreateTable();
    Statement(u"insert into t(id, name) values (1, 'one')");
    qxtest::Put(db.get(), &IQXDb::put_Sql, u"select id, name from t");
    ASSERT_EQ(db->Open(), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
    qx::Bstr before, after;
    ASSERT_EQ(internal->GetEffectiveSql(before.Out()), S_OK);
    Tables();
    Columns columns;
    EXPECT_EQ(ColumnsOf(Spelled(u"t"), &columns), S_OK);
    ASSERT_EQ(internal->GetEffectiveSql(after.Out()), S_OK);
    EXPECT_EQ(Text(after.get()), Text(before.get()));
    VARIANT_BOOL eof = VARIANT_FALSE;
    EXPECT_EQ(db->IsEOF(&eof), S_OK);
    EXPECT_EQ(eof == VARIANT_TRUE, row.closesTheQuery);
    // The host's query opens again as it was.
    ASSERT_EQ(db->Open(), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
    ASSERT_EQ(db->GetValues(), S_OK);
    qx::Variant value;
    ASSERT_EQ(db->get_FieldValue(qx::Variant::Int(1).get(), value.Out()), S_OK);
    ASSERT_EQ(value.vt(), VT_BSTR);
    EXPECT_EQ(Text(value.get().bstrVal), u"one");
}

// A list is the object's until the host clears it; one the host left is freed when the next
// replaces it. Clearing frees every string of the list: both of a table, the name of a column.
TEST_P(SchemaLists, ClearingFreesTheListsAndANewListReplacesTheOld) {
    CreateTable();
    if (row.runsSql) Statement(u"create view v as select id from t");
    // (Other schemas of the database may change in between: the sizes are compared.)
    const auto strings = [](const Pairs& tables) {
        return 2 * static_cast<int64_t>(tables.size());
    };
    const Pairs first = Tables();
    const int64_t withFirst = QxBstrLiveCount();
    const Pairs second = Tables();
    if (!row.listsOtherSchemas) {
        EXPECT_EQ(second, first);
    }
    const int64_t withSecond = QxBstrLiveCount();
    EXPECT_EQ(withSecond, withFirst - strings(first) + strings(second));
    EXPECT_EQ(internal->ClearPairs(), S_OK);
    EXPECT_EQ(QxBstrLiveCount(), withSecond - strings(second));
    EXPECT_EQ(internal->ClearPairs(), S_OK);

    Columns columns;
    ASSERT_EQ(ColumnsOf(Spelled(u"t"), &columns), S_OK);
    const int64_t withColumns = QxBstrLiveCount();
    ASSERT_EQ(ColumnsOf(Spelled(u"t"), &columns), S_OK);
    EXPECT_EQ(QxBstrLiveCount(), withColumns);
    EXPECT_EQ(internal->ClearFieldDefs(), S_OK);
    EXPECT_EQ(QxBstrLiveCount(), withColumns - static_cast<int64_t>(kColumnCount));
    EXPECT_EQ(internal->ClearFieldDefs(), S_OK);
}

// The catalogue of a SQLite file lists what sqlite_master holds but its indexes and its own
// tables: a trigger is a "VIEW" as well, a name that begins with "sqlite" in any case is left
// out.
// The same cases' set-up, for what one source's catalogue alone does.
class SqliteCatalogue : public SchemaLists {};

TEST_P(SqliteCatalogue, ListsTriggersAsViewsAndLeavesOutIndexesAndItsOwnNames) {
    CreateTable();
    Statement(u"create index t_by_name on t(name)");
    Statement(u"create table SQLiteNotes(a)");
    Statement(u"create table log(a)");
    Statement(u"create trigger t_logged after insert on t begin insert into log values (1); end");
    Pairs listed = Tables();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (Pairs{{u"log", u"TABLE"}, {u"t", u"TABLE"}, {u"t_logged", u"VIEW"}}));
}

// The Sybase lists count their rows first: after a procedure call and a query of fewer rows,
// every table is listed across the cursor's batches of two, and the call does not run again.
class SybaseCatalogue : public SchemaLists {};

TEST_P(SybaseCatalogue, ListsEveryRowAfterACallAndAShorterQuery) {
    CreateTable();
    Statement(u"create view v as select id from t");
    Statement(u"create table calls(who varchar(10))");
    Statement(u"create table procs(name varchar(30), sql text)");
    Statement(u"insert into procs values ('p_touch', 'insert into calls(who) values(?)')");
    qxtest::Put(db.get(), &IQXDb::put_Sql, u"exec p_touch 'me'");
    ASSERT_EQ(db->Open(), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
    const Pairs all = {
        {u"calls", u"TABLE"}, {u"procs", u"TABLE"}, {u"t", u"TABLE"}, {u"v", u"VIEW"}};
    Pairs listed = Tables();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, all);
    Columns columns;
    ASSERT_EQ(ColumnsOf(u"t", &columns), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
    EXPECT_EQ(columns, TableColumns());
    // The count that ended the list's cursor is the object's count now.
    LONG counted = 0;
    ASSERT_EQ(db->GetCount(&counted), S_OK);
    EXPECT_EQ(counted, static_cast<LONG>(kColumnCount));

    qxtest::Put(db.get(), &IQXDb::put_Sql, u"select who from calls");
    ASSERT_EQ(db->Open(), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
    LONG calls = 0;
    ASSERT_EQ(db->GetCount(&calls), S_OK);
    EXPECT_EQ(calls, 1);
    listed = Tables();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, all);
}

// An object that ends holding both lists gives back every string it made.
TEST_P(SchemaLists, AnObjectThatEndsHoldingItsListsFreesThem) {
    CreateTable();
    // A connection that an object gave back may stay in the process-wide list for the next
    // one (Type 2's do): one object connects and ends before the strings are counted.
    if (row.runsSql) {
        ASSERT_TRUE(TableStands());
    }
    const int64_t before = QxBstrLiveCount();
    {
        qx::ComPtr<IQXDb> other = NewObject();
        qx::ComPtr<IQXDbInternal> lists;
        ASSERT_EQ(other->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(lists.Out())),
                  S_OK);
        LONG count = 0;
        TableEntry* tables = nullptr;
        FieldDef* columns = nullptr;
        ASSERT_EQ(lists->GetTables(&count, &tables), S_OK);
        qx::Bstr name(Spelled(u"t"));
        ASSERT_EQ(lists->GetColumns(name.get(), &count, &columns), S_OK);
        EXPECT_EQ(count, static_cast<LONG>(kColumnCount));
        EXPECT_GT(QxBstrLiveCount(), before);
    }
    EXPECT_EQ(QxBstrLiveCount(), before);
}

std::string RowName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param.name;
}
// ---- What each failure answers: its result, the out arguments left as the caller left them,
// and the text GetError then gives.

enum class List { kTables, kColumns };

struct Failure {
    const char* name;
    // Points a new object at a source that fails (folder: the test's own).
    void (*setUp)(IQXDb* db, const std::string& folder);
    List list;
    HRESULT result;
    // A fragment of GetError's text after the call (null: not looked at), and its code.
    const char16_t* text;
    LONG code;
};

void PrintTo(const Failure& row, std::ostream* out) {
    *out << row.name;
}

void AdoWithoutDriver(IQXDb* db, const std::string& folder) {
    db->put_Type(qxDBOledb);
    qxtest::Put(db, &IQXDb::put_ConnectionString,
                qx::Utf8ToWide("DRIVER=" + folder + "/no-such-driver.so;Database=x.db"));
}
void MySqlRefused(IQXDb* db, const std::string&) {
    db->put_Type(qxDBMySQL);
    // Port 1 on the loopback: nothing listens there.
    qxtest::Put(db, &IQXDb::put_Server, u"127.0.0.1:1");
    qxtest::Put(db, &IQXDb::put_User, u"root");
    qxtest::Put(db, &IQXDb::put_Database, u"sales");
}
void SqliteWithoutFile(IQXDb* db, const std::string&) {
    db->put_Type(qxDBSqlite);
}
// The stand-in's services are the test's folder, which has none.
void OracleUnknownService(IQXDb* db, const std::string&) {
    db->put_Type(qxDBOracle);
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORACLE\\KEY_Standin", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const std::string client = QX_OCI_STANDIN_DIR;
    RegSetValueExA(key, "API", 0, REG_SZ, reinterpret_cast<const BYTE*>(client.c_str()),
                   static_cast<DWORD>(client.size() + 1));
    RegCloseKey(key);
    qxtest::Put(db, &IQXDb::put_Database, u"NOSUCH");
    qxtest::Put(db, &IQXDb::put_User, u"SCOTT");
    qxtest::Put(db, &IQXDb::put_Password, u"tiger");
}
void Sybase(IQXDb* db, const std::string&) {
    db->put_Type(qxDBSybase);
}
void UnknownType(IQXDb* db, const std::string&) {
    db->put_Type(static_cast<QXDBTypeEnum>(7));
}

const Failure kFailures[] = {
    // No connection: the table list says so apart from a failure while listing.
    {"AdoTablesWithoutConnection", AdoWithoutDriver, List::kTables, S_FALSE, nullptr, 0},
    {"AdoColumnsWithoutConnection", AdoWithoutDriver, List::kColumns, E_FAIL, nullptr, 0},
    // The client's own error: code 2002/2003 and its text.
    {"MySqlTablesWithoutServer", MySqlRefused, List::kTables, E_FAIL, u"127.0.0.1", -1},
    {"MySqlColumnsWithoutServer", MySqlRefused, List::kColumns, E_FAIL, u"127.0.0.1", -1},
    {"SqliteTablesWithoutFile", SqliteWithoutFile, List::kTables, E_FAIL,
     u"Sqlite数据库连接串不能为空！", 0},
    {"SqliteColumnsWithoutFile", SqliteWithoutFile, List::kColumns, E_FAIL,
     u"Sqlite数据库连接串不能为空！", 0},
    // A catalogue that cannot be read lists no tables; a column list fails with the open's text.
    {"OracleTablesWithoutService", OracleUnknownService, List::kTables, S_OK,
     u"EC_ENV_CREATE_FAILED", 0},
    {"OracleColumnsWithoutService", OracleUnknownService, List::kColumns, E_FAIL,
     u"EC_ENV_CREATE_FAILED", 0},
    // No server to ask: no tables, and a column list that fails.
    {"SybaseTablesWithoutServer", Sybase, List::kTables, S_OK, nullptr, 0},
    {"SybaseColumnsWithoutServer", Sybase, List::kColumns, E_FAIL, nullptr, 0},
    // Types without lists: an empty list.
    {"UnknownTypeTables", UnknownType, List::kTables, S_OK, nullptr, 0},
    {"UnknownTypeColumns", UnknownType, List::kColumns, S_OK, nullptr, 0},
};

class SchemaListFailures : public ::testing::TestWithParam<Failure> {
  protected:
    struct ComScope {
        ComScope() { CoInitialize(nullptr); }
        ~ComScope() { CoUninitialize(); }
    } com;
    qxtest::AttachedComponent component;
    qxtest::ScopedEnv odbcIni{"ODBCSYSINI", component.dir.path().c_str()};
    qxtest::ScopedEnv services{"QX_OCI_SERVICES", component.dir.path().c_str()};
};

TEST_P(SchemaListFailures, AnswerWithTheirResultAndText) {
    const Failure& row = GetParam();
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
    row.setUp(db.get(), component.dir.path());
    qxtest::Put(db.get(), &IQXDb::put_Sql, u"select 1");
    qx::ComPtr<IQXDbInternal> internal;
    ASSERT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
              S_OK);
    LONG count = -7;
    void* const untouched = &count;
    void* records = untouched;
    qx::Bstr name(u"t");
    const HRESULT hr =
        row.list == List::kTables
            ? internal->GetTables(&count, reinterpret_cast<TableEntry**>(&records))
            : internal->GetColumns(name.get(), &count, reinterpret_cast<FieldDef**>(&records));
    EXPECT_EQ(hr, row.result) << qx::WideToUtf8(ErrorOf(db.get()).text);
    if (hr == S_OK) {
        EXPECT_EQ(count, 0);
        EXPECT_EQ(records, nullptr);
    } else {
        EXPECT_EQ(count, -7);
        EXPECT_EQ(records, untouched);
    }
    const qxtest::ErrorState error = ErrorOf(db.get());
    if (row.text != nullptr) {
        EXPECT_NE(error.text.find(row.text), std::u16string::npos) << qx::WideToUtf8(error.text);
    }
    if (row.code == -1) {
        EXPECT_TRUE(error.code == 2002 || error.code == 2003) << error.code;
    }
    // The SQL the host set is still the one it set, and the lists hold nothing to free.
    qx::Bstr sql;
    ASSERT_EQ(db->get_Sql(sql.Out()), S_OK);
    EXPECT_EQ(Text(sql.get()), u"select 1");
    EXPECT_EQ(internal->ClearPairs(), S_OK);
    EXPECT_EQ(internal->ClearFieldDefs(), S_OK);
}

TEST(SchemaListArguments, MissingOutArgumentsAreRefused) {
    qxtest::AttachedComponent component;
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
    qx::ComPtr<IQXDbInternal> internal;
    ASSERT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
              S_OK);
    LONG count = 0;
    TableEntry* tables = nullptr;
    FieldDef* columns = nullptr;
    EXPECT_EQ(internal->GetTables(nullptr, &tables), E_POINTER);
    EXPECT_EQ(internal->GetTables(&count, nullptr), E_POINTER);
    EXPECT_EQ(internal->GetColumns(nullptr, nullptr, &columns), E_POINTER);
    EXPECT_EQ(internal->GetColumns(nullptr, &count, nullptr), E_POINTER);
}

std::string FailureName(const ::testing::TestParamInfo<Failure>& info) {
    return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(NoServer, SchemaListFailures, ::testing::ValuesIn(kFailures), FailureName);

INSTANTIATE_TEST_SUITE_P(NoServer, SchemaLists, ::testing::ValuesIn(On(Server::kNone)), RowName);
INSTANTIATE_TEST_SUITE_P(NoServer, SqliteCatalogue, ::testing::Values(kBackends[0]), RowName);
INSTANTIATE_TEST_SUITE_P(Postgres, SchemaLists, ::testing::ValuesIn(On(Server::kPostgres)),
                         RowName);
INSTANTIATE_TEST_SUITE_P(MariaDb, SchemaLists, ::testing::ValuesIn(On(Server::kMySql)), RowName);
INSTANTIATE_TEST_SUITE_P(CtLibStandin, SchemaLists, ::testing::ValuesIn(On(Server::kCtLibStandin)),
                         RowName);
INSTANTIATE_TEST_SUITE_P(CtLibStandin, SybaseCatalogue,
                         ::testing::ValuesIn(On(Server::kCtLibStandin)), RowName);

}  // namespace
