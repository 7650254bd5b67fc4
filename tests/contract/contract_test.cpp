// The behaviours every data source shares, one table of cases run for each back-end through
// IQXDb alone. Each row of kBackends says how to reach its source and, as data beside it, what
// that back-end is known to do differently; a case reads those facts and never the Type.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/contract/contract_sources.h"

namespace {

using qxcontract::Exec;
using qxtest::ErrorOf;
using Strings = std::vector<std::u16string>;

// What a row needs besides its own folder: a server of the run, or the stand-in CT-Library
// on the library search path.
enum class Server { kNone, kPostgres, kMySql, kCtLibStandin };

// How SQL NULL reads.
enum class NullAs {
    kText,       // the text "NULL"
    kVtNull,     // VT_NULL
    kNullBstr,   // VT_BSTR with a null pointer
    kEmptyText,  // an empty text: the source has no NULL
};

// What reads where the cursor stands before the first row or after the last.
enum class OffRow {
    kRowItLeft,     // the row it left stays readable
    kNothingFails,  // GetValues fails, every value is VT_EMPTY
    kNothingEmpty,  // GetValues answers S_OK, every value is VT_EMPTY
    kNoValue,       // GetValues answers S_OK, the values read as an empty result's do
};

using MakeSource = std::unique_ptr<qxcontract::Source> (*)(const std::string& folder);

struct Backend {
    const char* name;
    Server server;
    MakeSource source;
    // SQL reaches the source (else every object holds the rows it was given, whatever the
    // text: the cases that need statements or queries of their own do not apply).
    bool runsSql;
    // The type of an integer column's value: VT_BSTR where every value comes back as text.
    VARTYPE integerType;
    NullAs null;
    // The value of a column of an empty result, as Cell() shows it.
    const char16_t* noValue;
    // get_FieldValue finds a name whatever its case (else only as the result spells it).
    bool namesIgnoreCase;
    // get_FieldName answers right after an open (else only once GetValues made the records).
    bool namesBeforeGetValues;
    // The first IsEOF after an open answers false whatever the result holds.
    bool firstEofFalse;
    // IsBOF can answer true (else it always answers false).
    bool reportsBof;
    // MoveFirst, MoveLast and MovePrev move (else they answer S_OK and leave the cursor).
    bool seeks;
    // MoveGoto(n) goes to the n-th row and refuses a row that is not there with this text
    // (null: it answers S_OK and leaves the cursor).
    const char16_t* gotoRefusal;
    // A move beyond the last row, or before the first, fails (else it answers S_OK).
    bool pastTheEndFails;
    OffRow offRow;
    // The failing statement and open (of a table that does not exist): a fragment of the
    // source's text, GetError's codes, and Execute's own text (null: the same as GetError's).
    const char16_t* noTableText;
    LONG executeErrorCode;
    LONG openErrorCode;
    const char16_t* executeFailedText;
    // Appended to CREATE TABLE, so that transactions cover the table.
    const char16_t* tableOptions;
    // A rollback undoes the transaction's statements (else each statement is stored as it
    // runs, and a rollback fails with a text that says so).
    bool rollsBack;
    // Before any open GetCount leaves its argument as it was (there is no client to ask).
    bool countUntouchedBeforeOpen;
    // Before any open GetCount answers the rows the object was given.
    bool countsGivenRowsBeforeOpen;
    // An open without a Close before it leaves the cursor where it was.
    bool reopenKeepsTheCursor;
    // The facts below are false or null for every source but the ones that name them.
    // Column names come in upper case.
    bool namesUpperCase = false;
    // MoveFirst runs the query again, MoveLast fails with a text and MovePrev leaves the
    // cursor: the cursor reads forward only.
    bool restartsOnly = false;
    // The value of a number column of an empty result (null: noValue), and of a column after
    // a failed open (null: noValue).
    const char16_t* noNumberValue = nullptr;
    const char16_t* failedOpenValue = nullptr;
    // GetCount knows the total only after Open_Count, so the cases open with it.
    bool countsWithOpenCount = false;
    // A statement's change waits for CommitTrans; other sessions see it only then.
    bool executeHoldsChanges = false;
};

void PrintTo(const Backend& row, std::ostream* out) {
    *out << row.name;
}

template <class SourceType, auto... Arguments>
std::unique_ptr<qxcontract::Source> Make(const std::string& folder) {
    if constexpr (std::is_constructible_v<SourceType, decltype(Arguments)..., std::string>)
        return std::make_unique<SourceType>(Arguments..., folder);
    else
        return std::make_unique<SourceType>(Arguments...);
}

// Types 0 and 3 behave as the ADO layer does, whatever the driver; only the driver's text
// differs.
constexpr Backend Ado(const char* name, Server server, MakeSource source,
                      const char16_t* noTableText) {
    return {.name = name,
            .server = server,
            .source = source,
            .runsSql = true,
            .integerType = VT_I4,
            .null = NullAs::kVtNull,
            .noValue = u"<empty>",
            .namesIgnoreCase = true,
            .namesBeforeGetValues = true,
            .firstEofFalse = false,
            .reportsBof = true,
            .seeks = true,
            .gotoRefusal = nullptr,
            .pastTheEndFails = true,
            .offRow = OffRow::kNothingFails,
            .noTableText = noTableText,
            // DB_E_ERRORSINCOMMAND: the driver's SQLSTATE is no integrity violation.
            .executeErrorCode = static_cast<LONG>(0x80040E14),
            .openErrorCode = static_cast<LONG>(0x80040E14),
            .executeFailedText = u"SQL执行失败！详情请参考系统日志。",
            .tableOptions = u"",
            .rollsBack = true,
            .countUntouchedBeforeOpen = false,
            .countsGivenRowsBeforeOpen = false,
            .reopenKeepsTheCursor = false};
}

const Backend kBackends[] = {
    {.name = "SqliteFile",
     .server = Server::kNone,
     .source = Make<qxcontract::SqliteFileSource>,
     .runsSql = true,
     .integerType = VT_BSTR,
     .null = NullAs::kText,
     .noValue = u"",
     .namesIgnoreCase = false,
     .namesBeforeGetValues = true,
     .firstEofFalse = false,
     .reportsBof = true,
     .seeks = true,
     .gotoRefusal = u"Invalid row index",
     .pastTheEndFails = false,
     .offRow = OffRow::kRowItLeft,
     .noTableText = u"no such table: nosuch",
     .executeErrorCode = 1,  // SQLITE_ERROR
     .openErrorCode = 0,     // an open's failure sets the text only
     .executeFailedText = nullptr,
     .tableOptions = u"",
     .rollsBack = true,
     .countUntouchedBeforeOpen = true,
     .countsGivenRowsBeforeOpen = false,
     .reopenKeepsTheCursor = false},
    Ado("AdoSqliteType0", Server::kNone, Make<qxcontract::AdoSqliteSource, qxDBOledb>,
        u"no such table: nosuch"),
    Ado("AdoSqliteType3", Server::kNone, Make<qxcontract::AdoSqliteSource, qxDBSQLServer>,
        u"no such table: nosuch"),
    Ado("AdoPostgresType0", Server::kPostgres, Make<qxcontract::AdoPostgresSource, qxDBOledb>,
        u"relation \"nosuch\" does not exist"),
    Ado("AdoPostgresType3", Server::kPostgres, Make<qxcontract::AdoPostgresSource, qxDBSQLServer>,
        u"relation \"nosuch\" does not exist"),
    {.name = "MySql",
     .server = Server::kMySql,
     .source = Make<qxcontract::MySqlSource>,
     .runsSql = true,
     .integerType = VT_BSTR,
     .null = NullAs::kNullBstr,
     .noValue = u"<empty>",
     .namesIgnoreCase = true,
     .namesBeforeGetValues = false,
     .firstEofFalse = true,
     .reportsBof = false,
     .seeks = false,
     .gotoRefusal = nullptr,
     .pastTheEndFails = false,
     .offRow = OffRow::kNothingEmpty,
     .noTableText = u"nosuch' doesn't exist",
     .executeErrorCode = 1146,  // ER_NO_SUCH_TABLE
     .openErrorCode = 1146,
     .executeFailedText = nullptr,
     .tableOptions = u" engine=InnoDB",
     .rollsBack = false,
     .countUntouchedBeforeOpen = true,
     .countsGivenRowsBeforeOpen = false,
     .reopenKeepsTheCursor = false},
    {.name = "Custom",
     .server = Server::kNone,
     .source = Make<qxcontract::CustomSource>,
     .runsSql = false,
     .integerType = VT_BSTR,
     .null = NullAs::kEmptyText,
     .noValue = u"",
     .namesIgnoreCase = true,
     .namesBeforeGetValues = true,
     .firstEofFalse = false,
     .reportsBof = false,
     .seeks = false,
     .gotoRefusal = nullptr,
     .pastTheEndFails = false,
     .offRow = OffRow::kRowItLeft,
     .noTableText = nullptr,
     .executeErrorCode = 0,
     .openErrorCode = 0,
     .executeFailedText = nullptr,
     .tableOptions = u"",
     .rollsBack = false,
     .countUntouchedBeforeOpen = false,
     .countsGivenRowsBeforeOpen = true,
     .reopenKeepsTheCursor = true},
    {.name = "OracleStandin",
     .server = Server::kNone,
     .source = Make<qxcontract::OracleStandinSource>,
     .runsSql = true,
     .integerType = VT_R8,
     .null = NullAs::kVtNull,
     .noValue = u"<null BSTR>",
     .namesIgnoreCase = true,
     .namesBeforeGetValues = true,
     .firstEofFalse = false,
     .reportsBof = false,
     .seeks = false,
     .gotoRefusal = nullptr,
     .pastTheEndFails = false,
     .offRow = OffRow::kNoValue,
     .noTableText = u"ORA-00942: table or view does not exist",
     .executeErrorCode = 942,
     .openErrorCode = 0,  // an open's failure sets the text only
     .executeFailedText = nullptr,
     .tableOptions = u"",
     .rollsBack = true,
     .countUntouchedBeforeOpen = false,
     .countsGivenRowsBeforeOpen = false,
     .reopenKeepsTheCursor = false,
     .namesUpperCase = true,
     .restartsOnly = true,
     .noNumberValue = u"0",
     .failedOpenValue = u"<empty>",
     .countsWithOpenCount = true,
     .executeHoldsChanges = true},
    {.name = "SybaseStandin",
     .server = Server::kCtLibStandin,
     .source = Make<qxcontract::SybaseStandinSource>,
     .runsSql = true,
     .integerType = VT_BSTR,
     .null = NullAs::kEmptyText,
     .noValue = u"<empty>",
     .namesIgnoreCase = true,
     .namesBeforeGetValues = true,
     .firstEofFalse = false,
     .reportsBof = false,
     .seeks = false,
     .gotoRefusal = nullptr,
     .pastTheEndFails = false,
     .offRow = OffRow::kNothingEmpty,
     .noTableText = u"no such table: nosuch",
     .executeErrorCode = 208,
     .openErrorCode = 208,
     .executeFailedText = u"SQL执行失败！详情请参考系统日志。",
     .tableOptions = u"",
     .rollsBack = true,
     .countUntouchedBeforeOpen = false,
     .countsGivenRowsBeforeOpen = false,
     .reopenKeepsTheCursor = false},
};

constexpr char kRunsNoSql[] = "the source runs no SQL: its rows are the ones it was given";

std::vector<Backend> On(Server server) {
    std::vector<Backend> rows;
    for (const Backend& row : kBackends)
        if (row.server == server) rows.push_back(row);
    return rows;
}

// A value as the cases compare it: its text (a number converted), or what kind of nothing.
std::u16string Cell(const qx::Variant& value) {
    switch (value.vt()) {
        case VT_EMPTY:
            return u"<empty>";
        case VT_NULL:
            return u"<VT_NULL>";
        case VT_BSTR:
            if (value.get().bstrVal == nullptr) return u"<null BSTR>";
            return std::u16string(qx::Bstr(value.get().bstrVal).view());
        default: {
            qx::Variant text;
            if (VariantChangeType(text.ptr(), &value.get(), 0, VT_BSTR) != S_OK)
                return u"<type " + qx::Utf8ToWide(std::to_string(value.vt())) + u">";
            return std::u16string(qx::Bstr(text.get().bstrVal).view());
        }
    }
}

std::u16string NullCell(NullAs null) {
    switch (null) {
        case NullAs::kText:
            return u"NULL";
        case NullAs::kVtNull:
            return u"<VT_NULL>";
        case NullAs::kEmptyText:
            return u"";
        case NullAs::kNullBstr:
            break;
    }
    return u"<null BSTR>";
}

std::u16string Upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return text;
}

