// Type 2 statements and transactions through the object against the stand-in library:
// Execute's errors and rows, the query it closes, transactions seen from another connection,
// and a server that went away.
#include <filesystem>
#include <string>
#include <vector>

#include "backends/sybase/sybase_listed_client.h"
#include "tests/sybase/sybase_object_fixture.h"

namespace {

using qxtest::Numbers;
using qxtest::Put;

const char16_t kExecFailed[] = u"SQL执行失败！详情请参考系统日志。";

class SybaseStatements : public qxtest::SybaseObjectTest {
  protected:
    void SetUp() override {
        Start(
            "create table t(id int primary key); insert into t values(1); "
            "insert into t values(2); create table e(id int);");
    }
    HRESULT Execute(const std::u16string& sql, qx::Bstr* error = nullptr) {
        qx::Bstr ignored;
        return db->Execute(qx::Bstr(sql).get(), error ? error->Out() : ignored.Out());
    }
    std::vector<std::string> Rows(const std::string& sql) {
        return servers.Column("TEST", "sales", sql);
    }
};

TEST_F(SybaseStatements, ExecuteRunsEveryStatementOfABatch) {
    ASSERT_EQ(Execute(u"insert into e values(1); insert into e values(2)"), S_OK);
    EXPECT_EQ(Rows("select id from e"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(SybaseStatements, ARejectedStatementFailsWithTheServersMessageInGetError) {
    struct Case {
        const char16_t* sql;
        LONG number;
        const char16_t* text;
    };
    const Case cases[] = {
        {u"insert into nowhere values(1)", 208, u"no such table: nowhere"},
        {u"insert into t values(1)", 2601, u"UNIQUE constraint failed"},
        {u"insert into e values(7); insert into t values(2); insert into e values(8)", 2601,
         u"UNIQUE constraint failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qx::WideToUtf8(c.sql));
        qx::Bstr error;
        EXPECT_EQ(Execute(c.sql, &error), E_FAIL);
        EXPECT_EQ(error.view(), kExecFailed);
        const qxtest::ErrorState last = qxtest::ErrorOf(db.get());
        EXPECT_EQ(last.code, c.number);
        EXPECT_NE(last.text.find(c.text), std::u16string::npos);
    }
    // The batch stopped at its failed statement.
    EXPECT_EQ(Rows("select id from e"), std::vector<std::string>{"7"});
    // The connection stays good.
    EXPECT_EQ(Execute(u"insert into e values(9)"), S_OK);
}

// Rows of a statement are not read and do not make it fail; the command waits for the next
// close, and the next request works.
TEST_F(SybaseStatements, AStatementThatReturnsRowsSucceedsWithoutReadingThem) {
    EXPECT_EQ(Execute(u"select id from t"), S_OK);
    EXPECT_EQ(Execute(u"insert into e values(3)"), S_OK);
    EXPECT_EQ(Rows("select id from e"), std::vector<std::string>{"3"});
    EXPECT_EQ(Execute(u"select id from t"), S_OK);
    ASSERT_EQ(Open(u"select id from t"), S_OK);
    EXPECT_EQ(Walk(), Numbers(1, 2));
}

// A procedure run as a statement ends with its return status, a result that is not read
// either: the statement succeeds.
TEST_F(SybaseStatements, AProcedureRunAsAStatementSucceedsWithoutReadingItsStatus) {
    ASSERT_EQ(Execute(u"create table procs(name text primary key, sql text);"
                      u"insert into procs values('p_add', 'insert into e values(5)')"),
              S_OK);
    qx::Bstr error;
    EXPECT_EQ(Execute(u"exec p_add", &error), S_OK);
    EXPECT_TRUE(error.view().empty());
    EXPECT_EQ(Rows("select id from e"), std::vector<std::string>{"5"});
    EXPECT_EQ(Execute(u"insert into e values(6)"), S_OK);
    EXPECT_EQ(Rows("select id from e"), (std::vector<std::string>{"5", "6"}));
}

TEST_F(SybaseStatements, ExecuteClosesTheOpenQueryFirst) {
    ASSERT_EQ(Open(u"select id from t"), S_OK);
    ASSERT_EQ(Execute(u"insert into e values(4)"), S_OK);
    LONG fields = -1;
    db->get_FieldCount(&fields);
    EXPECT_EQ(fields, 0);
    EXPECT_TRUE(AtEnd());
    EXPECT_EQ(Rows("select id from e"), std::vector<std::string>{"4"});
}

TEST_F(SybaseStatements, TransactionsShowToOtherConnectionsOnlyWhenCommitted) {
    ASSERT_EQ(db->BeginTrans(), S_OK);
    ASSERT_EQ(Execute(u"insert into e values(1)"), S_OK);
    EXPECT_EQ(Rows("select count(*) from e"), std::vector<std::string>{"0"});
    ASSERT_EQ(db->RollbackTrans(), S_OK);
    EXPECT_EQ(Rows("select count(*) from e"), std::vector<std::string>{"0"});

    ASSERT_EQ(db->BeginTrans(), S_OK);
    ASSERT_EQ(Execute(u"insert into e values(2)"), S_OK);
    // Another object reads through a connection of its own.
    qx::ComPtr<IQXDb> other = MakeObject();
    Put(other.get(), &IQXDb::put_Sql, u"select count(*) from e");
    ASSERT_EQ(other->Open(), S_OK);
    other->GetValues();
    VARIANT index{};
    index.vt = VT_I4;
    VARIANT value{};
    other->get_FieldValue(index, &value);
    EXPECT_EQ(std::u16string(value.bstrVal), u"0");
    VariantClear(&value);
    other->Close();
    ASSERT_EQ(db->CommitTrans(), S_OK);
    EXPECT_EQ(Rows("select id from e"), std::vector<std::string>{"2"});
}

// A transaction closes the open query first, so that its command is not lost.
TEST_F(SybaseStatements, ATransactionClosesTheOpenQuery) {
    ASSERT_EQ(Open(u"select id from t", 1), S_OK);
    ASSERT_EQ(db->BeginTrans(), S_OK);
    EXPECT_TRUE(AtEnd());
    ASSERT_EQ(db->CommitTrans(), S_OK);
    ASSERT_EQ(Open(u"select id from t", 1), S_OK);
    EXPECT_EQ(Walk(), Numbers(1, 2));
}

TEST_F(SybaseStatements, ACommitOrRollbackWithNoTransactionFailsWithTheServersMessage) {
    EXPECT_EQ(db->CommitTrans(), E_FAIL);
    EXPECT_EQ(qxtest::ErrorOf(db.get()).code, 3902);
    EXPECT_EQ(db->RollbackTrans(), E_FAIL);
    EXPECT_EQ(qxtest::ErrorOf(db.get()).code, 3903);
    EXPECT_EQ(qxtest::LinesHolding(Log(), u"throw process in Execute_Inter_Sybase"), 2u);
    EXPECT_EQ(qxtest::LinesHolding(Log(), u"Test Connection Of Sybase...select 1...valid!"), 2u);
    EXPECT_EQ(Execute(u"insert into e values(1)"), S_OK);
}

// A server that went away fails the test of the connection: every connection of the list goes
// (one that another object holds stays valid until that object lets it go), and the next
// request after the server is back connects anew.
TEST_F(SybaseStatements, AServerThatWentAwayClearsTheConnectionsAndTheNextRequestReconnects) {
    ASSERT_EQ(Execute(u"insert into e values(1)"), S_OK);
    qx::ComPtr<IQXDb> other = MakeObject();
    Put(other.get(), &IQXDb::put_Sql, u"select id from t");
    ASSERT_EQ(other->Open(), S_OK);

    const std::string folder = servers.Folder("TEST");
    const std::string away = folder + ".away";
    std::filesystem::rename(folder, away);
    qx::Bstr error;
    EXPECT_EQ(Execute(u"insert into e values(2)", &error), E_FAIL);
    EXPECT_EQ(error.view(), u"数据库连接失败！请再次查询，或者请找管理员。");
    EXPECT_EQ(qxtest::LinesHolding(Log(), u"Open_Inter_Sybase失败，清除所有连接！"), 1u);
    EXPECT_TRUE(GlobalConnList_IsEmpty());
    std::filesystem::rename(away, folder);

    // Only this object's own connection was closed: the other object holds its entry, which
    // is dead and out of the list but keeps its connection for a call that may be under way.
    auto closings = [&] { return qxtest::LinesHolding(Log(), u"将释放一个SYBASE连接"); };
    EXPECT_EQ(closings(), 1u);
    const GlobalConnRef held = qxtest::Impl(other).ListEntry();
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->Dead());
    EXPECT_NE(SybaseConnectionOf(*held), nullptr);

    // Its next call finds the entry dead and gives it back, which closes it, once: it reads to
    // no rows and closes cleanly, then connects anew.
    EXPECT_EQ(other->MoveNext(), S_OK);
    EXPECT_EQ(SybaseConnectionOf(*held), nullptr);
    EXPECT_EQ(held->Counters().current, 0);
    EXPECT_EQ(closings(), 2u);
    EXPECT_EQ(other->Close(), S_OK);
    EXPECT_EQ(closings(), 2u);
    ASSERT_EQ(other->Open(), S_OK);
    VARIANT_BOOL eof = VARIANT_TRUE;
    other->IsEOF(&eof);
    EXPECT_EQ(eof, VARIANT_FALSE);
    other->Close();  // its rows would hold the stand-in's database file against writers
    EXPECT_EQ(Execute(u"insert into e values(3)"), S_OK);
    EXPECT_EQ(Rows("select id from e"), (std::vector<std::string>{"1", "3"}));
}

}  // namespace
