// ADO entries of the process-wide connection list against a real database and ODBC driver:
// an entry opens for real and serves the next acquire of its key, a refused log-on gives the
// list's text with no password in the log, and a freed entry's connection closes once its
// last reference has gone. The program is built once per driver (see ado_test_database.h).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "backends/ado/ado_listed_client.h"
#include "core/log/db_log.h"
#include "core/module/module.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/global_conn_list.h"
#include "platform/codepage/codepage.h"
#include "tests/ado/ado_test_database.h"
#include "tests/support/attached_component.h"

namespace {

using qxtest::kPostgres;

std::string Utf8(std::u16string_view text) {
    return qx::WideToUtf8(text);
}

std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

struct Acquired {
    GlobalConnRef entry;
    int isNew = -1;
    std::u16string error;
};

Acquired AcquireFor(SHORT type, std::u16string_view connectionString) {
    const qx::Bstr text(connectionString);
    const qx::Bstr empty(u"");
    Acquired got;
    qx::Bstr error;
    got.entry = GlobalConnList_Acquire(type, empty.get(), empty.get(), text.get(), empty.get(),
                                       empty.get(), &got.isNew, error.Out());
    got.error = error.view();
    return got;
}

void FreeTheList() {
    CritSecLock poolLock(&Config().poolLock);
    GlobalConnList_FreeAll(GlobalConnList_Head());
    GlobalConnList_ResetHead();
}

class AdoListedEntryTest : public ::testing::Test {
  protected:
    AdoListedEntryTest() {
        qxtest::MakeDirs(component.dir / "logs");
        component.SetConfig("Debug", "9");
        component.SetConfig("logpath", component.dir / "logs");
        component.Attach();
    }
    ~AdoListedEntryTest() override { FreeTheList(); }

    void SetUp() override {
        if constexpr (kPostgres) {
            ASSERT_TRUE(qxtest::Exists(qxtest::PostgresServerFolder() + "/connection"))
                << "no server: run under ctest (fixture postgres_server), or start one with "
                   "tests/postgres/start_server.sh and set QX_POSTGRES_SERVER_DIR";
        }
        try {
            database.emplace(component.dir.path());
            database->Exec(u"CREATE TABLE items(id integer primary key, label varchar(20))");
        } catch (const qx::ComError& failure) {
            FAIL() << "the test's database: " << Utf8(failure.description());
        }
        // On the server, this process's entries carry a name of their own, so that their
        // sessions can be counted beside the other tests' ones.
        connectionString = database->ConnectionString();
        if constexpr (kPostgres)
            connectionString += u";pqopt={application_name=" + application + u"}";
    }