// The column names as the row's source spells them.
Strings Spelled(const Backend& row, Strings names) {
    if (row.namesUpperCase)
        for (std::u16string& name : names)
            name = Upper(name);
    return names;
}

// What a column of an empty result reads as: a number column (id) or another.
std::u16string NoValue(const Backend& row, bool number) {
    return number && row.noNumberValue != nullptr ? row.noNumberValue : row.noValue;
}

class Contract : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        source = row.source(component.dir.path());
        ASSERT_FALSE(HasFailure()) << "the data source could not be set up";
        db = NewObject();
        if (!row.runsSql) return;
        ASSERT_NO_FATAL_FAILURE(
            Statement(u"create table t(id integer, name varchar(20), note varchar(20))" +
                      std::u16string(row.tableOptions)));
        ASSERT_NO_FATAL_FAILURE(
            Statement(u"insert into t values (1, 'one', null), (2, '二', 'x'), (3, 'three', 'y')"));
        if (row.executeHoldsChanges) {
            ASSERT_EQ(db->CommitTrans(), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
        }
    }

    qx::ComPtr<IQXDb> NewObject() const {
        qx::ComPtr<IQXDb> made = qxtest::CreateQXDb();
        source->Connect(made.get());
        return made;
    }
    void Statement(std::u16string_view sql, IQXDb* on = nullptr) {
        IQXDb* object = on != nullptr ? on : db.get();
        ASSERT_EQ(Exec(object, sql), S_OK) << qx::WideToUtf8(ErrorOf(object).text);
    }
    HRESULT Open(std::u16string_view sql, IQXDb* on = nullptr) {
        IQXDb* object = on != nullptr ? on : db.get();
        qxtest::Put(object, &IQXDb::put_Sql, sql);
        return row.countsWithOpenCount ? object->Open_Count() : object->Open();
    }
    // Opens, failing the test with the object's text when the open fails.
    void MustOpen(std::u16string_view sql, IQXDb* on = nullptr) {
        IQXDb* object = on != nullptr ? on : db.get();
        ASSERT_EQ(Open(sql, object), S_OK) << qx::WideToUtf8(ErrorOf(object).text);
    }

    bool Eof(IQXDb* on = nullptr) {
        VARIANT_BOOL value = 0;
        EXPECT_EQ((on != nullptr ? on : db.get())->IsEOF(&value), S_OK);
        return value == VARIANT_TRUE;
    }
    bool Bof() {
        VARIANT_BOOL value = 0;
        EXPECT_EQ(db->IsBOF(&value), S_OK);
        return value == VARIANT_TRUE;
    }
    LONG Count(IQXDb* on = nullptr) {
        LONG n = -1;
        EXPECT_EQ((on != nullptr ? on : db.get())->GetCount(&n), S_OK);
        return n;
    }
    LONG Columns() {
        LONG n = -1;
        EXPECT_EQ(db->get_FieldCount(&n), S_OK);
        return n;
    }
    qx::Variant Value(const qx::Variant& index, IQXDb* on = nullptr) {
        qx::Variant value;
        EXPECT_EQ((on != nullptr ? on : db.get())->get_FieldValue(index.get(), value.Out()), S_OK);
        return value;
    }
    std::u16string Name(LONG index) {
        qx::Variant name;
        EXPECT_EQ(db->get_FieldName(qx::Variant::Int(index).get(), name.Out()), S_OK);
        return Cell(name);
    }
    Strings Names() {
        Strings names;
        for (LONG c = 0, n = Columns(); c < n; ++c)
            names.push_back(Name(c));
        return names;
    }
    // The first column of every row of a query, read by another object (so through a session
    // of its own).
    Strings Ids(std::u16string_view sql) {
        qx::ComPtr<IQXDb> other = NewObject();
        Strings ids;
        EXPECT_EQ(Open(sql, other.get()), S_OK) << qx::WideToUtf8(ErrorOf(other.get()).text);
        for (int guard = 0; !Eof(other.get()) && guard < 10; ++guard) {
            EXPECT_EQ(other->GetValues(), S_OK);
            ids.push_back(Cell(Value(qx::Variant::Int(0), other.get())));
            EXPECT_EQ(other->MoveNext(), S_OK);
        }
        return ids;
    }

    const Backend& row = GetParam();
    struct ComScope {
        ComScope() { CoInitialize(nullptr); }
        ~ComScope() { CoUninitialize(); }
    } com;
    qxtest::AttachedComponent component;
    // The driver manager reads the folder once, at the process's first ODBC call: the
    // server's odbcinst.ini when there is a PostgreSQL server (also for the rows that name
    // their driver by its path, so that one process can run every row), else an empty one.
    qxtest::ScopedEnv odbcIni{"ODBCSYSINI",
                              (!qxcontract::PostgresFolder().empty() ? qxcontract::PostgresFolder()
                                                                     : component.dir.path())
                                  .c_str()};
    std::unique_ptr<qxcontract::Source> source;
    qx::ComPtr<IQXDb> db;
};

