// Type 5 through the object against a real MariaDB server: connect and its failures, the
// reuse of a connection, statements and queries, multi-result procedures, errors, character
// sets under both code pages, and a server that goes away between two statements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "tests/mysql/mysql_support.h"

namespace {

using qxmysql::Count;
using qxmysql::Eof;
using qxmysql::Exec;
using qxmysql::MySqlDb;
using qxmysql::Open;
using qxmysql::Row;
using qxmysql::Rows;
using qxmysql::ServerText;
using qxtest::ErrorOf;
using Strings = std::vector<std::u16string>;

std::u16string StartOf(const std::u16string& text, size_t n) {
    return text.substr(0, n);
}

class MySqlRoad : public ::testing::Test {
  protected:
    void TearDown() override { QxSetAnsiCodePage(0); }
    // A Type 5 object on the scratch database, as root.
    qx::ComPtr<IQXDb> Db(std::u16string_view charset = u"") {
        return MySqlDb(ServerText(port), scratch.name, u"root", u"", charset);
    }
    std::u16string Single(IQXDb* db, std::u16string_view sql) {
        EXPECT_EQ(Open(db, sql), S_OK) << qx::WideToUtf8(ErrorOf(db).text);
        const Strings row = Row(db);
        return row.empty() ? u"<no column>" : row[0];
    }

