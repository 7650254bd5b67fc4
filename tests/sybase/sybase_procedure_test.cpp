// Procedure calls of Type 2: the split of an "exec" parameter list, and calls through the
// object against the stand-in library, with parameters of each kind, run once per open.
#include <filesystem>
#include <string>
#include <vector>

#include "backends/sybase/sybase_rpc_parameters.h"
#include "tests/sybase/sybase_object_fixture.h"

namespace {

using qxtest::Put;
using Kind = SybaseRpcParameter::Kind;

struct Split {
    bool ok;
    std::vector<std::pair<Kind, std::string>> parameters;
    bool operator==(const Split&) const = default;
};

Split SplitOf(const std::string& list) {
    std::vector<SybaseRpcParameter> parameters;
    std::string tooLong;
    Split split{SplitRpcParameters(list, &parameters, &tooLong), {}};
    for (const SybaseRpcParameter& parameter : parameters)
        split.parameters.emplace_back(parameter.kind, parameter.value);
    return split;
}

TEST(SybaseRpcParameters, AListSplitsAtCommasOutsideQuotesIntoValuesOfTheirKinds) {
    struct Case {
        std::string list;
        Split expected;
    };
    const Case cases[] = {
        {"'a,b', 12, 3.5, #2024-01-02#",
         {true,
          {{Kind::Text, "a,b"},
           {Kind::Integer, "12"},
           {Kind::Money, "3.5"},
           {Kind::Date, "2024-01-02"}}}},
        {"1,,2,", {true, {{Kind::Integer, "1"}, {Kind::Integer, "2"}}}},
        {"'it''s', 'x'", {true, {{Kind::Text, "it's"}, {Kind::Text, "x"}}}},
        {"''", {true, {{Kind::Text, ""}}}},
        {"12 , 'b' ", {true, {{Kind::Integer, "12"}, {Kind::Text, "b"}}}},
        {"'open", {true, {{Kind::Text, "open"}}}},
        {"   ", {true, {}}},
        {"'" + std::string(197, 'x') + "'", {true, {{Kind::Text, std::string(197, 'x')}}}},
        {"1, '" + std::string(199, 'x') + "'", {false, {{Kind::Integer, "1"}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitOf(c.list), c.expected) << c.list;
}

class SybaseProcedure : public qxtest::SybaseObjectTest {
  protected:
    void SetUp() override {
        Start(
            "create table calls(n integer primary key, who text, amount real, at text);"
            "create table procs(name text primary key, sql text);"
            "insert into procs values('p_log', 'insert into calls(who, amount, at) values(?, ?, ?);"
            " select who, amount, at from calls order by n');"
            "insert into procs values('p_list', 'select n from calls where n > ?');"
            "insert into procs values('p_touch', 'insert into calls(who) values(?)');");
    }
    std::vector<std::string> Calls() {
        return servers.Column("TEST", "sales",
                              "select who || '|' || amount || '|' || at from calls");
    }
};

TEST_F(SybaseProcedure, AnExecOpensAsACallWithItsParametersAndRunsOnce) {
    ASSERT_EQ(Open(u"exec p_log 'O''Brien, Pat', 3.5, #2024-01-02 10:30#", 10), S_OK);
    EXPECT_EQ(Calls(), std::vector<std::string>{"O'Brien, Pat|3.5|2024-01-02 10:30:00"});
    db->GetValues();
    EXPECT_EQ(Value(0), u"O'Brien, Pat");
    EXPECT_EQ(Value(1), u"3.5");
    EXPECT_EQ(Value(2), u"2024-01-02 10:30:00");
    EXPECT_EQ(Count(), 1);  // no count query: the rows read so far
    db->MoveNext();
    EXPECT_TRUE(AtEnd());
    ASSERT_EQ(db->Close(), S_OK);
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(SybaseProcedure, ACallsRowsArriveInBatchesAndItsCountGrowsAsTheyAreRead) {
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(db->Execute(qx::Bstr(u"insert into calls(who) values('x')").get(), nullptr),
                  S_OK);
    ASSERT_EQ(Open(u"exec p_list 2", 2), S_OK);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Walk(), qxtest::Numbers(3, 7));
    EXPECT_EQ(Count(), 5);
}

// An open that cannot even connect leaves no count of the call read before it.
TEST_F(SybaseProcedure, AnOpenThatCannotConnectLeavesNoCountOfTheCallBefore) {
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(db->Execute(qx::Bstr(u"insert into calls(who) values('x')").get(), nullptr),
                  S_OK);
    ASSERT_EQ(Open(u"exec p_list 1", 10), S_OK);
    ASSERT_EQ(Count(), 3);
    const std::string folder = servers.Folder("TEST");
    std::filesystem::rename(folder, folder + ".away");
    // The lost server clears the connections; the next open finds none to connect to.
    EXPECT_EQ(db->Execute(qx::Bstr(u"insert into calls(who) values('y')").get(), nullptr), E_FAIL);
    EXPECT_EQ(Open(u"exec p_list 1", 10), E_FAIL);
    EXPECT_TRUE(AtEnd());
    EXPECT_EQ(Count(), 0);
    std::filesystem::rename(folder + ".away", folder);
}

// A procedure without rows gives its return status as its one row.
TEST_F(SybaseProcedure, ACallWithoutRowsShowsItsReturnStatus) {
    ASSERT_EQ(Open(u"exec p_touch 'me'", 10), S_OK);
    db->GetValues();
    EXPECT_EQ(Value(0), u"0");
    EXPECT_EQ(Calls().size(), 1u);
}

// An exec without parameters is a cursor over the call: its count query fails (a call cannot
// stand in a derived table), so GetCount gives 0 and the rows are read to their end.
TEST_F(SybaseProcedure, AnExecWithoutParametersOpensAsACursorOverTheCall) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(db->Execute(qx::Bstr(u"insert into calls(who) values('x')").get(), nullptr),
                  S_OK);
    ASSERT_EQ(
        db->Execute(qx::Bstr(u"insert into procs values('p_all', 'select n from calls')").get(),
                    nullptr),
        S_OK);
    ASSERT_EQ(Open(u"exec p_all", 2), S_OK);
    EXPECT_EQ(Walk(), qxtest::Numbers(1, 3));
    EXPECT_EQ(Count(), 0);
}

TEST_F(SybaseProcedure, ACallThatCannotBeMadeFailsTheOpenAndSendsNothing) {
    struct Case {
        const char16_t* sql;
        LONG number;  // the last message's; 0 for none
    };
    const Case cases[] = {
        {u"exec p_nowhere 1", 2812},
        {u"exec p_log 'a'", 201},                  // too few parameters
        {u"exec p_log 'a', 1x, #2024-01-02#", 0},  // a number that does not convert
        {u"exec p_log 'a', 1, #2024-02-30#", 0},   // nor a date
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qx::WideToUtf8(c.sql));
        qx::Bstr error;
        Put(db.get(), &IQXDb::put_Sql, c.sql);
        EXPECT_EQ(qxtest::Impl(db).OpenInternal(error.Out()), E_FAIL);
        EXPECT_EQ(error.view(), u"数据库查询打开失败！详情请参考系统日志。");
        EXPECT_TRUE(AtEnd());
        EXPECT_EQ(qxtest::ErrorOf(db.get()).code, c.number);
    }
    Put(db.get(), &IQXDb::put_Sql, u"exec p_touch '" + std::u16string(200, u'x') + u"'");
    EXPECT_EQ(db->Open(), E_FAIL);
    EXPECT_TRUE(Calls().empty());
    ASSERT_EQ(Open(u"exec p_touch 'after'", 10), S_OK);
    EXPECT_EQ(Calls().size(), 1u);
}

}  // namespace