TEST_P(Contract, WalksEveryRowAndValue) {
    MustOpen(u"select id, name, note from t order by id");
    EXPECT_EQ(Count(), 3);
    if (row.namesBeforeGetValues) {
        EXPECT_EQ(Names(), Spelled(row, {u"id", u"name", u"note"}));
    }
    EXPECT_FALSE(Eof());
    EXPECT_FALSE(Eof());  // asking again changes nothing
    std::vector<Strings> rows;
    for (int guard = 0; !Eof() && guard < 10; ++guard) {
        ASSERT_EQ(db->GetValues(), S_OK);
        ASSERT_EQ(Columns(), 3);
        EXPECT_EQ(Names(), Spelled(row, {u"id", u"name", u"note"}));
        Strings cells;
        for (LONG c = 0; c < 3; ++c) {
            const qx::Variant byIndex = Value(qx::Variant::Int(c));
            const std::u16string name = Name(c);
            SCOPED_TRACE(qx::WideToUtf8(name));
            EXPECT_EQ(Cell(Value(qx::Variant::String(name))), Cell(byIndex));
            if (row.namesIgnoreCase) {
                EXPECT_EQ(Cell(Value(qx::Variant::String(Upper(name)))), Cell(byIndex));
            }
            if (c == 0) {
                EXPECT_EQ(byIndex.vt(), row.integerType);
            }
            if (c == 1) {
                EXPECT_EQ(byIndex.vt(), VT_BSTR);
            }
            cells.push_back(Cell(byIndex));
        }
        rows.push_back(cells);
        EXPECT_EQ(db->MoveNext(), S_OK);
    }
    const std::u16string null = NullCell(row.null);
    EXPECT_EQ(rows, (std::vector<Strings>{
                        {u"1", u"one", null}, {u"2", u"二", u"x"}, {u"3", u"three", u"y"}}));
    EXPECT_FALSE(Bof());
    qx::Variant beyond;
    EXPECT_EQ(db->get_FieldName(qx::Variant::Int(3).get(), beyond.Out()), E_FAIL);
    // After the last row.
    EXPECT_EQ(db->GetValues(), row.offRow == OffRow::kNothingFails ? E_FAIL : S_OK);
    EXPECT_EQ(Cell(Value(qx::Variant::Int(0))), row.offRow == OffRow::kRowItLeft ? u"3"
                                                : row.offRow == OffRow::kNoValue
                                                    ? NoValue(row, true)
                                                    : u"<empty>");
}

