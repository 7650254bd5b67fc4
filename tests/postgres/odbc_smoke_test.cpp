// The run's PostgreSQL server (fixture postgres_server, its folder in $QX_POSTGRES_SERVER_DIR)
// through Debian's psqlODBC driver with plain ODBC calls: the ground the ADO layer stands on,
// login included, works end to end.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/test_env.h"

namespace {

// start_server.sh leaves one key=value a line in <folder>/connection.
std::map<std::string, std::string> ServerFacts(const std::string& folder) {
    std::map<std::string, std::string> facts;
    std::istringstream lines(qxtest::ReadFile(folder + "/connection"));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) facts[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return facts;
}

std::string ServerFolder() {
    const char* folder = std::getenv("QX_POSTGRES_SERVER_DIR");
    return folder != nullptr ? folder : "";
}

// Every diagnostic record of a handle as "SQLSTATE: text" lines.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string all;
    SQLCHAR state[6];
    SQLCHAR text[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT record = 1; SQLGetDiagRec(type, handle, record, state, &native, text,
                                               sizeof text, &length) == SQL_SUCCESS;
         ++record)
        all += std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(text) +
               "\n";
    return all;
}

std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

class Handle {
  public:
    Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_))) handle_ = SQL_NULL_HANDLE;
    }
    ~Handle() {
        if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE get() const { return handle_; }
    std::string Diagnostics() const { return ::Diagnostics(type_, handle_); }

  private:
    SQLSMALLINT type_;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// An environment and a connection, disconnected before either is freed.
class Connection {
  public:
    Connection() {
        SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                      0);
        dbc_.emplace(SQL_HANDLE_DBC, env_.get());
    }
    ~Connection() {
        if (connected_) SQLDisconnect(dbc_->get());
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Through the wide entry point, as the ADO layer connects: psqlODBC reports text columns
    // as wide types only to such a client. The fixture's facts are ASCII.
    SQLRETURN Open(const std::string& text) {
        std::u16string wide = Ascii(text);
        const SQLRETURN rc =
            SQLDriverConnectW(dbc_->get(), nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                              SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        connected_ = SQL_SUCCEEDED(rc);
        return rc;
    }
    const Handle& dbc() const { return *dbc_; }

  private:
    Handle env_{SQL_HANDLE_ENV, SQL_NULL_HANDLE};
    std::optional<Handle> dbc_;
    bool connected_ = false;
};

// Statements go through the wide entry point too: the driver manager would widen the bytes of
// a narrow one one by one, so UTF-8 text would arrive as Latin-1.
SQLRETURN ExecDirect(const Handle& statement, std::u16string sql) {
    return SQLExecDirectW(statement.get(), reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS);
}

// Runs one statement on a statement handle of its own.
void Execute(const Connection& connection, const std::u16string& sql) {
    Handle statement(SQL_HANDLE_STMT, connection.dbc().get());
    EXPECT_TRUE(SQL_SUCCEEDED(ExecDirect(statement, sql))) << testing::PrintToString(sql) << "\n"
                                                           << statement.Diagnostics();
}

class OdbcSmoke : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(qxtest::Exists(folder_ + "/connection"))
            << "no server: run under ctest (fixture postgres_server), or start one with "
               "tests/postgres/start_server.sh and set QX_POSTGRES_SERVER_DIR";
        facts_ = ServerFacts(folder_);
    }

    std::string folder_ = ServerFolder();
    // The driver is looked up in the fixture's odbcinst.ini only; set before the process's
    // first ODBC call, since unixODBC keeps the folder it read first.
    qxtest::ScopedEnv odbc_ini_{"ODBCSYSINI", folder_.c_str()};
    std::map<std::string, std::string> facts_;
};