    qxtest::AttachedComponent component;
    int port = qxmysql::SharedPort();
    qxmysql::ScratchDatabase scratch{port};
};

TEST_F(MySqlRoad, ConnectFailuresGiveTheLibrarysNumberAndOurText) {
    scratch.Admin(u"create user if not exists 'qxpw'@'127.0.0.1' identified by 'right'");
    scratch.Admin(u"grant all on " + scratch.name + u".* to 'qxpw'@'127.0.0.1'");
    const std::u16string empty = u"数据库连接失败:服务器、用户、数据库不能为空！";
    struct Case {
        std::u16string server, user, password, database;
        LONG code;
        std::u16string textStart;
    };
    const std::u16string server = ServerText(port);
    for (const Case& c : {
             Case{u"", u"root", u"", scratch.name, 0, empty},
             Case{server, u"", u"", scratch.name, 0, empty},
             Case{server, u"root", u"", u"", 0, empty},
             Case{server, u"qxpw", u"wrong", scratch.name, 1045,
                  u"(1045)MySQL连接失败：Access denied"},
             Case{server, u"root", u"", u"qx_no_such_db", 1049,
                  u"(1049)MySQL连接失败：Unknown database"},
             // A port where nothing listens.
             Case{u"127.0.0.1:1", u"root", u"", scratch.name, 2002,
                  u"(2002)MySQL连接失败：Can't connect"},
             Case{server, u"qxpw", u"right", scratch.name, 0, u""},
         }) {
        SCOPED_TRACE(qx::WideToUtf8(c.server + u" " + c.user + u" " + c.database));
        qx::ComPtr<IQXDb> db = MySqlDb(c.server, c.database, c.user, c.password);
        EXPECT_EQ(db->Connect(), c.code == 0 && c.textStart.empty() ? S_OK : E_FAIL);
        const qxtest::ErrorState error = ErrorOf(db.get());
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(StartOf(error.text, c.textStart.size()), c.textStart)
            << qx::WideToUtf8(error.text);
        if (c.textStart.empty()) {
            EXPECT_EQ(error.text, u"");
        }
    }
    // The failed login's password never shows in the text.
    qx::ComPtr<IQXDb> db = MySqlDb(server, scratch.name, u"qxpw", u"S3cretPw");
    EXPECT_EQ(db->Connect(), E_FAIL);
    EXPECT_EQ(ErrorOf(db.get()).text.find(u"S3cretPw"), std::u16string::npos);
}

// "h:p", "h,p" and "h: p" reach the server at that port.
TEST_F(MySqlRoad, ServerTextsWithAPortReachThatPort) {
    const std::u16string digits = qx::Utf8ToWide(std::to_string(port));
    for (const std::u16string& server :
         {u"127.0.0.1:" + digits, u"127.0.0.1," + digits, u"127.0.0.1: " + digits}) {
        SCOPED_TRACE(qx::WideToUtf8(server));
        qx::ComPtr<IQXDb> db = MySqlDb(server, scratch.name);
        EXPECT_EQ(db->Connect(), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
        EXPECT_EQ(Single(db.get(), u"select @@port"), digits);
    }
}

// A connected object keeps its connection for the same server, user and database, whatever
// the password; it never keeps it for another database, even when another object of the
// process connected to that one last.
TEST_F(MySqlRoad, ReuseFollowsThisObjectsOwnLastConnection) {
    qxmysql::ScratchDatabase other{port};
    qx::ComPtr<IQXDb> a = Db();
    qx::ComPtr<IQXDb> b = MySqlDb(ServerText(port), other.name);
    ASSERT_EQ(a->Connect(), S_OK);
    const std::u16string first = Single(a.get(), u"select connection_id()");

    qxtest::Put(a.get(), &IQXDb::put_Password, u"not the password");
    EXPECT_EQ(a->Connect(), S_OK);
    EXPECT_EQ(Single(a.get(), u"select connection_id()"), first);

    ASSERT_EQ(b->Connect(), S_OK);  // the process's last connect is now b's, to `other`
    qxtest::Put(a.get(), &IQXDb::put_Password, u"");
    qxtest::Put(a.get(), &IQXDb::put_Database, other.name);
    EXPECT_EQ(a->Connect(), S_OK);
    EXPECT_EQ(Single(a.get(), u"select database()"), other.name);
    EXPECT_NE(Single(a.get(), u"select connection_id()"), first);

    qxtest::Put(a.get(), &IQXDb::put_Database, scratch.name);
    EXPECT_EQ(a->Connect(), S_OK);
    EXPECT_EQ(Single(a.get(), u"select database()"), scratch.name);
    EXPECT_EQ(Single(b.get(), u"select database()"), other.name);

    // Disconnect drops the connection; the next open makes a new one by itself.
    const std::u16string before = Single(a.get(), u"select connection_id()");
    EXPECT_EQ(a->Disconnect(), S_OK);
    EXPECT_NE(Single(a.get(), u"select connection_id()"), before);
}

TEST_F(MySqlRoad, StatementsReportChangedRowsAndQueriesTheirRows) {
    qx::ComPtr<IQXDb> db = Db();
    std::u16string error;
    ASSERT_EQ(Exec(db.get(), u"create table t(id int, name varchar(20), note text)", &error), S_OK)
        << qx::WideToUtf8(error);
    EXPECT_EQ(error, u"");
    ASSERT_EQ(Exec(db.get(), u"insert into t values (1,'one',null),(2,'two',''),(3,'three','x')"),
              S_OK);
    EXPECT_EQ(Count(db.get()), 3);  // the statement's changed rows

    ASSERT_EQ(Open(db.get(), u"update t set note = 'y' where id >= 2"), S_OK);
    EXPECT_EQ(Count(db.get()), 2);
    EXPECT_EQ(qxmysql::Columns(db.get()), 0);
    EXPECT_FALSE(Eof(db.get()));  // the first answer after an open
    EXPECT_TRUE(Eof(db.get()));

    ASSERT_EQ(Open(db.get(), u"select id, name, note from t order by id"), S_OK);
    EXPECT_EQ(Count(db.get()), 3);
    EXPECT_EQ(Rows(db.get()),
              (std::vector<Strings>{
                  {u"1", u"one", u"<null>"}, {u"2", u"two", u"y"}, {u"3", u"three", u"y"}}));
    EXPECT_TRUE(Eof(db.get()));
    EXPECT_EQ(db->Close(), S_OK);
}

// NULL, numbers with their flag and scale, dates and long texts in the field records.
TEST_F(MySqlRoad, FieldRecordsCarryValuesNullsAndColumnDescriptions) {
    qx::ComPtr<IQXDb> db = Db();
    ASSERT_EQ(Exec(db.get(),
                   u"create table v(i int, s varchar(10), d decimal(10,2), "
                   u"dt datetime, b bigint, f double, lt longtext, y year)"),
              S_OK);
    const std::u16string longText(100000, u'x');
    ASSERT_EQ(Exec(db.get(),
                   u"insert into v values (-5, 'ab', 12.5, '2024-02-29 13:14:15', "
                   u"9007199254740993, 0.25, repeat('x', 100000), 2024), "
                   u"(null, null, null, null, null, null, null, null)"),
              S_OK);
    ASSERT_EQ(Open(db.get(), u"select * from v order by i desc"), S_OK);
    EXPECT_FALSE(Eof(db.get()));
    EXPECT_EQ(Row(db.get()), (Strings{u"-5", u"ab", u"12.50", u"2024-02-29 13:14:15",
                                      u"9007199254740993", u"0.25", longText, u"2024"}));

    qx::ComPtr<IQXDbInternal> internal;
    ASSERT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
              S_OK);
    LONG count = 0;
    QXField* fields = nullptr;
    ASSERT_EQ(internal->GetFields(&count, &fields), S_OK);
    ASSERT_EQ(count, 8);
    struct Column {
        std::u16string name;
        int32_t numeric, scale;
    };
    const std::vector<Column> expected = {{u"i", 1, 0}, {u"s", 0, 0},  {u"d", 1, 2},  {u"dt", 0, 0},
                                          {u"b", 1, 0}, {u"f", 1, 31}, {u"lt", 0, 0}, {u"y", 1, 0}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(qx::WideToUtf8(expected[i].name));
        EXPECT_EQ(std::u16string(fields[i].name), expected[i].name);
        EXPECT_EQ(fields[i].numeric, expected[i].numeric);
        EXPECT_EQ(fields[i].scale, expected[i].scale);
    }
    EXPECT_EQ(fields[2].length, 12);  // decimal(10,2): its display width

    EXPECT_EQ(db->MoveNext(), S_OK);
    EXPECT_EQ(Row(db.get()), Strings(8, u"<null>"));
    qx::Variant byName;
    EXPECT_EQ(db->get_FieldValue(qx::Variant::String(u"V.S").get(), byName.Out()), S_OK);
    EXPECT_EQ(qxmysql::Text(byName), u"<null>");  // reads as empty text
    EXPECT_EQ(db->MoveNext(), S_OK);
    EXPECT_TRUE(Eof(db.get()));
}

// A procedure's two result sets: MoveNext past the first set's last row makes the second set
// current, with its own columns; past that comes the call's own status, with no columns.
TEST_F(MySqlRoad, ProcedureResultSetsAreWalkedWithMoveNext) {
    qx::ComPtr<IQXDb> db = Db();
    ASSERT_EQ(Exec(db.get(),
                   u"create procedure two() begin "
                   u"select 1 as a, 'x' as b union all select 2, 'y'; "
                   u"select 3.25 as c, cast('2024-01-02' as date) as d, 10 as e, "
                   u"20 as f; end"),
              S_OK);
    ASSERT_EQ(Open(db.get(), u"call two()"), S_OK);
    EXPECT_EQ(Count(db.get()), 2);
    EXPECT_EQ(qxmysql::Columns(db.get()), 2);
    EXPECT_EQ(Row(db.get()), (Strings{u"1", u"x"}));
    EXPECT_EQ(db->MoveNext(), S_OK);
    EXPECT_EQ(Row(db.get()), (Strings{u"2", u"y"}));
    EXPECT_EQ(db->MoveNext(), S_OK);  // into the second set
    EXPECT_FALSE(Eof(db.get()));
    EXPECT_EQ(Count(db.get()), 1);
    EXPECT_EQ(qxmysql::Columns(db.get()), 4);
    EXPECT_EQ(Row(db.get()), (Strings{u"3.25", u"2024-01-02", u"10", u"20"}));
    qx::Variant name;
    ASSERT_EQ(db->get_FieldName(qx::Variant::Int(3).get(), name.Out()), S_OK);
    EXPECT_EQ(qxmysql::Text(name), u"f");
    EXPECT_EQ(db->MoveNext(), S_OK);  // the call's status: no columns, no row
    EXPECT_TRUE(Eof(db.get()));
    EXPECT_EQ(qxmysql::Columns(db.get()), 0);
    EXPECT_EQ(Row(db.get()), Strings{});
    EXPECT_EQ(db->MoveNext(), S_OK);
    EXPECT_TRUE(Eof(db.get()));
}

// A procedure run by Execute, or opened and closed before its last set, leaves results on the
// connection; the next statement must not fail out of sync.
TEST_F(MySqlRoad, StatementsAfterAnUnfinishedProcedureStillRun) {
    qx::ComPtr<IQXDb> db = Db();
    ASSERT_EQ(Exec(db.get(), u"create procedure pair() begin select 1 as a; select 2 as b; end"),
              S_OK);
    ASSERT_EQ(Exec(db.get(), u"call pair()"), S_OK);
    ASSERT_EQ(Open(db.get(), u"select 7 as seven"), S_OK);
    EXPECT_EQ(Row(db.get()), (Strings{u"7"}));
    ASSERT_EQ(Open(db.get(), u"call pair()"), S_OK);
    EXPECT_EQ(Row(db.get()), (Strings{u"1"}));
    EXPECT_EQ(db->Close(), S_OK);
    ASSERT_EQ(Exec(db.get(), u"drop procedure pair"), S_OK);
}

// A failure is reported with the server's number and text wherever the statement meets it:
// at once, or in a later result set of a procedure, which Execute and the walk of an open
// reach after the rows before it.
TEST_F(MySqlRoad, FailedStatementsGiveTheServersNumberAndText) {
    qx::ComPtr<IQXDb> db = Db();
    ASSERT_EQ(Exec(db.get(),
                   u"create procedure later_fails() begin select 1 as a union all select 2; "
                   u"select * from nosuch; end"),
              S_OK);
    ASSERT_EQ(Exec(db.get(),
                   u"create procedure empty_then_fails() begin select 1 as a from dual where "
                   u"false; select * from nosuch; end"),
              S_OK);
    const std::u16string noSuchTable =
        u"(1146)SQL执行失败：Table '" + scratch.name + u".nosuch' doesn't exist";
    struct Case {
        std::u16string sql;
        LONG code;
        std::u16string text;
        std::vector<Strings> rowsBefore;  // what the walk reads before it meets the failure
    };
    for (const Case& c : {
             Case{u"select * from nosuch", 1146, noSuchTable, {}},
             Case{u"selec 1", 1064, u"(1064)SQL执行失败：You have an error in your SQL syntax", {}},
             Case{u"call later_fails()", 1146, noSuchTable, {{u"1"}, {u"2"}}},
             // An empty first set walks on at once: the open meets the failure itself.
             Case{u"call empty_then_fails()", 1146, noSuchTable, {}},
         }) {
        SCOPED_TRACE(qx::WideToUtf8(c.sql));
        std::u16string argument;
        EXPECT_EQ(Exec(db.get(), c.sql, &argument), E_FAIL);
        const qxtest::ErrorState error = ErrorOf(db.get());
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(StartOf(error.text, c.text.size()), c.text) << qx::WideToUtf8(error.text);
        EXPECT_EQ(argument, error.text);

        qx::ComPtr<IQXDbInternal> internal;
        db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()));
        qxtest::Put(db.get(), &IQXDb::put_Sql, c.sql);
        qx::Bstr openText;
        if (c.rowsBefore.empty()) {
            EXPECT_EQ(internal->OpenInternal(openText.Out()), E_FAIL);
            EXPECT_EQ(std::u16string(openText.view()), error.text);
        } else {
            ASSERT_EQ(internal->OpenInternal(openText.Out()), S_OK);
            for (size_t i = 0; i < c.rowsBefore.size(); ++i) {
                EXPECT_FALSE(Eof(db.get()));
                EXPECT_EQ(Row(db.get()), c.rowsBefore[i]);
                EXPECT_EQ(db->MoveNext(), i + 1 < c.rowsBefore.size() ? S_OK : E_FAIL);
            }
            EXPECT_TRUE(Eof(db.get()));
            EXPECT_EQ(Row(db.get()), Strings{});
        }
        EXPECT_EQ(ErrorOf(db.get()).code, c.code);
        EXPECT_EQ(ErrorOf(db.get()).text, error.text);
    }
    // A good statement afterwards runs and clears the error.
    EXPECT_EQ(Exec(db.get(), u"do 1"), S_OK);
    EXPECT_EQ(ErrorOf(db.get()).code, 0);
    EXPECT_EQ(ErrorOf(db.get()).text, u"");
}