// NULL in every column reads as the back-end's NULL, never as an empty text or a value of
// another row; an empty text stays an empty text.
TEST_P(Contract, NullsReadAsNullAndEmptyTextAsEmpty) {
    if (!row.runsSql) GTEST_SKIP() << kRunsNoSql;
    Statement(u"insert into t values (null, null, null), (4, '', null)");
    MustOpen(u"select id, name, note from t where id is null or id = 4 order by name");
    const std::u16string null = NullCell(row.null);
    std::vector<Strings> rows;
    for (int guard = 0; !Eof() && guard < 10; ++guard) {
        ASSERT_EQ(db->GetValues(), S_OK);
        Strings cells;
        for (LONG c = 0; c < 3; ++c)
            cells.push_back(Cell(Value(qx::Variant::Int(c))));
        EXPECT_EQ(Cell(Value(qx::Variant::String(u"note"))), null);
        rows.push_back(cells);
        EXPECT_EQ(db->MoveNext(), S_OK);
    }
    // NULL sorts first in SQLite and MariaDB, last in PostgreSQL.
    const Strings allNull = {null, null, null}, emptyText = {u"4", u"", null};
    EXPECT_TRUE(rows == (std::vector<Strings>{allNull, emptyText}) ||
                rows == (std::vector<Strings>{emptyText, allNull}))
        << ::testing::PrintToString(rows);
}

