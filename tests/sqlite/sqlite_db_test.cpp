// SqliteDb against real database files: the held result and its cursor, NULLs, reconnects,
// texts in both code pages, transactions, and the session mutex around statements.
#include "backends/sqlite/sqlite_db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/sync/named_mutex.h"
#include "tests/support/test_env.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// The dependency's misuse code as its exceptions report it (the low 8 bits).
const int32_t kMisuse = wxSQLite3Exception(WXSQLITE_ERROR, wxEmptyString).GetErrorCode();

class SqliteDbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db.SetConnectionString(dir / "t.db");
        bool opened = false;
        ASSERT_TRUE(db.Open(&opened)) << db.LastError().message;
        ASSERT_TRUE(opened);
    }
    void TearDown() override { QxSetAnsiCodePage(0); }

    void Run(const std::string& sql) {
        db.SetSql(sql);
        ASSERT_TRUE(db.Execute()) << sql << ": " << db.LastError().message;
    }
    void Query(const std::string& sql) {
        db.SetSql(sql);
        ASSERT_TRUE(db.Query()) << sql << ": " << db.LastError().message;
    }
    std::string Value(int32_t column) {
        std::string value = "<failed>";
        EXPECT_TRUE(db.FieldValue(column, &value)) << db.LastError().message;
        return value;
    }
    std::string ValueByName(const std::string& name) {
        std::string value = "<failed>";
        EXPECT_TRUE(db.FieldValueByName(name, &value)) << db.LastError().message;
        return value;
    }
    std::string Name(int32_t column) {
        std::string name = "<failed>";
        EXPECT_TRUE(db.FieldName(column, &name)) << db.LastError().message;
        return name;
    }
    int32_t Count() {
        int32_t rows = -99;
        EXPECT_TRUE(db.GetCount(&rows));
        return rows;
    }
    int32_t Columns() {
        int32_t columns = -99;
        EXPECT_TRUE(db.FieldCount(&columns));
        return columns;
    }
    bool Eof() {
        bool eof = false;
        EXPECT_TRUE(db.IsEOF(&eof));
        return eof;
    }
    bool Bof() {
        bool bof = false;
        EXPECT_TRUE(db.IsBOF(&bof));
        return bof;
    }
    void ThreeRows() {
        Run("create table t(n integer, s text)");
        Run("insert into t values (1, 'one'), (2, 'two'), (3, 'three')");
        Query("select n, s from t order by n");
    }

    qxtest::TempDir dir;
    qxtest::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().c_str()};
    SqliteDb db;
};

// With no rows the result still names its columns; every read gives the empty text.
TEST_F(SqliteDbTest, EmptyResultNamesItsColumnsAndReadsEmpty) {
    Run("create table t(a integer, b text)");
    Query("select a, b from t");
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Columns(), 2);
    EXPECT_EQ(Name(0), "a");
    EXPECT_EQ(Name(1), "b");
    EXPECT_TRUE(Eof());
    EXPECT_TRUE(Bof());
    EXPECT_EQ(Value(1), "");
    EXPECT_EQ(ValueByName("a"), "");
    EXPECT_TRUE(db.MoveNext() && db.MovePrev() && db.MoveFirst() && db.MoveLast());
    EXPECT_TRUE(Eof());

    // A statement without columns, run as a query, leaves a result of nothing at all.
    Query("insert into t values (1, 'x')");
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Columns(), 0);
}