    // Sessions of this process's entries on the server.
    LONG ServerSessions() const {
        qx::ado::RecordsetPtr rs = database->Query(
            u"SELECT pid FROM pg_stat_activity WHERE application_name = '" + application + u"'");
        return rs.RecordCount();
    }
    // A session ends a moment after its client has gone.
    bool ServerSessionsBecome(LONG sessions) const {
        for (int i = 0; i < 200; ++i) {
            if (ServerSessions() == sessions) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    LONG RowsOf(std::u16string_view sql) const { return database->Query(sql).RecordCount(); }
    std::u16string LogText() const {
        std::string path = TheLog().Path();
        std::replace(path.begin(), path.end(), '\\', '/');
        return qx::AnsiToWide(qxtest::ReadFile(path));
    }

    struct ComScope {
        ComScope() { CoInitialize(nullptr); }
        ~ComScope() { CoUninitialize(); }
    } com;
    qxtest::AttachedComponent component{false};
    // The driver manager reads the folder once, at the process's first ODBC call.
    qxtest::ScopedEnv odbcIni{
        "ODBCSYSINI", (kPostgres ? qxtest::PostgresServerFolder() : component.dir.path()).c_str()};
    std::optional<qxtest::AdoTestDatabase> database;
    const std::u16string application = u"qx_list_" + Ascii(std::to_string(getpid()));
    std::u16string connectionString;
};

TEST_F(AdoListedEntryTest, EntryOpensForRealAndServesTheNextAcquireOfItsKey) {
    for (SHORT type : {SHORT{0}, SHORT{3}}) {
        SCOPED_TRACE(type);
        const Acquired first = AcquireFor(type, connectionString);
        ASSERT_NE(first.entry, nullptr) << Utf8(first.error);
        EXPECT_EQ(first.isNew, 1);
        EXPECT_EQ(first.error, u"");

        // The entry's own connection writes; the test's connection reads it back.
        const qx::ado::ConnectionPtr connection(AdoConnectionOf(*first.entry));
        ASSERT_TRUE(connection);
        const std::u16string id = Ascii(std::to_string(10 + type));
        connection.Execute(u"INSERT INTO items VALUES(" + id + u", 'listed')", nullptr, adCmdText);
        EXPECT_EQ(RowsOf(u"SELECT label FROM items WHERE id = " + id), 1);

        GlobalConnList_Release(first.entry.get());
        const Acquired again = AcquireFor(type, connectionString);
        EXPECT_EQ(again.entry, first.entry);
        EXPECT_EQ(again.isNew, 0);
        EXPECT_EQ(first.entry->Counters().cumulative, 2);
    }
    EXPECT_EQ(GlobalConnList_Count(), 2);  // the type is part of the key
}

TEST_F(AdoListedEntryTest, RefusedLogOnGivesTheListsTextAndLogsNoPassword) {
    const std::u16string secret = u"Wr0ngSecret";
    const qxtest::AdoTestDatabase::Failing failing = database->FailingConnectionString(secret);
    const Acquired refused = AcquireFor(0, failing.text);
    EXPECT_EQ(refused.entry, nullptr);
    EXPECT_EQ(refused.isNew, 0);
    EXPECT_EQ(refused.error, u"ADO 数据库连接失败");
    EXPECT_EQ(GlobalConnList_Count(), 0);

    // A listed entry with a password in its string, described when reused and freed.
    const Acquired listed = AcquireFor(0, connectionString);
    ASSERT_NE(listed.entry, nullptr);
    AcquireFor(0, connectionString);
    FreeTheList();

    const std::u16string log = LogText();
    EXPECT_NE(log.find(u"i\t新建连接失败！\r\n"), std::u16string::npos) << Utf8(log);
    EXPECT_NE(log.find(u"i\t使用现有的连接[连接信息("), std::u16string::npos);
    EXPECT_NE(log.find(u"i\t删除连接！[连接信息("), std::u16string::npos);
    EXPECT_EQ(log.find(secret), std::u16string::npos);
    if constexpr (kPostgres) {
        // The server's password is in the listed entry's string.
        const std::u16string text = database->ConnectionString();
        const size_t at = text.find(u"Pwd=");
        ASSERT_NE(at, std::u16string::npos);
        const std::u16string password = text.substr(at + 4, text.find(u';', at) - at - 4);
        ASSERT_FALSE(password.empty());
        EXPECT_EQ(log.find(u"Pwd=" + password), std::u16string::npos);
    }
}

// Freeing the list closes each entry's connection as ADO closes one: when its last reference
// goes, once the entry's holder has given its use back. A holder that took its own reference
// keeps a working connection until it lets go.
TEST_F(AdoListedEntryTest, FreedEntryClosesItsConnectionWithItsLastReference) {
    const Acquired acquired = AcquireFor(0, connectionString);
    ASSERT_NE(acquired.entry, nullptr) << Utf8(acquired.error);
    if constexpr (kPostgres) {
        EXPECT_EQ(ServerSessions(), 1);
    }
    std::optional<qx::ado::ConnectionPtr> held{std::in_place, AdoConnectionOf(*acquired.entry)};

    FreeTheList();
    EXPECT_TRUE(acquired.entry->Dead());
    EXPECT_NE(AdoConnectionOf(*acquired.entry), nullptr);  // its use is still held
    GlobalConnList_Release(acquired.entry.get());
    EXPECT_EQ(AdoConnectionOf(*acquired.entry), nullptr);
    EXPECT_EQ(GlobalConnList_Count(), 0);
    held->Execute(u"INSERT INTO items VALUES(1, 'held')", nullptr, adCmdText);
    EXPECT_EQ(RowsOf(u"SELECT label FROM items WHERE id = 1"), 1);

    held.reset();
    if constexpr (kPostgres) {
        EXPECT_TRUE(ServerSessionsBecome(0)) << ServerSessions() << " sessions left";
    }
    // An entry that nobody else holds closes at once.
    const Acquired second = AcquireFor(0, connectionString);
    ASSERT_NE(second.entry, nullptr);
    EXPECT_EQ(second.isNew, 1);
    if constexpr (kPostgres) {
        EXPECT_EQ(ServerSessions(), 1);
    }
    GlobalConnList_Release(second.entry.get());
    FreeTheList();
    EXPECT_EQ(AdoConnectionOf(*second.entry), nullptr);
    if constexpr (kPostgres) {
        EXPECT_TRUE(ServerSessionsBecome(0)) << ServerSessions() << " sessions left";
    }
}

}  // namespace