TEST_P(Contract, EmptyResultNamesItsColumns) {
    if (!row.runsSql) GTEST_SKIP() << kRunsNoSql;
    MustOpen(u"select id, name from t where id > 10");
    EXPECT_EQ(Count(), 0);
    if (row.namesBeforeGetValues) {
        EXPECT_EQ(Names(), Spelled(row, {u"id", u"name"}));
    }
    if (row.firstEofFalse) {
        EXPECT_FALSE(Eof());
    }
    EXPECT_TRUE(Eof());
    EXPECT_TRUE(Eof());
    EXPECT_EQ(Bof(), row.reportsBof);
    EXPECT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(Columns(), 2);
    EXPECT_EQ(Names(), Spelled(row, {u"id", u"name"}));
    for (LONG c = 0; c < 2; ++c)
        EXPECT_EQ(Cell(Value(qx::Variant::Int(c))), NoValue(row, c == 0)) << c;
    EXPECT_EQ(db->MoveNext(), row.pastTheEndFails ? E_FAIL : S_OK);
    EXPECT_TRUE(Eof());
    EXPECT_EQ(Count(), 0);
}

// The cursor as the row's facts say it moves: at = 0 before the first row, 1..3 on a row,
// 4 after the last. Each step starts from a fresh open and the moves before it, so that the
// object's error text is its own: empty unless the move failed (a run fails only at its end).
TEST_P(Contract, MovesAtBothEndsAndPastThem) {
    enum Move { kFirst, kLast, kNext, kPrev };
    struct Step {
        const char* what;
        Move move;
    };
    const std::vector<std::vector<Step>> runs = {
        {{"last", kLast},
         {"onto the end", kNext},
         {"back from the end", kPrev},
         {"onto the end again", kNext},
         {"past the end", kNext},
         {"past the end again", kNext}},
        {{"first", kFirst},
         {"onto the start", kPrev},
         {"back in", kNext},
         {"onto the start again", kPrev},
         {"past the start", kPrev}},
    };
    constexpr int kRows = 3;
    // Where the cursor goes, and whether the move fails.
    auto apply = [this](Move move, int& at) {
        switch (move) {
            case kFirst:
                if (row.seeks || row.restartsOnly) at = 1;
                return false;
            case kLast:
                if (row.seeks) at = kRows;
                return row.restartsOnly;
            case kNext:
                if (at <= kRows) return ++at, false;
                return row.pastTheEndFails;
            case kPrev:
                if (!row.seeks) return false;
                if (at > 0) return --at, false;
                return row.pastTheEndFails;
        }
        return false;
    };
    auto call = [this](Move move) {
        switch (move) {
            case kFirst:
                return db->MoveFirst();
            case kLast:
                return db->MoveLast();
            case kNext:
                return db->MoveNext();
            case kPrev:
                return db->MovePrev();
        }
        return E_UNEXPECTED;
    };
    for (const std::vector<Step>& run : runs) {
        for (size_t n = 0; n < run.size(); ++n) {
            SCOPED_TRACE(run[n].what);
            if (row.reopenKeepsTheCursor) {
                ASSERT_EQ(db->Close(), S_OK);
            }
            MustOpen(u"select id from t order by id");
            if (row.firstEofFalse) {
                ASSERT_FALSE(Eof());
            }
            int at = 1;
            bool failedBefore = false;  // a move's text stays until the next open
            for (size_t i = 0; i < n; ++i) {
                const bool fails = apply(run[i].move, at);
                failedBefore |= fails;
                ASSERT_EQ(call(run[i].move), fails ? E_FAIL : S_OK) << run[i].what;
            }
            const bool fails = apply(run[n].move, at);
            EXPECT_EQ(call(run[n].move), fails ? E_FAIL : S_OK);
            EXPECT_EQ(ErrorOf(db.get()).text.empty(), !fails && !failedBefore);
            EXPECT_EQ(Eof(), at == kRows + 1);
            EXPECT_EQ(Bof(), at == 0 && row.reportsBof);
            EXPECT_EQ(Count(), kRows);
            const bool onRow = at >= 1 && at <= kRows;
            EXPECT_EQ(db->GetValues(),
                      onRow || row.offRow != OffRow::kNothingFails ? S_OK : E_FAIL);
            std::u16string expected = u"<empty>";
            if (onRow)
                expected = qx::Utf8ToWide(std::to_string(at));
            else if (row.offRow == OffRow::kRowItLeft)
                expected = at == 0 ? u"1" : u"3";
            else if (row.offRow == OffRow::kNoValue)
                expected = NoValue(row, true);
            const qx::Variant value = Value(qx::Variant::Int(0));
            EXPECT_EQ(Cell(value), expected);
            EXPECT_EQ(value.vt(), expected == u"<empty>" ? VARTYPE{VT_EMPTY} : row.integerType);
        }
    }
}