TEST_F(SqliteDbTest, CursorStopsOneBeyondEitherEndWithTheEdgeRowStillRead) {
    ThreeRows();
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(Value(1), "one");
    EXPECT_FALSE(Bof());
    ASSERT_TRUE(db.MoveNext() && db.MoveNext());
    EXPECT_EQ(Value(0), "3");
    EXPECT_FALSE(Eof());

    ASSERT_TRUE(db.MoveNext());
    EXPECT_TRUE(Eof());
    EXPECT_EQ(Value(1), "three") << "the held result stays on the last row";
    ASSERT_TRUE(db.MoveNext());  // no further than the row count
    ASSERT_TRUE(db.MovePrev());
    EXPECT_FALSE(Eof());
    EXPECT_EQ(Value(1), "three");

    ASSERT_TRUE(db.MoveFirst());
    ASSERT_TRUE(db.MovePrev());
    EXPECT_TRUE(Bof());
    EXPECT_EQ(Value(1), "one") << "the held result stays on the first row";
    ASSERT_TRUE(db.MovePrev());  // no further than -1
    ASSERT_TRUE(db.MoveNext());
    EXPECT_FALSE(Bof());
    EXPECT_EQ(Value(1), "one");

    ASSERT_TRUE(db.MoveLast());
    EXPECT_EQ(Value(1), "three");
    EXPECT_FALSE(Eof());
    // ResetRow puts only our cursor back: the held result is still on the last row.
    ASSERT_TRUE(db.MoveNext());
    db.ResetRow();
    EXPECT_FALSE(Eof());
    EXPECT_EQ(Value(1), "three");
}

TEST_F(SqliteDbTest, GotoTakesOneToCountAndRefusesTheRestWithoutMoving) {
    ThreeRows();
    struct Case {
        int32_t row;
        bool ok;
        const char* value;  // after the call, from the middle row
    };
    for (const Case& c : {Case{1, true, "one"}, Case{3, true, "three"}, Case{0, false, "two"},
                          Case{4, false, "two"}, Case{-1, false, "two"}}) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(db.Goto(2));
        EXPECT_EQ(db.Goto(c.row), c.ok);
        if (!c.ok) {
            EXPECT_EQ(db.LastError().code, kMisuse);
            EXPECT_THAT(db.LastError().message, EndsWith("Invalid row index"));
        }
        EXPECT_EQ(Value(1), c.value);
        EXPECT_FALSE(Eof());
        EXPECT_FALSE(Bof());
    }
}

// NULL is judged per column, also where two columns share a name; by name, the first column
// of that name decides.
TEST_F(SqliteDbTest, NullReadsAsTheTextNullTestedOnTheColumnItself) {
    Query("select null as x, 2 as x, '' as e, 'NULL' as t, null as z");
    struct Case {
        int32_t column;
        const char* value;
    };
    for (const Case& c :
         {Case{0, "NULL"}, Case{1, "2"}, Case{2, ""}, Case{3, "NULL"}, Case{4, "NULL"}}) {
        EXPECT_EQ(Value(c.column), c.value) << c.column;
    }
    EXPECT_EQ(Name(1), "x");
    EXPECT_EQ(ValueByName("x"), "NULL");
    EXPECT_EQ(ValueByName("e"), "");
    EXPECT_EQ(ValueByName("z"), "NULL");
}

TEST_F(SqliteDbTest, MisuseFailsWithTheDependencysText) {
    SqliteDb fresh;
    int32_t rows = 0;
    std::string text;
    struct Case {
        SqliteDb* on;
        std::function<bool(SqliteDb&)> call;
        const char* text;
    };
    const Case cases[] = {
        {&fresh, [](SqliteDb& d) { return d.MoveNext(); }, "Null Results pointer"},
        {&fresh, [](SqliteDb& d) { return d.MoveFirst(); }, "Null Results pointer"},
        {&fresh, [&](SqliteDb& d) { return d.GetCount(&rows); }, "Null Results pointer"},
        {&fresh, [&](SqliteDb& d) { return d.FieldValue(0, &text); }, "Null Results pointer"},
        {&fresh, [](SqliteDb& d) { return d.Goto(1); }, "Null Results pointer"},
        {&db, [&](SqliteDb& d) { return d.FieldValue(1, &text); }, "Invalid field index"},
        {&db, [&](SqliteDb& d) { return d.FieldName(-1, &text); }, "Invalid field index"},
        {&db, [&](SqliteDb& d) { return d.FieldValueByName("b", &text); }, "Invalid field name"},
    };
    Query("select 1 as a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(c.call(*c.on));
        EXPECT_EQ(c.on->LastError().code, kMisuse);
        EXPECT_THAT(c.on->LastError().message, EndsWith(c.text));
    }
    // A success clears the last failure.
    EXPECT_EQ(Value(0), "1");
    EXPECT_EQ(db.LastError().code, 0);
    EXPECT_EQ(db.LastError().message, "");

    db.SetSql("select * from nosuch");
    EXPECT_FALSE(db.Query());
    EXPECT_EQ(db.LastError().code, 1);
    EXPECT_THAT(db.LastError().message, HasSubstr("no such table: nosuch"));
    // A failed query leaves no rows: what a statement without columns leaves.
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Columns(), 0);
    EXPECT_TRUE(Eof());
    EXPECT_TRUE(Bof());
    EXPECT_EQ(Value(0), "");
}

