/*
 * Prepares and executes statements over a session and checks the statement's type, its state
 * flags, its row counts and the errors it raises. Each test starts from table t with one row, id
 * 1, whose key and NOT NULL name provoke the constraint errors. Some tests hold a prepared
 * statement themselves through Prepare; others go through the connection's execute or select and
 * look at the error that comes out. Handle counts show that failed calls leave no statement
 * behind.
 */
#include "oraclient/statement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "oraclient/resultset.h"
#include "tests/oraclient/oci_fixture.h"

namespace {

using ocitest::ErrorOf;
using ocitest::OciTest;
using oraclient::statement;

using Statement = std::unique_ptr<statement, void (*)(statement*)>;

class StatementTest : public OciTest {
  protected:
    void SetUp() override {
        OciTest::SetUp();
        const std::string store = MakeService("ORCL");
        ocitest::Store(store,
                       "CREATE TABLE t(id NUMBER(10) PRIMARY KEY, name VARCHAR2(20) NOT NULL);"
                       "INSERT INTO t VALUES (1, 'one');");
        UseStandin();
        conn_ = LogOn();
    }

    // The session ends before the fixture lets the library go.
    void TearDown() override {
        conn_.reset();
        OciTest::TearDown();
    }

    // The statement goes back through statement::release, not delete, and has to be let go before
    // TearDown ends the session.
    Statement Prepare(const std::string& sql) {
        return Statement(conn_->prepare(sql.c_str()), statement::release);
    }

    // Asks the OCI itself, not the statement class, for the rows processed. The start value 99
    // shows up in the comparison if the attribute is never written.
    ub4 RowCount(const statement& st) {
        ub4 rows = 99;
        EXPECT_EQ(OCI_SUCCESS,
                  LoadedOci()->OCIAttrGet(st.get_handle(), OCI_HTYPE_STMT, &rows, nullptr,
                                          OCI_ATTR_ROW_COUNT, conn_->get_error()));
        return rows;
    }

    std::unique_ptr<oraclient::connection> conn_;
};

TEST_F(StatementTest, TypeIsReadAfterPreparing) {
    struct Case {
        const char* sql;
        ub4 type;
    };
    // A leading remark, a parenthesis or a WITH clause still makes a query, type 1. A block counts
    // as 8 when it starts with BEGIN and 9 with DECLARE. COMMIT prepares without error and has
    // type 0.
    const Case cases[] = {
        {"select * from t", 1},
        {"  -- a remark\n (select id from t)", 1},
        {"WITH x AS (SELECT 1 AS n) SELECT n FROM x", 1},
        {"update t set name = 'x'", 2},
        {"delete from t", 3},
        {"insert into t values (2, 'two')", 4},
        {"create table u(n number)", 5},
        {"drop table u", 6},
        {"alter table t add m number", 7},
        {"begin null; end;", 8},
        {"declare n number; begin null; end;", 9},
        {"commit", 0},
    };
    for (const Case& c : cases) {
        const Statement st = Prepare(c.sql);
        EXPECT_EQ(c.type, st->get_statement_type()) << c.sql;
        EXPECT_TRUE(st->is_prepared());
        EXPECT_FALSE(st->is_executed());
    }
}

// A change runs once; a query runs with no iterations and brings its rows only by fetching.
TEST_F(StatementTest, ChangesRunOnceAndQueriesFetchNothingOnExecute) {
    const Statement insert = Prepare("insert into t values (2, 'two')");
    insert->execute(OCI_DEFAULT);
    EXPECT_TRUE(insert->is_executed());
    EXPECT_EQ(1u, RowCount(*insert));
    // Executed again it runs again, and finds its key taken.
    EXPECT_EQ(1, ErrorOf([&] { insert->execute(OCI_DEFAULT); }).get_ora_code());
    const Statement query = Prepare("select id from t");
    query->execute(OCI_DEFAULT);
    // The table has rows by now, yet the count is 0 because none has been fetched.
    EXPECT_EQ(0u, RowCount(*query));
}

TEST_F(StatementTest, FailuresCarryTheOracleNumberAndText) {
    struct Case {
        const char* sql;
        int oraCode;
        const char* text;
    };
    // The texts carry the names the server puts in, such as T.ID for the key and "NOPE" for the
    // column. A closing semicolon is refused with 911, and a block, though it can be prepared,
    // fails with 3001 when executed.
    const Case cases[] = {
        {"select * from missing", 942, "ORA-00942: table or view does not exist"},
        {"insert into t values (1, 'again')", 1, "ORA-00001: unique constraint (T.ID) violated"},
        {"insert into t values (3, NULL)", 1400,
         "ORA-01400: cannot insert NULL into (\"T\".\"NAME\")"},
        {"select nope from t", 904, "ORA-00904: \"NOPE\": invalid identifier"},
        {"select id from t;", 911, "ORA-00911: invalid character"},
        {"selec id from t", 900, "ORA-00900: invalid SQL statement"},
        {"begin null; end;", 3001, "ORA-03001: unimplemented feature"},
        {"create view v as select * from missing", 942, "ORA-00942: table or view does not exist"},
    };
    for (const Case& c : cases) {
        // The exception keeps two codes apart: get_code is the OCI call's status, -1 for
        // OCI_ERROR, and get_ora_code the number from the message. The description ends with the
        // newline that follows the message.
        const auto failed = ErrorOf([&] { conn_->execute(c.sql); });
        EXPECT_EQ(std::string("(OCI_ERROR) ") + c.text + "\n", failed.get_description()) << c.sql;
        EXPECT_EQ(c.oraCode, failed.get_ora_code()) << c.sql;
        EXPECT_EQ(-1, failed.get_code());
    }
    // A failed statement leaves the session as it was.
    conn_->execute("insert into t values (5, 'five')");
}

// A statement the server accepts with a warning is a failure that carries the warning.
TEST_F(StatementTest, WarningOnExecuteIsRaised) {
    const auto warned =
        ErrorOf([&] { conn_->execute("create force view v as select * from missing"); });
    EXPECT_EQ("(OCI_SUCCESS_WITH_INFO) ORA-24344: success with compilation error\n",
              warned.get_description());
    // The status is 1, OCI_SUCCESS_WITH_INFO, not the -1 of an outright error, so a caller can
    // tell the two apart.
    EXPECT_EQ(1, warned.get_code());
    EXPECT_EQ(24344, warned.get_ora_code());
}

TEST_F(StatementTest, StatementOnAClosedConnectionFailsAtItsHandle) {
    // Closing frees the session's handles, so preparing fails before there is any error text to
    // fetch and the description holds the status alone. TearDown later resets a connection that is
    // already closed.
    conn_->close();
    const auto failed = ErrorOf([&] { Prepare("select * from t"); });
    EXPECT_EQ("(OCI_INVALID_HANDLE)", failed.get_description());
    EXPECT_EQ(0u, LiveHandles());
}

TEST_F(StatementTest, SelectOfAStatementThatIsNoQueryFails) {
    const auto failed = ErrorOf([&] { conn_->select("delete from t"); });
    EXPECT_EQ("(OCI_ERROR) ORA-24338: statement handle not executed\n", failed.get_description());
    // Five is what the open session holds by itself.
    EXPECT_EQ(5u, LiveHandles());  // the statement went with the failed select
}

}  // namespace