// An empty Charset follows the ANSI code page; an explicit one wins. Chinese text makes the
// round trip under both, a character beyond the BMP too under UTF-8; the stored bytes are
// checked as hexadecimal, which no character set changes, both ways.
TEST_F(MySqlRoad, CharacterSetFollowsTheCodePageAndTextRoundTrips) {
    struct Case {
        UINT codePage;
        std::u16string charset, expected, text, utf8Hex;
    };
    for (const Case& c : {
             Case{CP_936, u"", u"gbk", u"中文，東擺", u"E4B8ADE69687EFBC8CE69DB1E693BA"},
             Case{CP_UTF8, u"", u"utf8mb4", u"中文，東擺 \U00020000\U0001F600",
                  u"E4B8ADE69687EFBC8CE69DB1E693BA20F0A08080F09F9880"},
             Case{CP_936, u"utf8mb4", u"utf8mb4", u"", u""},
             Case{CP_UTF8, u"latin1", u"latin1", u"", u""},
         }) {
        SCOPED_TRACE(c.codePage);
        SCOPED_TRACE(qx::WideToUtf8(c.charset));
        QxSetAnsiCodePage(c.codePage);
        qx::ComPtr<IQXDb> db = Db(c.charset);
        EXPECT_EQ(Single(db.get(), u"select @@character_set_client"), c.expected);
        if (c.text.empty()) continue;
        ASSERT_EQ(Exec(db.get(),
                       u"create table if not exists zh(t varchar(40)) character set "
                       u"utf8mb4"),
                  S_OK);
        ASSERT_EQ(Exec(db.get(), u"delete from zh"), S_OK);
        ASSERT_EQ(Exec(db.get(), u"insert into zh values ('" + c.text + u"')"), S_OK);
        EXPECT_EQ(Single(db.get(), u"select hex(t) from zh"), c.utf8Hex);
        EXPECT_EQ(Single(db.get(), u"select t from zh"), c.text);
        EXPECT_EQ(Single(db.get(), u"select t as 名 from zh where t = '" + c.text + u"'"), c.text);
        qx::Variant name;
        ASSERT_EQ(db->get_FieldName(qx::Variant::Int(0).get(), name.Out()), S_OK);
        EXPECT_EQ(qxmysql::Text(name), u"名");
        ASSERT_EQ(Exec(db.get(), u"delete from zh"), S_OK);
        ASSERT_EQ(Exec(db.get(), u"insert into zh values (convert(unhex('" + c.utf8Hex +
                                     u"') using utf8mb4))"),
                  S_OK);
        EXPECT_EQ(Single(db.get(), u"select t from zh"), c.text);
    }
}