TEST_F(SqliteDbTest, EmptySqlRunsNothing) {
    Query("select 7");
    db.SetSql("");
    EXPECT_TRUE(db.Execute());
    EXPECT_TRUE(db.Query());
    EXPECT_EQ(Value(0), "7");
}

// The same path keeps the connection (a temporary table, private to it, survives); any other
// path, even one differing only in case, closes it and puts the cursor back to 0.
TEST_F(SqliteDbTest, ReconnectKeepsTheConnectionOnlyForTheSameBytes) {
    ThreeRows();
    Run("create temp table mine(x)");
    ASSERT_TRUE(db.MoveLast() && db.MoveNext());
    ASSERT_TRUE(Eof());

    struct Case {
        std::string path;
        bool kept;
    };
    for (const Case& c :
         {Case{dir / "t.db", true}, Case{dir / "T.db", false}, Case{dir / "t.db", false}}) {
        SCOPED_TRACE(c.path);
        db.SetConnectionString(c.path);
        bool opened = false;
        ASSERT_TRUE(db.Open(&opened));
        EXPECT_TRUE(opened);
        EXPECT_EQ(db.GetConnectionString(), c.path);
        EXPECT_EQ(Eof(), c.kept) << "the cursor goes back to 0 only with a new connection";
        db.SetSql("select * from mine");
        EXPECT_EQ(db.Execute(), c.kept);
        ASSERT_TRUE(db.MoveLast() && db.MoveNext());
    }
    EXPECT_TRUE(qxtest::Exists(dir / "T.db"));

    db.SetConnectionString("");
    bool opened = true;
    EXPECT_TRUE(db.Open(&opened));
    EXPECT_FALSE(opened);
}

TEST_F(SqliteDbTest, OpenFailureIsReported) {
    SqliteDb other;
    qxtest::MakeDirs(dir / "folder");
    other.SetConnectionString(dir / "folder");
    bool opened = true;
    EXPECT_FALSE(other.Open(&opened));
    EXPECT_FALSE(opened);
    EXPECT_EQ(other.LastError().code, 14);  // SQLITE_CANTOPEN
    EXPECT_THAT(other.LastError().message, HasSubstr("unable to open database file"));
}

TEST_F(SqliteDbTest, CloseKeepsTheHeldResultReadable) {
    ThreeRows();
    ASSERT_TRUE(db.Close());
    EXPECT_EQ(Count(), 3);
    ASSERT_TRUE(db.MoveNext());
    EXPECT_EQ(Value(1), "two");
    ASSERT_TRUE(db.Goto(3));
    EXPECT_EQ(ValueByName("s"), "three");
    db.SetSql("select 1");
    EXPECT_FALSE(db.Query());
    EXPECT_EQ(db.LastError().code, kMisuse);
    EXPECT_EQ(Count(), 0) << "a failed query leaves no rows, with no connection too";
    EXPECT_EQ(Value(1), "");
}

TEST_F(SqliteDbTest, TransactionsCommitAndRollBack) {
    Run("create table t(n)");
    ASSERT_TRUE(db.BeginTrans());
    Run("insert into t values (1)");
    ASSERT_TRUE(db.RollbackTrans());
    ASSERT_TRUE(db.BeginTrans());
    Run("insert into t values (2)");
    ASSERT_TRUE(db.CommitTrans());
    Query("select group_concat(n) from t");
    EXPECT_EQ(Value(0), "2");
    EXPECT_FALSE(db.CommitTrans());
    EXPECT_THAT(db.LastError().message, HasSubstr("no transaction is active"));
}