TEST_P(Contract, MoveGotoGoesToTheRowOrLeavesTheCursor) {
    MustOpen(u"select id from t order by id");
    ASSERT_EQ(db->MoveNext(), S_OK);
    ASSERT_EQ(db->GetValues(), S_OK);
    for (LONG target : {3, 1, 2, 3}) {
        SCOPED_TRACE(target);
        const std::u16string before = Cell(Value(qx::Variant::Int(0)));
        EXPECT_EQ(db->MoveGoto(target), S_OK);
        ASSERT_EQ(db->GetValues(), S_OK);
        const qx::Variant value = Value(qx::Variant::Int(0));
        EXPECT_EQ(Cell(value),
                  row.gotoRefusal != nullptr ? qx::Utf8ToWide(std::to_string(target)) : before);
        EXPECT_EQ(value.vt(), row.integerType);
        EXPECT_FALSE(Eof());
    }
    const std::u16string stays = Cell(Value(qx::Variant::Int(0)));
    for (LONG target : {0, 4, -1}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(db->MoveGoto(target), row.gotoRefusal != nullptr ? E_FAIL : S_OK);
        if (row.gotoRefusal != nullptr) {
            EXPECT_NE(ErrorOf(db.get()).text.find(row.gotoRefusal), std::u16string::npos)
                << qx::WideToUtf8(ErrorOf(db.get()).text);
        }
        ASSERT_EQ(db->GetValues(), S_OK);
        EXPECT_EQ(Cell(Value(qx::Variant::Int(0))), stays);  // the cursor stays
        EXPECT_FALSE(Eof());
        EXPECT_FALSE(Bof());
    }
}

// The count is the whole result's, wherever the cursor stands.
TEST_P(Contract, GetCountGivesTheRowsOfTheResult) {
    if (!row.runsSql) GTEST_SKIP() << kRunsNoSql;
    struct Query {
        std::u16string sql;
        LONG rows;
    };
    for (const Query& q :
         {Query{u"select id from t where id > 10", 0}, Query{u"select id from t where id = 2", 1},
          Query{u"select id from t where id >= 2", 2}, Query{u"select id from t", 3}}) {
        SCOPED_TRACE(qx::WideToUtf8(q.sql));
        MustOpen(q.sql);
        EXPECT_EQ(Count(), q.rows);
        LONG walked = 0;
        if (row.firstEofFalse) {
            EXPECT_FALSE(Eof());
            EXPECT_EQ(Count(), q.rows);
        }
        for (int guard = 0; !Eof() && guard < 10; ++guard, ++walked) {
            EXPECT_EQ(Count(), q.rows);
            EXPECT_EQ(db->MoveNext(), S_OK);
        }
        EXPECT_EQ(walked, q.rows);
        EXPECT_EQ(Count(), q.rows);
    }
}

TEST_P(Contract, FailingStatementReportsTheSourcesText) {
    if (!row.runsSql) GTEST_SKIP() << kRunsNoSql;
    std::u16string argument;
    EXPECT_EQ(Exec(db.get(), u"insert into nosuch values(1)", &argument), E_FAIL);
    const qxtest::ErrorState error = ErrorOf(db.get());
    EXPECT_NE(error.text.find(row.noTableText), std::u16string::npos) << qx::WideToUtf8(error.text);
    EXPECT_EQ(error.code, row.executeErrorCode);
    EXPECT_EQ(argument, row.executeFailedText != nullptr ? row.executeFailedText : error.text);

    // A statement that works clears the failure.
    EXPECT_EQ(Exec(db.get(), u"update t set note = 'z' where id = 3", &argument), S_OK);
    EXPECT_EQ(argument, u"");
    EXPECT_EQ(ErrorOf(db.get()).code, 0);
    EXPECT_EQ(ErrorOf(db.get()).text, u"");
    if (row.executeHoldsChanges) {
        EXPECT_EQ(Ids(u"select id from t where note = 'z'"), Strings{});
        EXPECT_EQ(db->CommitTrans(), S_OK);
    }
    EXPECT_EQ(Ids(u"select id from t where note = 'z'"), Strings{u"3"});
}

TEST_P(Contract, FailingOpenReportsTheSourcesText) {
    if (!row.runsSql) GTEST_SKIP() << kRunsNoSql;
    EXPECT_EQ(Open(u"select * from nosuch"), E_FAIL);
    const qxtest::ErrorState error = ErrorOf(db.get());
    EXPECT_NE(error.text.find(row.noTableText), std::u16string::npos) << qx::WideToUtf8(error.text);
    EXPECT_EQ(error.code, row.openErrorCode);

    // An open that works clears the failure.
    MustOpen(u"select note from t where id = 3");
    EXPECT_EQ(ErrorOf(db.get()).code, 0);
    EXPECT_EQ(ErrorOf(db.get()).text, u"");
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(Cell(Value(qx::Variant::Int(0))), u"y");
}

// A failed open must not leave the query before it to be read as its own, whether the source
// refused the text or the object refused it before the source saw it.
class FailedOpen : public Contract {
  protected:
    struct Failure {
        const char* what;
        std::optional<std::u16string_view> sql;  // absent: a null Sql
    };
    static constexpr Failure kFailures[] = {
        {"the source refuses the text", u"select * from nosuch"},
        {"an empty Sql", u""},
        {"a null Sql", std::nullopt},
    };