// Two objects on one library: letting go of one leaves the other working, and a client made
// after both are gone starts the library again.
TEST_F(MySqlRoad, ClientsOutliveEachOther) {
    qx::ComPtr<IQXDb> a = Db();
    qx::ComPtr<IQXDb> b = Db();
    ASSERT_EQ(a->Connect(), S_OK);
    ASSERT_EQ(b->Connect(), S_OK);
    a = qx::ComPtr<IQXDb>();
    EXPECT_EQ(Single(b.get(), u"select 41 + 1"), u"42");
    qx::ComPtr<IQXDb> c = Db();
    EXPECT_EQ(Single(c.get(), u"select 43"), u"43");
    b = qx::ComPtr<IQXDb>();
    c = qx::ComPtr<IQXDb>();
    qx::ComPtr<IQXDb> d = Db();
    EXPECT_EQ(Single(d.get(), u"select 44"), u"44");
}

// The server goes away between two statements: a clear error, no crash; once it is back, a
// Connect and the next statements work.
TEST(MySqlServerLoss, StatementAfterTheServerStoppedFailsCleanlyAndRecovers) {
    qxtest::AttachedComponent component;
    qxmysql::PrivateServer server;
    ASSERT_NE(server.port, 0);
    qx::ComPtr<IQXDb> db = MySqlDb(ServerText(server.port), u"mysql");
    ASSERT_EQ(Open(db.get(), u"select 1 union all select 2"), S_OK);
    EXPECT_EQ(Row(db.get()), Strings{u"1"});
    ASSERT_TRUE(server.Stop());

    std::u16string argument;
    EXPECT_EQ(Exec(db.get(), u"select 3", &argument), E_FAIL);
    const qxtest::ErrorState error = ErrorOf(db.get());
    EXPECT_EQ(error.code, 0);
    EXPECT_TRUE(error.text == u"MySQL服务器不可用。" ||
                error.text == u"在查询过程中，与服务器的连接丢失。")
        << qx::WideToUtf8(error.text);
    EXPECT_EQ(argument, error.text);
    EXPECT_EQ(Open(db.get(), u"select 4"), E_FAIL);  // no server yet
    EXPECT_NE(ErrorOf(db.get()).code, 0);

    ASSERT_TRUE(server.Start());
    EXPECT_EQ(db->Connect(), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
    ASSERT_EQ(Open(db.get(), u"select 5"), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
    EXPECT_EQ(Row(db.get()), Strings{u"5"});
}

}  // namespace