// The host speaks its ANSI code page, SQLite UTF-8: SQL, values, names and paths cross over.
TEST_F(SqliteDbTest, TextsCrossBetweenTheCodePageAndUtf8) {
    for (UINT codePage : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(codePage);
        QxSetAnsiCodePage(codePage);
        const std::string value = qx::WideToAnsi(u"東京");  // 96 7C under 936: a "|" trail byte
        const std::string column = qx::WideToAnsi(u"名前");
        const std::string sql = "select '" + value + "' as " + column + ", hex('" + value + "')";
        Query(sql);
        EXPECT_EQ(db.GetSql(), sql);
        EXPECT_EQ(Value(0), value);
        EXPECT_EQ(Name(0), column);
        EXPECT_EQ(ValueByName(column), value);
        EXPECT_EQ(Value(1), "E69DB1E4BAAC") << "SQLite got UTF-8";

        SqliteDb other;
        other.SetConnectionString(dir.path() + "/" + qx::WideToAnsi(u"数据.db"));
        bool opened = false;
        ASSERT_TRUE(other.Open(&opened)) << other.LastError().message;
        other.SetSql("create table if not exists t(x)");
        ASSERT_TRUE(other.Execute());
        EXPECT_TRUE(qxtest::Exists(dir.path() + "/" + qx::WideToUtf8(u"数据.db")));
    }
}

std::u16string Owned(BSTR text) {
    std::u16string copy(text != nullptr ? text : u"", SysStringLen(text));
    SysFreeString(text);
    return copy;
}

// The value as a COM string is the ANSI value widened, whatever SQLite's bytes, under both code
// pages and into a string that held a shorter or a longer text before.
TEST_F(SqliteDbTest, ValueAsComStringIsTheAnsiValueWidened) {
    // Texts beyond ASCII come as bytes, so that the SQL reads the same under both code pages:
    // 東京, abc東, an emoji.
    const char* cases[] = {"select 'plain'", "select ''", "select null", "select 2.5",
                           "select cast(x'e69db1e4baac' as text)",
                           "select cast(x'616263e69db1' as text)",
                           "select cast(x'f09f9880' as text)", "select printf('%.*c', 300, 'z')",
                           // Bytes that are not UTF-8: invalid, overlong, a surrogate, beyond
                           // U+10FFFF, cut short; and a noncharacter, which is UTF-8.
                           "select cast(x'ff41' as text)", "select cast(x'c080' as text)",
                           "select cast(x'eda080' as text)", "select cast(x'f4908080' as text)",
                           "select cast(x'e69d' as text)", "select cast(x'efbfbf' as text)"};
    for (UINT codePage : {CP_936, CP_UTF8}) {
        QxSetAnsiCodePage(codePage);
        for (const char* sql : cases) {
            SCOPED_TRACE(std::to_string(codePage) + ": " + sql);
            Query(sql);
            const std::u16string expected = qx::AnsiToWide(Value(0));
            for (const char16_t* before : {static_cast<const char16_t*>(nullptr), u"",
                                           u"a text longer than any of the values here"}) {
                BSTR text = before != nullptr ? SysAllocString(before) : nullptr;
                ASSERT_TRUE(db.FieldValueText(0, &text)) << db.LastError().message;
                EXPECT_EQ(Owned(text), expected);
            }
        }
    }
    // What the conversions come to: GBK lacks the emoji; bytes that are not UTF-8 read empty.
    QxSetAnsiCodePage(CP_936);
    Query("select cast(x'f09f9880' as text), cast(x'ff41' as text)");
    BSTR text = nullptr;
    ASSERT_TRUE(db.FieldValueText(0, &text));
    EXPECT_EQ(Owned(text), u"?");
    text = nullptr;
    ASSERT_TRUE(db.FieldValueText(1, &text));
    EXPECT_EQ(Owned(text), u"");
    QxSetAnsiCodePage(CP_UTF8);
    text = nullptr;
    ASSERT_TRUE(db.FieldValueText(0, &text));
    EXPECT_EQ(Owned(text), u"😀");
}