    void SetUp() override {
        Contract::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!row.runsSql) GTEST_SKIP() << kRunsNoSql;
    }
    // Opens a query of three rows and reads its first, then fails an open as the case says.
    void FailAfterAQuery(const Failure& failure) {
        MustOpen(u"select id from t order by id");
        if (row.firstEofFalse) {
            EXPECT_FALSE(Eof());
        }
        ASSERT_FALSE(Eof());
        ASSERT_EQ(db->GetValues(), S_OK);
        ASSERT_EQ(Cell(Value(qx::Variant::Int(0))), u"1");
        if (failure.sql) {
            EXPECT_EQ(Open(*failure.sql), E_FAIL);
        } else {
            ASSERT_EQ(db->put_Sql(nullptr), S_OK);
            EXPECT_EQ(row.countsWithOpenCount ? db->Open_Count() : db->Open(), E_FAIL);
        }
    }
};

TEST_P(FailedOpen, LeavesNoRowsOfTheOpenBefore) {
    for (const Failure& failure : kFailures) {
        SCOPED_TRACE(failure.what);
        ASSERT_NO_FATAL_FAILURE(FailAfterAQuery(failure));
        EXPECT_TRUE(Eof());
        EXPECT_TRUE(Eof());
        EXPECT_EQ(db->GetValues(), S_OK);
        EXPECT_EQ(Cell(Value(qx::Variant::Int(0))),
                  row.failedOpenValue != nullptr ? row.failedOpenValue : row.noValue);
        EXPECT_EQ(db->MoveNext(), row.pastTheEndFails ? E_FAIL : S_OK);
        EXPECT_EQ(Cell(Value(qx::Variant::Int(0))),
                  row.failedOpenValue != nullptr ? row.failedOpenValue : row.noValue);
        EXPECT_TRUE(Eof());
    }
}

TEST_P(FailedOpen, LeavesNoCountOfTheOpenBefore) {
    for (const Failure& failure : kFailures) {
        SCOPED_TRACE(failure.what);
        ASSERT_NO_FATAL_FAILURE(FailAfterAQuery(failure));
        LONG count = -1;
        const HRESULT hr = db->GetCount(&count);
        EXPECT_TRUE(hr == E_FAIL || (hr == S_OK && count == 0)) << std::hex << hr << " " << count;
    }
}

// No field record is left, and none is built from the query before.
TEST_P(FailedOpen, LeavesNoFieldRecords) {
    qx::ComPtr<IQXDbInternal> internal;
    ASSERT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
              S_OK);
    for (const Failure& failure : kFailures) {
        SCOPED_TRACE(failure.what);
        ASSERT_NO_FATAL_FAILURE(FailAfterAQuery(failure));
        LONG count = -1;
        QXField* fields = nullptr;
        EXPECT_EQ(internal->GetFields(&count, &fields), S_OK);
        EXPECT_EQ(count, 0);
    }
}

// A refused open loses nothing: the next open reads every row again, also where the rows are
// the ones the object was given.
TEST_P(Contract, OpenAfterARefusedOneReadsEveryRow) {
    MustOpen(u"select id from t order by id");
    ASSERT_EQ(db->GetValues(), S_OK);
    ASSERT_EQ(db->put_Sql(nullptr), S_OK);
    EXPECT_EQ(db->Open(), E_FAIL);
    MustOpen(u"select id from t order by id");
    EXPECT_EQ(Count(), 3);
    Strings ids;
    for (int guard = 0; !Eof() && guard < 10; ++guard) {
        ASSERT_EQ(db->GetValues(), S_OK);
        ids.push_back(Cell(Value(qx::Variant::Int(0))));
        EXPECT_EQ(db->MoveNext(), S_OK);
    }
    EXPECT_EQ(ids, (Strings{u"1", u"2", u"3"}));
}

// An object that opened nothing has no row: a caller's loop on IsEOF ends at once.
TEST_P(Contract, NothingOpenedMeansNoRow) {
    qx::ComPtr<IQXDb> fresh = NewObject();
    EXPECT_TRUE(Eof(fresh.get()));
    EXPECT_TRUE(Eof(fresh.get()));
    LONG count = -1;
    const HRESULT hr = fresh->GetCount(&count);
    EXPECT_TRUE(hr == E_FAIL || (hr == S_OK && count == 0) ||
                (hr == S_OK && row.countUntouchedBeforeOpen && count == -1) ||
                (hr == S_OK && row.countsGivenRowsBeforeOpen && count == 3))
        << std::hex << hr << " " << count;
}

TEST_P(Contract, RollbackUndoes) {
    if (!row.runsSql) GTEST_SKIP() << kRunsNoSql;
    EXPECT_EQ(db->BeginTrans(), S_OK);
    Statement(u"insert into t values (10, 'ten', null)");
    Statement(u"delete from t where id = 1");
    if (!row.rollsBack) {
        // Nothing can be undone, and the rollback must not read as if it had been.
        EXPECT_EQ(db->RollbackTrans(), E_FAIL);
        EXPECT_NE(ErrorOf(db.get()).text, u"");
        EXPECT_EQ(Ids(u"select id from t order by id"), (Strings{u"2", u"3", u"10"}));
        return;
    }
    // Inside the transaction the object's own session sees its work.
    MustOpen(u"select id from t where id in (1, 10)");
    EXPECT_EQ(Count(), 1);
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(Cell(Value(qx::Variant::Int(0))), u"10");
    EXPECT_EQ(db->RollbackTrans(), S_OK);
    MustOpen(u"select id from t where id in (1, 10)");
    EXPECT_EQ(Count(), 1);
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(Cell(Value(qx::Variant::String(u"id"))), u"1");
    EXPECT_EQ(Ids(u"select id from t order by id"), (Strings{u"1", u"2", u"3"}));
    EXPECT_EQ(ErrorOf(db.get()).code, 0);
}

