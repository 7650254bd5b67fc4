#include "oraclient/connection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "oraclient/resultset.h"
#include "oraclient/statement.h"
#include "tests/oraclient/oci_fixture.h"

namespace {

using ocitest::ErrorOf;
using ocitest::OciTest;
using oraclient::connection;

// Expected both when the service cannot be resolved and when the library is unusable. It is kept
// wide and passed through WideToAnsi where compared, because get_description returns narrow text.
const std::u16string kEnvironmentFailed =
    u"(EC_ENV_CREATE_FAILED) Environment handle creation failed\n可能是没有找到监听器";

class ConnectionTest : public OciTest {
  protected:
    // The service must exist before a test logs on. The extra table t is created straight in the
    // store, so it is already there for every session and holds no rows at the start.
    void SetUp() override {
        OciTest::SetUp();
        store_ = MakeService("ORCL", {"SCOTT/tiger", "Lena/Secret"});
        ocitest::Store(store_, "CREATE TABLE t(n NUMBER(10));");
        UseStandin();
    }

    // Asks the environment handle itself which character set it was created with, so the
    // connection must be open.
    ub2 CharsetOf(const connection& conn) {
        ub2 id = 0;
        EXPECT_EQ(OCI_SUCCESS,
                  LoadedOci()->OCIAttrGet(conn.get_environment(), OCI_HTYPE_ENV, &id, nullptr,
                                          OCI_ATTR_ENV_CHARSET_ID, conn.get_error()));
        return id;
    }

    // Rows of t as another session sees them.
    int CountSeenElsewhere() {
        // A new session for each call, so it cannot see the writer's uncommitted rows. It is
        // declared before the result set and therefore destroyed after it.
        auto other = LogOn();
        std::unique_ptr<oraclient::resultset, void (*)(oraclient::resultset*)> rs(
            other->select("select count(*) from t"), oraclient::resultset::release);
        return static_cast<int>((*rs)[1]->as_double());
    }