// A row's values go in column order and stop at the first failure, the rest left as they were.
TEST_F(SqliteDbTest, RowValuesFillInOrderAndStopAtTheFirstFailure) {
    Query("select 'a', null, 3");
    BSTR texts[4] = {nullptr, nullptr, nullptr, nullptr};
    BSTR* slots[4] = {&texts[0], &texts[1], &texts[2], &texts[3]};
    int32_t filled = -1;
    EXPECT_FALSE(db.FieldValueTexts(slots, 4, &filled));
    EXPECT_EQ(filled, 3);
    EXPECT_THAT(db.LastError().message, EndsWith("Invalid field index"));
    EXPECT_EQ(Owned(std::exchange(texts[0], nullptr)), u"a");
    EXPECT_EQ(Owned(std::exchange(texts[1], nullptr)), u"NULL");
    EXPECT_EQ(Owned(std::exchange(texts[2], nullptr)), u"3");
    EXPECT_EQ(texts[3], nullptr);
    EXPECT_TRUE(db.FieldValueTexts(slots, 2, &filled));
    EXPECT_EQ(filled, 2);
    EXPECT_EQ(Owned(texts[0]), u"a");
    EXPECT_EQ(Owned(texts[1]), u"NULL");
}

TEST_F(SqliteDbTest, DrivePathsMapBelowTheDriveRoot) {
    qxtest::ScopedEnv drives("QX_DRIVE_ROOT", (dir / "drives").c_str());
    qxtest::MakeDirs(dir / "drives/c/data");
    SqliteDb other;
    other.SetConnectionString("C:\\data\\new.db");
    bool opened = false;
    ASSERT_TRUE(other.Open(&opened)) << other.LastError().message;
    other.SetSql("create table t(x)");
    ASSERT_TRUE(other.Execute());
    EXPECT_TRUE(qxtest::Exists(dir / "drives/c/data/new.db"));
}

// --- The session mutex "SqliteMutex" ---

bool WaitForByte(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    return poll(&p, 1, timeoutMs) == 1 && read(fd, &c, 1) == 1;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether another process can take the mutex at once.
int OtherProcessTakesTheMutex() {
    const pid_t pid = fork();
    if (pid == 0) {
        HANDLE h = CreateMutexA(nullptr, FALSE, "SqliteMutex");
        if (h == nullptr) _exit(2);
        if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) _exit(1);
        _exit(ReleaseMutex(h) ? 0 : 3);
    }
    return ExitCodeOf(pid);
}

TEST_F(SqliteDbTest, FailingStatementLeavesTheMutexFree) {
    db.SetSql("insert into nosuch values (1)");
    ASSERT_FALSE(db.Execute());
    EXPECT_THAT(db.LastError().message, HasSubstr("no such table"));
    EXPECT_EQ(OtherProcessTakesTheMutex(), 0);
    db.SetSql("select * from nosuch");
    ASSERT_FALSE(db.Query());
    EXPECT_EQ(OtherProcessTakesTheMutex(), 0);
}

// A statement waits while another process of the session holds the mutex, whatever file.
TEST_F(SqliteDbTest, StatementsWaitForTheSessionMutex) {
    for (bool query : {false, true}) {
        SCOPED_TRACE(query ? "Query" : "Execute");
        int up[2], down[2];
        ASSERT_EQ(pipe(up), 0);
        ASSERT_EQ(pipe(down), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            HANDLE h = CreateMutexA(nullptr, FALSE, "SqliteMutex");
            if (h == nullptr || WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0) _exit(1);
            char c = 'h';
            if (write(up[1], &c, 1) != 1 || read(down[0], &c, 1) != 1) _exit(2);
            ReleaseMutex(h);
            _exit(0);
        }
        ASSERT_TRUE(WaitForByte(up[0], 10000));
        std::atomic<bool> done{false};
        bool ok = false;
        db.SetSql("select 1");
        std::thread statement([&] {
            ok = query ? db.Query() : db.Execute();
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(done) << "ran while another process held the mutex";
        char c = 'r';
        EXPECT_EQ(write(down[1], &c, 1), 1);
        statement.join();
        EXPECT_TRUE(ok) << db.LastError().message;
        EXPECT_EQ(ExitCodeOf(pid), 0);
        for (int fd : {up[0], up[1], down[0], down[1]})
            close(fd);
    }
}

}  // namespace