TEST_P(Contract, CommitKeeps) {
    if (!row.runsSql) GTEST_SKIP() << kRunsNoSql;
    EXPECT_EQ(db->BeginTrans(), S_OK);
    Statement(u"insert into t values (11, 'eleven', null)");
    EXPECT_EQ(db->CommitTrans(), S_OK);
    EXPECT_EQ(Ids(u"select id from t where id > 10"), Strings{u"11"});
    // After the commit each statement commits by itself again, or waits for the next.
    Statement(u"insert into t values (12, 'twelve', null)");
    if (row.executeHoldsChanges) {
        EXPECT_EQ(Ids(u"select id from t where id > 10 order by id"), Strings{u"11"});
        EXPECT_EQ(db->CommitTrans(), S_OK);
    }
    EXPECT_EQ(Ids(u"select id from t where id > 10 order by id"), (Strings{u"11", u"12"}));
    EXPECT_EQ(ErrorOf(db.get()).code, 0);
}

TEST_P(Contract, SecondOpenGivesTheSecondQuerysRows) {
    if (!row.runsSql) GTEST_SKIP() << kRunsNoSql;
    MustOpen(u"select id, name, note from t where id = 1");
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(Cell(Value(qx::Variant::Int(1))), u"one");

    MustOpen(u"select name from t where id >= 2 order by id");
    EXPECT_EQ(Count(), 2);
    Strings names;
    for (int guard = 0; !Eof() && guard < 10; ++guard) {
        ASSERT_EQ(db->GetValues(), S_OK);
        EXPECT_EQ(Columns(), 1);
        EXPECT_EQ(Names(), Spelled(row, {u"name"}));
        names.push_back(Cell(Value(qx::Variant::Int(0))));
        EXPECT_EQ(Cell(Value(qx::Variant::String(u"name"))), names.back());
        EXPECT_EQ(db->MoveNext(), S_OK);
    }
    EXPECT_EQ(names, (Strings{u"二", u"three"}));
}

// A string value to its full length, NULs included.
std::u16string WholeText(const VARIANT& value) {
    if (value.vt != VT_BSTR || value.bstrVal == nullptr) return u"<not a string>";
    return std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
}

// Each MoveNext keeps the values it leaves as the records' previous values, through texts that
// grow and shrink from row to row; showing them and restoring the current ones swaps them.
TEST_P(Contract, MoveNextKeepsTheRowItLeavesAsThePreviousValues) {
    if (!row.runsSql) GTEST_SKIP() << kRunsNoSql;
    Statement(
        u"insert into t values (4, 'a name of twenty chs', 'z'), (5, 'tre', null),"
        u" (6, 'b', null), (7, 'grown again, longer', null)");
    MustOpen(u"select name from t where id >= 4 order by id");
    qx::ComPtr<IQXDbInternal> internal;
    ASSERT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
              S_OK);
    const Strings names{u"a name of twenty chs", u"tre", u"b", u"grown again, longer"};
    ASSERT_EQ(db->GetValues(), S_OK);
    for (size_t at = 1; at < names.size(); ++at) {
        SCOPED_TRACE(at);
        ASSERT_EQ(db->MoveNext(), S_OK);
        ASSERT_EQ(db->GetValues(), S_OK);
        LONG count = 0;
        QXField* fields = nullptr;
        ASSERT_EQ(internal->GetFields(&count, &fields), S_OK);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(WholeText(fields[0].value), names[at]);
        EXPECT_EQ(WholeText(fields[0].previous), names[at - 1]);
        ASSERT_EQ(internal->ShowPreviousValues(), S_OK);
        EXPECT_EQ(WholeText(fields[0].value), names[at - 1]);
        ASSERT_EQ(internal->RestoreCurrentValues(), S_OK);
        EXPECT_EQ(WholeText(fields[0].value), names[at]);
    }
}

std::string RowName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(NoServer, Contract, ::testing::ValuesIn(On(Server::kNone)), RowName);
INSTANTIATE_TEST_SUITE_P(Postgres, Contract, ::testing::ValuesIn(On(Server::kPostgres)), RowName);
INSTANTIATE_TEST_SUITE_P(MariaDb, Contract, ::testing::ValuesIn(On(Server::kMySql)), RowName);
INSTANTIATE_TEST_SUITE_P(CtLibStandin, Contract, ::testing::ValuesIn(On(Server::kCtLibStandin)),
                         RowName);
INSTANTIATE_TEST_SUITE_P(NoServer, FailedOpen, ::testing::ValuesIn(On(Server::kNone)), RowName);
INSTANTIATE_TEST_SUITE_P(Postgres, FailedOpen, ::testing::ValuesIn(On(Server::kPostgres)), RowName);
INSTANTIATE_TEST_SUITE_P(MariaDb, FailedOpen, ::testing::ValuesIn(On(Server::kMySql)), RowName);
INSTANTIATE_TEST_SUITE_P(CtLibStandin, FailedOpen, ::testing::ValuesIn(On(Server::kCtLibStandin)),
                         RowName);

}  // namespace
