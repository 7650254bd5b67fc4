// MySqlClient on its own: the Server text's host and port, the reconnect of Execute, and what
// a failed statement leaves held.
#include <gtest/gtest.h>

#include <string>

#include "backends/mysql/mysql_client.h"
#include "tests/mysql/mysql_support.h"

namespace {

TEST(MySqlServerText, SplitsIntoHostAndPort) {
    struct Case {
        std::string server, host;
        uint32_t port;
    };
    for (const Case& c : {
             Case{"db.example", "db.example", 3306},
             Case{"db.example:3307", "db.example", 3307},
             Case{"db.example,3307", "db.example", 3307},
             Case{"db.example: 12", "db.example", 12},
             Case{"db.example:12ab", "db.example", 12},
             Case{"db.example:x", "db.example", 0},
             Case{"db.example:", "db.example", 0},
             Case{"db.example:65535", "db.example", 65535},
             Case{"db.example:65536", "db.example", 0},
             Case{"db.example:99999999999999999999", "db.example", 0},
             Case{":3307", ":3307", 3306},  // a leading ":" belongs to the host
             Case{",3307", ",3307", 3306},
             Case{"h,1:2", "h,1", 2},  // ":" is looked for first
             Case{"", "", 3306},
         }) {
        SCOPED_TRACE(c.server);
        const MySqlAddress address = SplitMySqlServer(c.server);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
    }
}

class MySqlClientTest : public ::testing::Test {
  protected:
    qxtest::AttachedComponent component;
    int port = qxmysql::SharedPort();
    std::u16string server = qxmysql::ServerText(port);
};

// Execute on a client that never connected uses no other client's login; a client that was
// closed connects again with its own.
TEST_F(MySqlClientTest, ExecuteReconnectsOnlyWithItsOwnLogin) {
    MySqlClient connected;
    ASSERT_TRUE(connected.Connect(server, u"root", u"", u"mysql", u""));
    MySqlClient fresh;
    EXPECT_FALSE(fresh.Execute(u"select 1"));
    int32_t number = -1;
    std::string text;
    fresh.GetLastError(&number, &text);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(qx::AnsiToWide(text), u"数据库连接失败:服务器、用户、数据库不能为空！");
    EXPECT_FALSE(fresh.IsConnected());

    connected.Close();
    EXPECT_FALSE(connected.IsConnected());
    ASSERT_TRUE(connected.Execute(u"select database()"));
    EXPECT_TRUE(connected.IsConnected());
    ASSERT_NE(connected.Row(), nullptr);
    EXPECT_STREQ(connected.Row()[0], "mysql");
}

// A failed statement frees the result that the last one left; the next FetchRow has none.
TEST_F(MySqlClientTest, FailedStatementFreesTheHeldResult) {
    MySqlClient client;
    ASSERT_TRUE(client.Connect(server, u"root", u"", u"mysql", u""));
    ASSERT_TRUE(client.Execute(u"select 1 union all select 2"));
    ASSERT_FALSE(client.IsEof());
    ASSERT_NE(client.Fields(), nullptr);
    EXPECT_FALSE(client.Execute(u"select * from qx_no_such_table"));
    EXPECT_TRUE(client.IsEof());
    EXPECT_EQ(client.Fields(), nullptr);
    EXPECT_EQ(client.FetchRow(), -1);
    int32_t number = 0;
    client.GetLastError(&number, nullptr);
    EXPECT_EQ(number, 1146);
}

// A statement without a result after one with rows: the counts describe the statement.
TEST_F(MySqlClientTest, CountsDescribeTheLastStatement) {
    MySqlClient client;
    ASSERT_TRUE(client.Connect(server, u"root", u"", u"mysql", u""));
    ASSERT_TRUE(client.Execute(u"select 1, 2, 3 union all select 4, 5, 6"));
    EXPECT_EQ(client.GetFieldCount(), 3);
    EXPECT_EQ(client.GetRowCount(), 2u);
    EXPECT_EQ(client.FetchRow(), 0);
    EXPECT_STREQ(client.Row()[2], "6");
    EXPECT_EQ(client.FetchRow(), -1);  // past the last row the result is let go
    EXPECT_EQ(client.Fields(), nullptr);
    ASSERT_TRUE(client.Execute(u"do 1"));
    EXPECT_EQ(client.GetFieldCount(), 0);
    EXPECT_EQ(client.GetRowCount(), 0u);
}

}  // namespace