TEST_F(OdbcSmoke, StoresRowsAndReadsThemBackInTheirTypes) {
    Connection connection;
    ASSERT_TRUE(SQL_SUCCEEDED(connection.Open(facts_["odbc"]))) << connection.dbc().Diagnostics();

    SQLCHAR driver[256];
    SQLSMALLINT driver_length = 0;
    SQLGetInfo(connection.dbc().get(), SQL_DRIVER_NAME, driver, sizeof driver, &driver_length);
    EXPECT_STREQ(reinterpret_cast<char*>(driver), "psqlodbcw.so");

    // A name of this process's own: tests of the run share the database.
    const std::u16string table = u"smoke_" + Ascii(std::to_string(getpid()));
    Execute(connection, u"drop table if exists " + table);
    Execute(connection, u"create table " + table +
                            u" (id integer primary key, big bigint, amount numeric(12,3), "
                            u"day date, label text)");
    struct DropAtEnd {
        const Connection& connection;
        const std::u16string& table;
        ~DropAtEnd() { Execute(connection, u"drop table " + table); }
    } drop_at_end{connection, table};
    Execute(connection, u"insert into " + table +
                            u" values (1, 9007199254740993, -1234.5, '2024-02-29', "
                            u"'caf\u00e9 \u6771'), (2, null, null, null, null)");

    Handle statement(SQL_HANDLE_STMT, connection.dbc().get());
    ASSERT_TRUE(SQL_SUCCEEDED(ExecDirect(
        statement, u"select id, big, amount, day, label from " + table + u" order by id")))
        << statement.Diagnostics();

    SQLSMALLINT columns = 0;
    SQLNumResultCols(statement.get(), &columns);
    ASSERT_EQ(columns, 5);
    // The types the ADO layer maps; text is wide long text.
    const SQLSMALLINT expected_types[] = {SQL_INTEGER, SQL_BIGINT, SQL_NUMERIC, SQL_TYPE_DATE,
                                          SQL_WLONGVARCHAR};
    for (SQLUSMALLINT column = 1; column <= 5; ++column) {
        SQLWCHAR name[64];
        SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(statement.get(), column, name, 64, &name_length, &type, &size, &digits,
                        &nullable);
        EXPECT_EQ(type, expected_types[column - 1]) << "column " << column;
    }

    ASSERT_EQ(SQLFetch(statement.get()), SQL_SUCCESS) << statement.Diagnostics();
    SQLINTEGER id = 0;
    SQLBIGINT big = 0;
    SQLCHAR amount[32] = {};
    SQL_DATE_STRUCT day{};
    SQLWCHAR label[32];
    SQLLEN id_size = 0, big_size = 0, amount_size = 0, day_size = 0, label_size = 0;
    SQLGetData(statement.get(), 1, SQL_C_SLONG, &id, 0, &id_size);
    SQLGetData(statement.get(), 2, SQL_C_SBIGINT, &big, 0, &big_size);
    SQLGetData(statement.get(), 3, SQL_C_CHAR, amount, sizeof amount, &amount_size);
    SQLGetData(statement.get(), 4, SQL_C_TYPE_DATE, &day, 0, &day_size);
    ASSERT_EQ(SQLGetData(statement.get(), 5, SQL_C_WCHAR, label, sizeof label, &label_size),
              SQL_SUCCESS)
        << statement.Diagnostics();
    EXPECT_EQ(id, 1);
    EXPECT_EQ(big, 9007199254740993);  // beyond a double's exact integers
    EXPECT_STREQ(reinterpret_cast<char*>(amount), "-1234.500");
    EXPECT_EQ(day.year, 2024);
    EXPECT_EQ(day.month, 2);
    EXPECT_EQ(day.day, 29);
    ASSERT_EQ(label_size, static_cast<SQLLEN>(6 * sizeof(SQLWCHAR)));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(label), 6), u"caf\u00e9 \u6771");

    ASSERT_EQ(SQLFetch(statement.get()), SQL_SUCCESS) << statement.Diagnostics();
    SQLGetData(statement.get(), 1, SQL_C_SLONG, &id, 0, &id_size);
    EXPECT_EQ(id, 2);
    for (SQLUSMALLINT column = 2; column <= 5; ++column) {
        SQLCHAR text[32];
        SQLLEN size = 0;
        SQLGetData(statement.get(), column, SQL_C_CHAR, text, sizeof text, &size);
        EXPECT_EQ(size, SQL_NULL_DATA) << "column " << column;
    }
    EXPECT_EQ(SQLFetch(statement.get()), SQL_NO_DATA);
}

TEST_F(OdbcSmoke, WrongPasswordIsRefusedWithTheServersText) {
    const std::string good = facts_["odbc"];
    const auto at = good.find("Pwd=");
    ASSERT_NE(at, std::string::npos);
    Connection connection;
    EXPECT_EQ(connection.Open(good.substr(0, at) + "Pwd=not-" + facts_["password"]), SQL_ERROR);
    const std::string diagnostics = connection.dbc().Diagnostics();
    EXPECT_NE(diagnostics.find("08001: "), std::string::npos) << diagnostics;
    EXPECT_NE(
        diagnostics.find("password authentication failed for user \"" + facts_["user"] + "\""),
        std::string::npos)
        << diagnostics;
}

// unixODBC keeps the first ODBCSYSINI a process uses: this holds in a process of its own, as
// CTest runs each test.
TEST_F(OdbcSmoke, DriverIsNamedByTheFixturesFolderOnly) {
    qxtest::TempDir empty;
    qxtest::ScopedEnv no_drivers("ODBCSYSINI", empty.path().c_str());
    Connection connection;
    // The driver manager then takes the name for a library file of that name.
    EXPECT_EQ(connection.Open(facts_["odbc"]), SQL_ERROR);
    EXPECT_NE(connection.dbc().Diagnostics().find("Can't open lib 'PostgreSQL Unicode'"),
              std::string::npos)
        << connection.dbc().Diagnostics();
}

}  // namespace
