// Type 5 when the connection fails under it: a result lost while its rows arrive (a relay cuts
// the connection), and a connect to a server that accepts and never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "backends/mysql/mysql_client.h"
#include "platform/codepage/codepage.h"
#include "tests/mysql/loopback_faults.h"
#include "tests/mysql/mysql_support.h"

namespace {

using namespace std::chrono_literals;
using qxmysql::Count;
using qxmysql::Eof;
using qxmysql::Exec;
using qxmysql::MySqlDb;
using qxmysql::Open;
using qxmysql::Rows;
using qxmysql::ServerText;
using qxtest::ErrorOf;
using Clock = std::chrono::steady_clock;
using Table = std::vector<std::vector<std::u16string>>;

std::u16string Number(LONG n) {
    return qx::Utf8ToWide(std::to_string(n));
}

// "(n)<context>：<the library's text>" with the error's own number and a text after it.
void ExpectLibraryError(const qxtest::ErrorState& error, std::u16string_view context) {
    EXPECT_NE(error.code, 0);
    const std::u16string head = u"(" + Number(error.code) + u")" + std::u16string(context) + u"：";
    EXPECT_EQ(error.text.substr(0, head.size()), head) << qx::WideToUtf8(error.text);
    EXPECT_GT(error.text.size(), head.size()) << qx::WideToUtf8(error.text);
}

// The query of the lost result through each request that runs one; *text is the request's
// error-description argument.
HRESULT OpenBig(IQXDb* db, std::u16string* text) {
    qx::ComPtr<IQXDbInternal> internal;
    EXPECT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
              S_OK);
    qxtest::Put(db, &IQXDb::put_Sql, u"select id, pad from big order by id");
    qx::Bstr argument;
    const HRESULT hr = internal->OpenInternal(argument.Out());
    *text = argument.view();
    return hr;
}

HRESULT ExecuteBig(IQXDb* db, std::u16string* text) {
    return Exec(db, u"select id, pad from big order by id", text);
}

class MySqlLostResult : public ::testing::Test {
  protected:
    qxtest::AttachedComponent component;
    int port = qxmysql::SharedPort();
    qxmysql::ScratchDatabase scratch{port};
    qxmysql::CuttingRelay relay{port};
};

// The relay lets the first 4 KB of the answer through and cuts the connection: that is a few
// rows into about 400 KB of them. Open and Execute fail with the library's number and text and
// hold no rows; the object's next request connects again, through a new relay connection.
TEST_F(MySqlLostResult, ResultCutWhileItsRowsArriveFailsAndTheNextRequestReconnects) {
    scratch.Admin(u"create table " + scratch.name + u".big(id int primary key, pad varchar(200))");
    scratch.Admin(u"insert into " + scratch.name +
                  u".big select seq, repeat('x', 200) from seq_1_to_2000");
    ASSERT_NE(relay.port, 0);
    qx::ComPtr<IQXDb> db = MySqlDb(ServerText(relay.port), scratch.name);
    ASSERT_EQ(db->Connect(), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);

    struct Case {
        const char* name;
        HRESULT (*run)(IQXDb*, std::u16string*);
    };
    for (const Case& c : {Case{"Open", OpenBig}, Case{"Execute", ExecuteBig}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(db.get(), u"select count(*) from big"), S_OK)
            << qx::WideToUtf8(ErrorOf(db.get()).text);
        EXPECT_EQ(Rows(db.get()), (Table{{u"2000"}}));  // the relay passes all until armed
        const int connections = relay.Accepted();
        const int cuts = relay.Cuts();

        relay.CutAfter(4096);
        std::u16string text;
        EXPECT_EQ(c.run(db.get(), &text), E_FAIL);
        EXPECT_EQ(relay.Cuts(), cuts + 1);
        const qxtest::ErrorState error = ErrorOf(db.get());
        ExpectLibraryError(error, u"MySQL获取记录集失败");
        EXPECT_EQ(text, error.text);
        EXPECT_TRUE(Eof(db.get()));
        EXPECT_EQ(Count(db.get()), 0);

        ASSERT_EQ(Open(db.get(), u"select count(*) from big"), S_OK)
            << qx::WideToUtf8(ErrorOf(db.get()).text);
        EXPECT_EQ(Rows(db.get()), (Table{{u"2000"}}));
        EXPECT_EQ(relay.Accepted(), connections + 1);
        EXPECT_EQ(ErrorOf(db.get()).code, 0);
    }
}

// The budget itself, waited once: the connect to a listener that accepts and never answers
// gives up after it with the library's text, and the object then connects to a real server.
// The listener lets go after 240 s, so that a connect without a budget fails on its time.
TEST(MySqlSilentServer, ConnectGivesUpAfterTheBudgetAndTheObjectStaysUsable) {
    qxtest::AttachedComponent component;
    const int port = qxmysql::SharedPort();
    qxmysql::SilentListener silent(240s);
    ASSERT_NE(silent.port, 0);
    qx::ComPtr<IQXDb> db = MySqlDb(ServerText(silent.port), u"mysql");

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(db->Connect(), E_FAIL);
    const Clock::duration waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(MySqlClient::kConnectBudgetSeconds) - 1s);
    EXPECT_LT(waited, 190s);
    EXPECT_EQ(silent.Accepted(), 1);
    ExpectLibraryError(ErrorOf(db.get()), u"MySQL连接失败");

    qxtest::Put(db.get(), &IQXDb::put_Server, ServerText(port));
    ASSERT_EQ(db->Connect(), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
    ASSERT_EQ(Open(db.get(), u"select 6 * 7"), S_OK) << qx::WideToUtf8(ErrorOf(db.get()).text);
    EXPECT_EQ(Rows(db.get()), (Table{{u"42"}}));
}

// A budget shortened to 1 s ends a silent connect within seconds, and binds the connect only:
// a statement that runs three times as long on the next connection is not cut.
TEST(MySqlConnectBudget, BindsTheConnectButNoStatement) {
    qxtest::AttachedComponent component;
    const int port = qxmysql::SharedPort();
    qxmysql::SilentListener silent(60s);
    ASSERT_NE(silent.port, 0);
    MySqlClient client;
    client.SetConnectBudget(1);

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(client.Connect(ServerText(silent.port), u"root", u"", u"mysql", u""));
    EXPECT_LT(Clock::now() - start, 30s);
    int32_t number = 0;
    std::string text;
    client.GetLastError(&number, &text);
    EXPECT_NE(number, 0) << text;

    ASSERT_TRUE(client.Connect(ServerText(port), u"root", u"", u"mysql", u""));
    EXPECT_TRUE(client.Execute(u"select sleep(3)"));
    client.GetLastError(&number, &text);
    EXPECT_EQ(number, 0) << text;
    ASSERT_NE(client.Row(), nullptr);
    EXPECT_STREQ(client.Row()[0], "0");
}

}  // namespace
