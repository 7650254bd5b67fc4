// The Sybase client layer against the stand-in CT/CS library over SQLite, loaded by the plain
// names the loader tries (LD_LIBRARY_PATH names its folder): list entries that log in, "use"
// their database and share one context; the messages that a failed login, an unknown database
// or a lost server leave, and what GetError of Type 2 reads of them; database names that could
// carry a statement; the context's set-up; an entry given back with work left on it; pooled
// connections with a context of their own; the unload; and messages of two threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "backends/sybase/sybase_globals.h"
#include "backends/sybase/sybase_listed_client.h"
#include "backends/sybase/sybase_pooled_client.h"
#include "core/module/module.h"
#include "core/pool/conn_pool.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/global_conn_list.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com_runtime.h"
#include "tests/support/attached_component.h"
#include "tests/support/loader_probe.h"
#include "tests/support/qxdb_fixture.h"
#include "tests/sybase/sybase_support.h"

namespace {

using qxtest::RunBatch;

const std::u16string kFailed = u"连接 SYBASE 数据库中发生不可预知的错误";
const std::u16string kPooledFailed = u"连接 SYBASE 数据库中发生不可预知的错误";

struct Login {
    std::optional<std::u16string> server = u"TEST";
    std::optional<std::u16string> database = u"sales";
    std::optional<std::u16string> user = u"rep";
    std::optional<std::u16string> password = u"s3cret";
};

qx::Bstr Text(const std::optional<std::u16string>& text) {
    return text ? qx::Bstr(std::u16string_view(*text)) : qx::Bstr();
}

struct Acquired {
    GlobalConnRef entry;
    int isNew = -1;
    std::u16string error;
};

Acquired AcquireFor(const Login& login) {
    const qx::Bstr server = Text(login.server), database = Text(login.database),
                   user = Text(login.user), password = Text(login.password);
    Acquired got;
    qx::Bstr error;
    got.entry = GlobalConnList_Acquire(2, server.get(), database.get(), nullptr, user.get(),
                                       password.get(), &got.isNew, error.Out());
    got.error = error.view();
    return got;
}

bool StandinOnSearchPath() {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    return path != nullptr && std::string(path).find("standin/ctlib") != std::string::npos;
}

class SybaseStandin : public ::testing::Test {
  protected:
    SybaseStandin() : component(false) {}
    void SetUp() override {
        ASSERT_TRUE(StandinOnSearchPath())
            << "run under ctest, or with LD_LIBRARY_PATH naming build/standin/ctlib";
        servers.AddServer("TEST", "rep", "s3cret", "sales", "create table t(a int)");
        servers.AddDatabase("TEST", "hr", "create table staff(name text)");
        qxtest::CreateSybaseSetupKey();
        qxtest::MakeDirs(component.dir / "logs");
        component.SetConfig("Debug", "9");
        component.SetConfig("logpath", component.dir / "logs");
        component.Attach();
        ASSERT_TRUE(TheLog().IsOpen());
        CoInitialize(nullptr);
    }
    void TearDown() override {
        FreeIdleGlobalConnections();
        CoUninitialize();
    }
    std::string LogText() {
        std::string path = TheLog().Path();
        std::replace(path.begin(), path.end(), '\\', '/');
        return qx::WideToUtf8(qx::AnsiToWide(qxtest::ReadFile(path)));
    }
    static size_t Count(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    qxtest::AttachedComponent component;
    qxtest::StandinServers servers;
};

TEST_F(SybaseStandin, EntriesLogInUseTheirDatabaseAndShareOneContext) {
    const Acquired sales = AcquireFor({});
    ASSERT_NE(sales.entry, nullptr) << qx::WideToUtf8(sales.error);
    EXPECT_EQ(sales.isNew, 1);
    CS_CONNECTION* onSales = SybaseConnectionOf(*sales.entry);
    ASSERT_NE(onSales, nullptr);
    CS_CONTEXT* context = SybaseSharedContext();
    EXPECT_NE(context, nullptr);

    Login hr;
    hr.database = u"hr";
    const Acquired staff = AcquireFor(hr);
    ASSERT_NE(staff.entry, nullptr);
    EXPECT_EQ(SybaseSharedContext(), context);  // set up once, for every entry
    EXPECT_NE(SybaseConnectionOf(*staff.entry), onSales);

    // Each connection works in the database its entry named.
    EXPECT_EQ(RunBatch(onSales, "insert into t values (7)").results,
              (std::vector<CS_INT>{CS_CMD_SUCCEED, CS_CMD_DONE}));
    EXPECT_EQ(RunBatch(SybaseConnectionOf(*staff.entry), "insert into staff values ('ann')").ended,
              CS_END_RESULTS);
    EXPECT_EQ(servers.Column("TEST", "sales", "select a from t"), std::vector<std::string>{"7"});
    EXPECT_EQ(servers.Column("TEST", "hr", "select name from staff"),
              std::vector<std::string>{"ann"});

    const std::string log = LogText();
    EXPECT_EQ(Count(log, "load librarys of Sybase ...OK"), 1u);
    EXPECT_EQ(Count(log, "[CheckErr_Sybase Error info]"), 0u) << log;
    EXPECT_EQ(SybaseLastMessage().number, 0);
}

// The server's message reaches the handler, the log and the last message, which GetError of
// Type 2 reads; the login's password reaches no line.
TEST_F(SybaseStandin, WrongPasswordFailsWithTheServersMessageKept) {
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();  // a new object clears the last message
    db->put_Type(qxDBSybase);
    Login login;
    login.password = u"wrong-pw";
    const Acquired got = AcquireFor(login);
    EXPECT_EQ(got.entry, nullptr);
    EXPECT_EQ(got.error, kFailed);
    EXPECT_EQ(GlobalConnList_Count(), 0);

    const std::string expected =
        "number(4002) severity(14) state(1) line(1)\nDescription:\n    Login failed.\n"
        "\nServer name:TEST[QuorvixDB: Sybase server message]";
    const SybaseMessage last = SybaseLastMessage();
    EXPECT_EQ(last.number, 4002);
    EXPECT_EQ(qx::WideToUtf8(last.text), expected);

    const qxtest::ErrorState error = qxtest::ErrorOf(db.get());
    EXPECT_EQ(error.code, 4002);
    EXPECT_EQ(qx::WideToUtf8(error.text), expected);

    const std::string log = LogText();
    EXPECT_NE(log.find(expected), std::string::npos);
    EXPECT_NE(log.find("[CheckErr_Sybase Error info]ct_connect"), std::string::npos);
    // The client message that follows has severity 5: logged, but not kept.
    EXPECT_NE(log.find("severity(5)\nnumber(44)\norigin(1)\nlayer(4)\nDescription:\n    "
                       "ct_connect(): protocol specific layer"),
              std::string::npos);
    EXPECT_EQ(log.find("wrong-pw"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

// The database name follows "use " in a language batch: one that could end the statement or
// start another is refused before anything is loaded or sent, and the database is untouched.
TEST_F(SybaseStandin, DatabaseNamesThatCouldCarryAStatementAreRefused) {
    for (const std::u16string name :
         {u"sales; drop table t", u"sales drop table t", u"sales\ndrop table t", u"sa'les",
          u"sales--", u"[sales]", u"sales.dbo", u"sales\t"}) {
        SCOPED_TRACE(qx::WideToUtf8(name));
        Login login;
        login.database = name;
        const Acquired got = AcquireFor(login);
        EXPECT_EQ(got.entry, nullptr);
        EXPECT_EQ(got.error, u"The Sybase database name \"" + name +
                                 u"\" is not a name of letters, digits, _, @, # and $ only: no "
                                 u"connection was made.");
    }
    EXPECT_EQ(GlobalConnList_Count(), 0);
    EXPECT_FALSE(SybaseLibrariesLoaded());
    EXPECT_EQ(servers.Column("TEST", "sales", "select count(*) from t"),
              std::vector<std::string>{"0"});
}

// Names of the identifier's characters pass, whether or not the server has them: a database it
// refuses, or none at all (a bare "use "), leaves the entry on the login's default database with
// the server's message kept.
TEST_F(SybaseStandin, ValidNamesConnectAndARefusedUseKeepsTheDefaultDatabase) {
    servers.AddDatabase("TEST", "s_a@l#e$1", "create table u(a int)");
    struct Case {
        std::optional<std::u16string> database;
        int32_t lastNumber;
    };
    for (const Case& c : {Case{u"s_a@l#e$1", 0}, Case{u"nosuch", 911}, Case{u"销售", 911},
                          Case{u"", 102}, Case{std::nullopt, 102}}) {
        SCOPED_TRACE(c.database ? qx::WideToUtf8(*c.database) : "absent");
        ClearSybaseLastMessage();
        Login login;
        login.database = c.database;
        const Acquired got = AcquireFor(login);
        ASSERT_NE(got.entry, nullptr) << qx::WideToUtf8(got.error);
        EXPECT_EQ(got.isNew, 1);
        EXPECT_EQ(SybaseLastMessage().number, c.lastNumber);
        const std::string table = c.lastNumber == 0 ? "u" : "t";
        EXPECT_EQ(
            RunBatch(SybaseConnectionOf(*got.entry), "insert into " + table + " values (1)").ended,
            CS_END_RESULTS);
    }
    EXPECT_EQ(servers.Column("TEST", "sales", "select count(*) from t"),
              std::vector<std::string>{"4"});
    EXPECT_NE(LogText().find("Attempt to locate entry in sysdatabases for database 'nosuch'"),
              std::string::npos);
}

// An absent string fails its own step; an empty one goes to the server as it is.
TEST_F(SybaseStandin, AbsentLoginStringsFailTheirStepAndEmptyOnesArePassedOn) {
    struct Case {
        const char* what;
        Login login;
        const char* failedStep;
        int32_t lastNumber;
    };
    Login noUser, noPassword, noServer, emptyUser;
    noUser.user.reset();
    noPassword.password.reset();
    noServer.server.reset();
    emptyUser.user = u"";
    for (const Case& c : {Case{"absent user", noUser, "ct_con_props", 0},
                          Case{"absent password", noPassword, "ct_con_props", 0},
                          Case{"absent server", noServer, "ct_connect", 0},
                          Case{"empty user", emptyUser, "ct_connect", 4002}}) {
        SCOPED_TRACE(c.what);
        ClearSybaseLastMessage();
        const Acquired got = AcquireFor(c.login);
        EXPECT_EQ(got.entry, nullptr);
        EXPECT_EQ(got.error, kFailed);
        EXPECT_EQ(SybaseLastMessage().number, c.lastNumber);
        EXPECT_NE(LogText().find(std::string("[CheckErr_Sybase Error info]") + c.failedStep),
                  std::string::npos);
    }
    EXPECT_EQ(GlobalConnList_Count(), 0);
}

// A step of the set-up that fails drops the context: the next connect sets one up in full, so
// its handlers are there to report the server's messages.
TEST_F(SybaseStandin, FailedContextSetUpIsDroppedAndSetUpAgainByTheNextConnect) {
    for (const char* step : {"cs_ctx_alloc", "ct_init", "ct_config", "cs_config", "ct_callback"}) {
        SCOPED_TRACE(step);
        {
            qxtest::ScopedEnv failing("QX_CTLIB_STANDIN_FAIL", step);
            const Acquired got = AcquireFor({});
            EXPECT_EQ(got.entry, nullptr);
            EXPECT_EQ(got.error, kFailed);
            EXPECT_EQ(SybaseSharedContext(), nullptr);
            EXPECT_NE(LogText().find(std::string("[CheckErr_Sybase Error info]") + step),
                      std::string::npos);
        }
        ClearSybaseLastMessage();
        Login login;
        login.password = u"wrong";
        EXPECT_EQ(AcquireFor(login).entry, nullptr);
        EXPECT_EQ(SybaseLastMessage().number, 4002);
        EXPECT_NE(SybaseSharedContext(), nullptr);
        FreeIdleGlobalConnections();  // ends the context, so the next step's set-up runs again
    }
}

// What the holder left (rows pending, a transaction open) is undone before the entry serves
// the next object: its changes are rolled back, and nothing is open on the connection.
TEST_F(SybaseStandin, EntryGivenBackWithAnOpenTransactionIsReusedClean) {
    const Acquired first = AcquireFor({});
    ASSERT_NE(first.entry, nullptr);
    CS_CONNECTION* connection = SybaseConnectionOf(*first.entry);
    EXPECT_EQ(RunBatch(connection, "begin transaction; insert into t values (1)").ended,
              CS_END_RESULTS);
    CS_COMMAND* pending = nullptr;
    EXPECT_EQ(RunBatch(connection, "select a from t", &pending).results,
              std::vector<CS_INT>{CS_ROW_RESULT});
    ASSERT_NE(pending, nullptr);
    GlobalConnList_Release(first.entry.get());

    const Acquired second = AcquireFor({});
    EXPECT_EQ(second.entry, first.entry);
    EXPECT_EQ(second.isNew, 0);
    EXPECT_EQ(second.entry->Counters().cumulative, 2);
    EXPECT_EQ(SybaseConnectionOf(*second.entry), connection);
    ClearSybaseLastMessage();
    const qxtest::BatchRun commit = RunBatch(connection, "commit transaction");
    EXPECT_EQ(commit.sent, CS_SUCCEED);
    EXPECT_EQ(commit.results, std::vector<CS_INT>{CS_CMD_FAIL});
    EXPECT_EQ(SybaseLastMessage().number, 3902);  // no transaction was left open
    EXPECT_EQ(servers.Column("TEST", "sales", "select count(*) from t"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(LogText().find("[CheckErr_Sybase Error info]"), std::string::npos);
}

// A connection that cannot be made clean (its server went away: a fatal client message, kept
// with the number part of its message number) is closed, and its entry is never handed out.
TEST_F(SybaseStandin, EntryThatCannotBeMadeCleanIsClosedAndNeverHandedOutAgain) {
    const Acquired first = AcquireFor({});
    ASSERT_NE(first.entry, nullptr);
    const std::string folder = servers.Folder("TEST");
    std::filesystem::rename(folder, folder + ".down");
    GlobalConnList_Release(first.entry.get());

    const SybaseMessage last = SybaseLastMessage();
    EXPECT_EQ(last.number, 6);
    EXPECT_EQ(qx::WideToUtf8(last.text),
              "severity(7)\nnumber(6)\norigin(5)\nlayer(5)\nDescription:\n    ct_send(): network "
              "packet layer: internal net library error: Net-Library operation terminated due "
              "to disconnect\n[QuorvixDB: Sybase Client Library error]");
    EXPECT_EQ(SybaseConnectionOf(*first.entry), nullptr);
    EXPECT_EQ(first.entry->Counters().current, 0);
    EXPECT_EQ(first.entry->Counters().busy, 1);
    const std::string log = LogText();
    EXPECT_NE(log.find("[CheckErr_Sybase Error info]ct_send"), std::string::npos);
    EXPECT_NE(log.find("将释放一个SYBASE连接 ......"), std::string::npos);
    EXPECT_NE(log.find("已释放此连接"), std::string::npos);

    std::filesystem::rename(folder + ".down", folder);
    const Acquired second = AcquireFor({});
    ASSERT_NE(second.entry, nullptr);
    EXPECT_NE(second.entry, first.entry);
    EXPECT_EQ(second.isNew, 1);
    EXPECT_EQ(GlobalConnList_Count(), 2);
}

// An entry taken out of the list while its holder has a transaction open and rows pending is
// closed all the same once the holder gives it back: its changes are rolled back and the
// database is free for others.
TEST_F(SybaseStandin, EntryRemovedWithResultsPendingIsClosedAllTheSame) {
    const Acquired held = AcquireFor({});
    ASSERT_NE(held.entry, nullptr);
    CS_CONNECTION* connection = SybaseConnectionOf(*held.entry);
    RunBatch(connection, "begin transaction; insert into t values (1)");
    CS_COMMAND* pending = nullptr;
    RunBatch(connection, "select a from t", &pending);
    ASSERT_NE(pending, nullptr);
    GlobalConnList_Remove(held.entry.get());
    EXPECT_TRUE(held.entry->Dead());
    EXPECT_EQ(SybaseConnectionOf(*held.entry), connection);  // held: not closed under its holder

    GlobalConnList_Release(held.entry.get());
    EXPECT_EQ(SybaseConnectionOf(*held.entry), nullptr);
    sqlite3* other = nullptr;
    sqlite3_open(servers.File("TEST", "sales").c_str(), &other);
    EXPECT_EQ(sqlite3_exec(other, "insert into t values (2)", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other);
    sqlite3_close(other);
    EXPECT_EQ(servers.Column("TEST", "sales", "select a from t"), std::vector<std::string>{"2"});
    const std::string log = LogText();
    EXPECT_NE(log.find("已释放此连接"), std::string::npos);
    EXPECT_EQ(Count(log, "[CheckErr_Sybase Error info]ct_close"), 1u);  // refused, then forced
    EXPECT_EQ(log.find("[CheckErr_Sybase Error info]ct_con_drop"), std::string::npos);
}

// A pooled connection sets up a context of its own and makes it the shared one, which later
// list entries then use; its failures give the pool's texts.
TEST_F(SybaseStandin, PooledConnectionUsesAContextOfItsOwnAndPublishesIt) {
    const Acquired listed = AcquireFor({});
    ASSERT_NE(listed.entry, nullptr);
    CS_CONTEXT* listContext = SybaseSharedContext();

    ConnPool pool;
    const qx::Bstr server(u"TEST"), database(u"sales"), user(u"rep"), password(u"s3cret"),
        wrong(u"nope");
    int isNew = -1;
    qx::Bstr error;
    EXPECT_EQ(pool.Pick(2, server.get(), database.get(), nullptr, nullptr, user.get(), wrong.get(),
                        &isNew, error.Out()),
              nullptr);
    EXPECT_EQ(error.view(), kPooledFailed);
    EXPECT_EQ(SybaseSharedContext(), listContext);  // nothing published by a failed connect

    QXDbConnection* pooled = pool.Pick(2, server.get(), database.get(), nullptr, nullptr,
                                       user.get(), password.get(), &isNew, error.Out());
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(isNew, 1);
    CS_CONTEXT* own = SybaseContextOf(*pooled);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, listContext);
    EXPECT_EQ(SybaseSharedContext(), own);
    EXPECT_EQ(RunBatch(SybaseConnectionOf(*pooled), "insert into t values (2)").ended,
              CS_END_RESULTS);
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(own));
    EXPECT_NE(LogText().find("设置全局连接信息：[Sybase_Context(" + address + ")]"),
              std::string::npos);

    // The entry made on the first context keeps working; a new one is made on the pooled one's.
    EXPECT_EQ(RunBatch(SybaseConnectionOf(*listed.entry), "insert into t values (3)").ended,
              CS_END_RESULTS);
    Login hr;
    hr.database = u"hr";
    EXPECT_NE(AcquireFor(hr).entry, nullptr);

    {
        CritSecLock poolLock(&Config().poolLock);
        pool.ReleaseAll();
    }
    EXPECT_NE(LogText().find("将释放一个SYBASE连接 ...\r\n"), std::string::npos);
    EXPECT_EQ(servers.Column("TEST", "sales", "select a from t order by a"),
              (std::vector<std::string>{"2", "3"}));
}

TEST_F(SybaseStandin, UnloadEndsTheContextAndFreesBothLibrariesAndALaterConnectLoadsAgain) {
    ASSERT_NE(AcquireFor({}).entry, nullptr);
    EXPECT_FALSE(qxtest::MappedFiles("standin/ctlib/libcs.so").empty());
    FreeIdleGlobalConnections();
    EXPECT_FALSE(SybaseLibrariesLoaded());
    EXPECT_EQ(SybaseSharedContext(), nullptr);
    EXPECT_TRUE(qxtest::MappedFiles("standin/ctlib/libcs.so").empty());
    EXPECT_TRUE(qxtest::MappedFiles("standin/ctlib/libct.so").empty());
    const std::string log = LogText();
    for (const char* line : {"unload librarys of SYBASE ...", "unload SYBASE cs librarys ok",
                             "unload SYBASE ct librarys ok"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    const Acquired again = AcquireFor({});
    ASSERT_NE(again.entry, nullptr);
    EXPECT_EQ(again.isNew, 1);
    EXPECT_EQ(Count(LogText(), "load librarys of Sybase ...OK"), 2u);
}

// Two threads run failing statements on two connections of the one context while a third reads
// the last message: every read is a whole message of one of them (ThreadSanitizer watches).
class SybaseThreads : public SybaseStandin {};

TEST_F(SybaseThreads, MessagesOfTwoConnectionsAtOnce) {
    const Acquired one = AcquireFor({});
    Login hr;
    hr.database = u"hr";
    const Acquired two = AcquireFor(hr);
    ASSERT_NE(one.entry, nullptr);
    ASSERT_NE(two.entry, nullptr);
    // An earlier test of this process may have left a message of its own.
    ClearSybaseLastMessage();
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    auto fail = [](CS_CONNECTION* connection, const char* table) {
        for (int i = 0; i < kRounds; ++i)
            RunBatch(connection, std::string("select * from ") + table);
    };
    std::thread reader([&] {
        while (!done.load()) {
            const SybaseMessage last = SybaseLastMessage();
            const std::string text = qx::WideToUtf8(last.text);
            const bool whole =
                (last.number == 0 && text.empty()) ||
                (last.number == 208 && text.rfind("number(208)", 0) == 0 &&
                 text.find("[QuorvixDB: Sybase server message]") != std::string::npos);
            if (!whole) ++torn;
        }
    });
    std::thread first(fail, SybaseConnectionOf(*one.entry), "nosuch_one");
    std::thread second(fail, SybaseConnectionOf(*two.entry), "nosuch_two");
    first.join();
    second.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(SybaseLastMessage().number, 208);
    EXPECT_EQ(Count(LogText(), "no such table: nosuch_"), 2u * kRounds);
}

}  // namespace