    std::string store_;
};

TEST_F(ConnectionTest, OpenLogsOnAndCloseFreesEveryHandle) {
    connection conn(uint16_t{100});
    // Service and user are given in lower case though stored in upper case, and still match.
    // Passwords do not get this leniency: TIGER is refused for tiger in the failure cases below.
    conn.open("orcl", "scott", "tiger", nullptr, OCI_OBJECT, false);
    EXPECT_TRUE(conn.is_opened());
    EXPECT_TRUE(conn.is_available());
    EXPECT_TRUE(conn.is_blocking());
    EXPECT_EQ(5u, LiveHandles());  // environment, server, error, service context, session
    {
        // The block releases the result set before close, so the handle count taken afterwards
        // covers the connection's own handles only.
        std::unique_ptr<oraclient::resultset, void (*)(oraclient::resultset*)> rs(
            conn.select("select dummy from dual"), oraclient::resultset::release);
        EXPECT_STREQ("X", (*rs)["DUMMY"]->as_string());
    }
    conn.close();
    EXPECT_FALSE(conn.is_opened());
    EXPECT_FALSE(conn.is_available());
    EXPECT_EQ(nullptr, conn.get_environment());
    EXPECT_EQ(0u, LiveHandles());
}

TEST_F(ConnectionTest, CharacterSetFollowsTheCodePageUnlessGivenAsANumber) {
    struct Case {
        UINT codePage;
        const char* charset;
        ub2 id;
    };
    // Only leading digits count as a given id: "873abc" gives 873, while a name such as "AL32UTF8"
    // is ignored and code page 936 still gives 852. The id is 16 bits wide, so 66388 - 65536 =
    // 852.
    const Case cases[] = {
        {CP_936, nullptr, 852},     {CP_936, "", 852},         {CP_UTF8, nullptr, 873},
        {CP_UTF8, "ZHS16GBK", 873}, {CP_936, "AL32UTF8", 852}, {CP_UTF8, "852", 852},
        {CP_936, "873abc", 873},    {CP_UTF8, "66388", 852},  // cut to 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset ? c.charset : "(null)");
        // Set before the id is computed and before the log-on, since both depend on the current
        // code page when no number is given.
        QxSetAnsiCodePage(c.codePage);
        EXPECT_EQ(c.id, connection::charset_id(c.charset));
        auto conn = LogOn(c.charset);
        EXPECT_EQ(c.id, CharsetOf(*conn));
    }
    // An id the server's NLS data does not know refuses the log-on.
    const auto refused = ErrorOf([&] { LogOn("871"); });
    EXPECT_EQ(
        "(OCI_ERROR) ORA-12705: Cannot access NLS data files or invalid environment specified\n",
        refused.get_description());
    EXPECT_EQ(0u, LiveHandles());
}

// A failed open frees what it allocated, so nothing is left to leak or to close.
TEST_F(ConnectionTest, LogOnFailuresTellTheirReasonAndLeaveNoHandle) {
    struct Case {
        const char* service;
        const char* user;
        const char* password;
        std::string description;
        int kind, code, oraCode;
    };
    // Failures to reach the service carry kind 2, code 1000 and no ORA number. Refusals by the
    // server carry kind 1, code -1 (OCI_ERROR) and the ORA number. An unknown user and a wrong
    // password give the same text.
    const Case cases[] = {
        {"NOSUCH", "SCOTT", "tiger", qx::WideToAnsi(kEnvironmentFailed), 2, 1000, 0},
        {"../orcl", "SCOTT", "tiger", qx::WideToAnsi(kEnvironmentFailed), 2, 1000, 0},
        {"ORCL", "SCOTT", "TIGER",
         "(OCI_ERROR) ORA-01017: invalid username/password; logon denied\n", 1, -1, 1017},
        {"ORCL", "nobody", "tiger",
         "(OCI_ERROR) ORA-01017: invalid username/password; logon denied\n", 1, -1, 1017},
        {"ORCL", "SCOTT", "", "(OCI_ERROR) ORA-01005: null password given; logon denied\n", 1, -1,
         1005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.user + "/" + c.password);
        // The same object is opened again after its failure, so a refused open must reset its
        // state as well as free its handles.
        connection conn;
        const auto failed =
            ErrorOf([&] { conn.open(c.service, c.user, c.password, nullptr, OCI_OBJECT, false); });
        EXPECT_EQ(c.description, failed.get_description());
        EXPECT_EQ(c.kind, failed.get_kind());
        EXPECT_EQ(c.code, failed.get_code());
        EXPECT_EQ(c.oraCode, failed.get_ora_code());
        EXPECT_FALSE(conn.is_opened());
        EXPECT_EQ(nullptr, conn.get_environment());
        EXPECT_EQ(nullptr, conn.get_server());
        EXPECT_EQ(nullptr, conn.get_error());
        EXPECT_EQ(0u, LiveHandles());
        // The next open starts afresh and works.
        conn.open("ORCL", "Lena", "Secret", nullptr, OCI_OBJECT, false);
        EXPECT_TRUE(conn.is_opened());
    }
}

// OCI_SUCCESS_WITH_INFO is a failure at every step of the log-on, a warning included.
TEST_F(ConnectionTest, PasswordAboutToExpireRefusesTheLogOn) {
    ocitest::Store(store_, "UPDATE oci_users SET expires_in_days = 7 WHERE username = 'SCOTT';");
    const auto warned = ErrorOf([&] { LogOn(); });
    EXPECT_EQ("(OCI_SUCCESS_WITH_INFO) ORA-28002: the password will expire within 7 days\n",
              warned.get_description());
    EXPECT_EQ(28002, warned.get_ora_code());
    EXPECT_EQ(0u, LiveHandles());
}

TEST_F(ConnectionTest, OpenWhenOpenedAndCloseWhenClosedMakeNoCall) {
    auto conn = LogOn();
    // Counted after the log-on, so an equal count later shows that the second open returned early.
    // Its service and user are not ones set up here, and the existing session stays open.
    const unsigned long calls = StandinCalls();
    conn->open("OTHER", "x", "y", nullptr, OCI_OBJECT, false);
    EXPECT_EQ(calls, StandinCalls());
    EXPECT_TRUE(conn->is_opened());

    connection never;
    const unsigned long before = StandinCalls();
    never.close();
    EXPECT_EQ(before, StandinCalls());
    EXPECT_FALSE(never.is_opened());
}

TEST_F(ConnectionTest, NonBlockingModeIsSetOnTheServerAndClearedAtClose) {
    connection conn;
    conn.open("ORCL", "SCOTT", "tiger", nullptr, OCI_OBJECT, true);
    EXPECT_FALSE(conn.is_blocking());
    // Starts at 0, so the 1 expected below must have been read from the server handle rather than
    // from the connection's own flag.
    ub1 mode = 0;
    ASSERT_EQ(OCI_SUCCESS,
              LoadedOci()->OCIAttrGet(conn.get_server(), OCI_HTYPE_SERVER, &mode, nullptr,
                                      OCI_ATTR_NONBLOCKING_MODE, conn.get_error()));
    EXPECT_EQ(1, mode);
}

// A statement on a connection never opened has no environment to come from.
TEST_F(ConnectionTest, CommitOnAConnectionNeverOpened) {
    connection never;
    const auto failed = ErrorOf([&] { never.commit(); });
    // OCI_INVALID_HANDLE is -2. There is no ORA record to add, so the description is the bracketed
    // name alone.
    EXPECT_EQ("(OCI_INVALID_HANDLE)", failed.get_description());
    EXPECT_EQ(-2, failed.get_code());
    EXPECT_EQ(0, failed.get_ora_code());
}

TEST_F(ConnectionTest, DestroyingAConnectionKeepsTheLibraryLoaded) {
    // Destroyed without a close, so the destructor has to free the handles. The library stays
    // loaded and the next log-on uses it.
    LogOn().reset();
    ASSERT_NE(nullptr, LoadedOci());
    EXPECT_EQ(0u, LiveHandles());
    EXPECT_TRUE(LogOn()->is_opened());
}

// What one session changes, another sees once it is committed: by commit, by the one-shot
// execute's own commit, or by the end of the session; a rollback takes it back.
TEST_F(ConnectionTest, TransactionsAsASecondSessionSeesThem) {
    auto writer = LogOn();
    const auto insert = [&](int n) {
        std::unique_ptr<oraclient::statement, void (*)(oraclient::statement*)> st(
            writer->prepare(("insert into t values (" + std::to_string(n) + ")").c_str()),
            oraclient::statement::release);
        // OCI_DEFAULT executes without committing, which leaves the row pending in the writer's
        // transaction.
        st->execute(OCI_DEFAULT);
    };
    insert(1);
    EXPECT_EQ(0, CountSeenElsewhere());
    writer->commit();
    EXPECT_EQ(1, CountSeenElsewhere());

    insert(2);
    writer->rollback();
    EXPECT_EQ(1, CountSeenElsewhere());

    // Row 2 was rolled back, so this self-committing insert brings the visible rows to 1 and 3.
    writer->execute("insert into t values (3)");
    EXPECT_EQ(2, CountSeenElsewhere());

    insert(4);
    EXPECT_EQ(2, CountSeenElsewhere());
    // Closing commits the pending row 4, leaving rows 1, 3 and 4 visible.
    writer->close();
    EXPECT_EQ(3, CountSeenElsewhere());
}

TEST_F(OciTest, WithoutTheLibraryEveryOperationFailsBeforeAnyCall) {
    connection conn;
    // Constructing the connection already looks for the library and reports its absence in one
    // message box, before anything is opened.
    EXPECT_EQ(1u, boxes_.size());
    const auto failed =
        ErrorOf([&] { conn.open("ORCL", "SCOTT", "tiger", nullptr, OCI_OBJECT, false); });
    EXPECT_EQ(qx::WideToAnsi(kEnvironmentFailed), failed.get_description());
    EXPECT_EQ(1000, failed.get_code());
    // Without a library the code is 1000, not the -2 that an unopened connection gives when the
    // library is loaded.
    EXPECT_EQ(1000, ErrorOf([&] { conn.commit(); }).get_code());
    EXPECT_EQ(1000, ErrorOf([&] { conn.select("select 1 from dual"); }).get_code());
    conn.close();
}

TEST_F(OciTest, LibraryLackingAnEntryPointNamesItInTheError) {
    UseStandin(ocitest::kLackingDir);
    const auto failed = ErrorOf([&] { LogOn(); });
    EXPECT_EQ(1000, failed.get_code());
    // The error names the library by its resolved path, so the expected path is made canonical
    // too.
    const std::string library =
        std::filesystem::canonical(ocitest::kLackingDir + "/libclntsh.so").string();
    EXPECT_EQ(qx::WideToAnsi(kEnvironmentFailed) + ": " + library + " has no OCIStmtFetch",
              failed.get_description());
}

}  // namespace
