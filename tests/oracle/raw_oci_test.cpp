// The raw OCI connections of Type 1: pooled connections with handles of their own, entries
// of the process-wide list with sessions on the shared handles, their failures and texts,
// the check of OCI results, and the unload that lets the handles and the library go.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backends/oracle/oracle_globals.h"
#include "backends/oracle/oracle_listed_client.h"
#include "backends/oracle/oracle_pooled_client.h"
#include "core/module/module.h"
#include "core/pool/conn_pool.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/global_conn_list.h"
#include "tests/doubles/recording_host.h"
#include "tests/oracle/oracle_fixture.h"
#include "tests/support/connection_key.h"

namespace {

using qxoracle::OracleTest;
using qxtest::Acquired;
using qxtest::Picked;

struct Key {
    std::optional<std::u16string> database = u"ORCL";
    std::optional<std::u16string> user = u"SCOTT";
    std::optional<std::u16string> password = u"tiger";
};

qx::Bstr Text(const std::optional<std::u16string>& text) {
    return text ? qx::Bstr(*text) : qx::Bstr();
}

Picked Pick(ConnPool& pool, const Key& key) {
    Picked picked;
    picked.connection = qxtest::TakeInto(picked, [&](int* isNew, BSTR* error) {
        return pool.Pick(qxDBOracle, nullptr, Text(key.database).get(), nullptr, nullptr,
                         Text(key.user).get(), Text(key.password).get(), isNew, error);
    });
    return picked;
}

Acquired Acquire(const Key& key) {
    Acquired acquired;
    acquired.entry = qxtest::TakeInto(acquired, [&](int* isNew, BSTR* error) {
        return GlobalConnList_Acquire(qxDBOracle, nullptr, Text(key.database).get(), nullptr,
                                      Text(key.user).get(), Text(key.password).get(), isNew, error);
    });
    return acquired;
}

class RawOciTest : public OracleTest {
  protected:
    void SetUp() override {
        OracleTest::SetUp();
        Config().connection_per_apps = 10;
    }
    // What the log gained since the last call.
    std::u16string NewLines() {
        const std::u16string log = LogText();
        const std::u16string added = log.substr(std::min(seen_, log.size()));
        seen_ = log.size();
        return added;
    }
    static size_t Occurrences(const std::u16string& text, std::u16string_view part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    size_t seen_ = 0;
};

// A pooled connection makes its own handles and session, publishes them, is reused while it
// is not busy, and ends its session with the pool; its handles stay shared until the unload.
TEST_F(RawOciTest, PooledConnectionsConnectPublishAndEnd) {
    {
        ConnPool pool;
        const Picked first = Pick(pool, Key{});
        ASSERT_NE(first.connection, nullptr) << qx::WideToUtf8(first.error);
        EXPECT_EQ(first.isNew, 1);
        EXPECT_EQ(first.connection->Connected(), 1);
        EXPECT_NE(OraclePooledSession(*first.connection), nullptr);
        EXPECT_EQ(LiveHandles(), 5u);  // environment, error, service context, server, session
        ASSERT_NE(SharedOciHandles(), nullptr);
        EXPECT_NE(SharedOciHandles()->server, nullptr);
        const Picked again = Pick(pool, Key{});
        EXPECT_EQ(again.connection, first.connection);
        EXPECT_EQ(again.isNew, 0);
        EXPECT_EQ(first.connection->CurrentUses(), 2);
        EXPECT_EQ(LiveHandles(), 5u);
        EXPECT_EQ(Occurrences(NewLines(), u"i\t设置全局连接信息：[Oracle_Env("), 2u);
    }
    EXPECT_NE(NewLines().find(u"!\t将释放一个 ORACLE 连接 ..."), std::u16string::npos);
    EXPECT_EQ(LiveHandles(), 4u);  // the session went; the published handles are still shared
    UnloadOracleLibrarys();
    const std::u16string unload = NewLines();
    EXPECT_NE(unload.find(u"!\tunload librarys of ORACLE ..."), std::u16string::npos);
    EXPECT_NE(unload.find(u"!\tunload ORACLE librarys ok"), std::u16string::npos);
    EXPECT_EQ(LiveHandles(), 0u);
    EXPECT_EQ(OracleLibrary(), nullptr);
    UnloadOracleLibrarys();  // nothing left to unload
    EXPECT_EQ(NewLines(), u"");
}

TEST_F(RawOciTest, PooledFailuresGiveTheirTextsAndLeaveNoHandle) {
    struct Case {
        const char* what;
        Key key;
        std::u16string text;
        const char16_t* logged;
    };
    const std::u16string failed = u"连接 ORACLE 数据库中发生不可预知的错误";
    const Case cases[] = {
        {"no user", {u"ORCL", std::nullopt, u"tiger"}, u"未提供 ORACLE 用户名", nullptr},
        {"an empty user", {u"ORCL", u"", u"tiger"}, u"未提供 ORACLE 用户名", nullptr},
        {"no password", {u"ORCL", u"SCOTT", std::nullopt}, u"未提供 ORACLE 口令", nullptr},
        {"a wrong password",
         {u"ORCL", u"SCOTT", u"wrong"},
         failed,
         u"!\tORA-01017: invalid username/password; logon denied"},
        {"an unknown service", {u"NOWHERE", u"SCOTT", u"tiger"}, failed, u"!\tORA-12154: "},
        {"no database", {std::nullopt, u"SCOTT", u"tiger"}, failed, nullptr},
    };
    ConnPool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewLines();
        const Picked picked = Pick(pool, c.key);
        EXPECT_EQ(picked.connection, nullptr);
        EXPECT_EQ(picked.error, c.text);
        EXPECT_EQ(pool.Count(), 0u);
        EXPECT_EQ(LiveHandles(), 0u);
        const std::u16string lines = NewLines();
        if (c.logged != nullptr) {
            EXPECT_NE(lines.find(c.logged), std::u16string::npos) << qx::WideToUtf8(lines);
        }
        EXPECT_EQ(lines.find(u"tiger"), std::u16string::npos);
    }
}

// Entries begin their sessions on the shared handles: a second key reuses an idle entry, and
// another database reuses the first entry's server attachment. Freeing the list ends the
// sessions; the unload frees the shared handles.
TEST_F(RawOciTest, ListEntriesShareTheHandlesAndEndTheirSessions) {
    const Acquired first = Acquire(Key{});
    ASSERT_NE(first.entry, nullptr) << qx::WideToUtf8(first.error);
    EXPECT_EQ(first.isNew, 1);
    EXPECT_NE(OracleListedSession(*first.entry), nullptr);
    EXPECT_EQ(LiveHandles(), 5u);
    const Acquired reused = Acquire(Key{});
    EXPECT_EQ(reused.entry, first.entry);
    EXPECT_EQ(reused.isNew, 0);
    // NOWHERE is no service of the stand-in: only the attachment already made lets it in.
    const Acquired other = Acquire({u"NOWHERE", u"ADAMS", u"wood"});
    ASSERT_NE(other.entry, nullptr) << qx::WideToUtf8(other.error);
    EXPECT_EQ(other.isNew, 1);
    EXPECT_EQ(LiveHandles(), 6u);
    EXPECT_EQ(GlobalConnList_Count(), 2);

    qx::ComPtr<IQXDb> db = Db();
    NewLines();
    EXPECT_EQ(Backend(db).TestConnectionOfOracle(), 1);
    EXPECT_NE(NewLines().find(u"!\tTest Connection Of Oracle...valid!"), std::u16string::npos);
    db.Reset();

    for (const GlobalConnRef& entry : {first.entry, reused.entry, other.entry})
        GlobalConnList_Release(entry.get());
    NewLines();
    FreeIdleGlobalConnections();  // the unload check: the list, then the libraries
    const std::u16string lines = NewLines();
    EXPECT_EQ(Occurrences(lines, u"!\t将释放一个 ORACLE 连接 ......"), 2u);
    EXPECT_EQ(Occurrences(lines, u"!\t已释放此连接"), 2u);
    EXPECT_LT(lines.rfind(u"已释放此连接"), lines.find(u"unload librarys of ORACLE ..."));
    EXPECT_NE(lines.find(u"!\tunload ORACLE librarys ok"), std::u16string::npos);
    EXPECT_EQ(lines.find(u"Error - "), std::u16string::npos) << qx::WideToUtf8(lines);
    EXPECT_EQ(LiveHandles(), 0u);
}

TEST_F(RawOciTest, ListFailuresGiveTheirTextsAndNoEntry) {
    struct Case {
        const char* what;
        Key key;
        std::u16string text;
    };
    const Case cases[] = {
        {"an empty user", {u"ORCL", u"", u"tiger"}, u"未提供 ORACLE 用户名"},
        {"an empty password", {u"ORCL", u"SCOTT", u""}, u"未提供 ORACLE 口令"},
        {"a wrong password",
         {u"ORCL", u"SCOTT", u"wrong"},
         u"连接 ORACLE 数据库中发生不可预知的错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Acquired acquired = Acquire(c.key);
        EXPECT_EQ(acquired.entry, nullptr);
        EXPECT_EQ(acquired.error, c.text);
        EXPECT_EQ(GlobalConnList_Count(), 0);
    }
    // The refused session is gone; the shared handles made for it stay.
    EXPECT_EQ(LiveHandles(), 4u);
    EXPECT_NE(NewLines().find(u"!\tORA-01017: invalid username/password; logon denied"),
              std::u16string::npos);
    // A client that never connected has no session to end, and says nothing.
    MakeOracleListedClient()->Disconnect();
    EXPECT_EQ(NewLines().find(u"ORACLE 连接"), std::u16string::npos);
}

// A pooled connection's published handles serve the list entries that connect after it; the
// entries keep what their sessions were begun on after the pool has gone.
TEST_F(RawOciTest, EntriesBegunOnPublishedHandlesOutliveThePool) {
    Acquired entry;
    {
        ConnPool pool;
        ASSERT_NE(Pick(pool, Key{}).connection, nullptr);
        entry = Acquire({u"NOWHERE", u"ADAMS", u"wood"});
        ASSERT_NE(entry.entry, nullptr) << qx::WideToUtf8(entry.error);
        EXPECT_EQ(LiveHandles(), 6u);
    }
    GlobalConnList_Release(entry.entry.get());
    entry.entry.reset();
    NewLines();
    FreeIdleGlobalConnections();
    const std::u16string lines = NewLines();
    EXPECT_EQ(Occurrences(lines, u"!\t已释放此连接"), 1u);
    EXPECT_EQ(lines.find(u"Error - "), std::u16string::npos) << qx::WideToUtf8(lines);
    EXPECT_EQ(LiveHandles(), 0u);
}

// cleanup_oracle lets the shared server, service context and error handle go and keeps the
// environment; the next entry makes them again.
TEST_F(RawOciTest, CleanupKeepsTheEnvironment) {
    Acquired first = Acquire(Key{});
    ASSERT_NE(first.entry, nullptr);
    GlobalConnList_Release(first.entry.get());
    {
        CritSecLock lock(&Config().poolLock);
        GlobalConnList_FreeAll(GlobalConnList_Head());
        GlobalConnList_ResetHead();
    }
    first.entry.reset();
    EXPECT_EQ(LiveHandles(), 4u);
    cleanup_oracle();
    EXPECT_NE(NewLines().find(u"!\tcleanup_oracle!"), std::u16string::npos);
    EXPECT_EQ(LiveHandles(), 1u);
    const Acquired again = Acquire(Key{});
    ASSERT_NE(again.entry, nullptr) << qx::WideToUtf8(again.error);
    EXPECT_EQ(LiveHandles(), 5u);
}

TEST_F(RawOciTest, ResultsAreCheckedAndLogged) {
    // A refused log-on leaves its record in the shared error handle.
    ASSERT_EQ(Acquire({u"ORCL", u"SCOTT", u"wrong"}).entry, nullptr);
    struct Case {
        sword status;
        int result;
        const char16_t* logged;  // null: no line
    };
    const Case cases[] = {
        {OCI_SUCCESS, 1, nullptr},
        {OCI_SUCCESS_WITH_INFO, 1, u"!\tError - OCI_SUCCESS_WITH_INFO\r\n"},
        {OCI_NO_DATA, 1, nullptr},
        {OCI_NEED_DATA, 0, u"!\tError - OCI_NEED_DATA\r\n"},
        {OCI_ERROR, 0, u"!\tORA-01017: invalid username/password; logon denied"},
        {OCI_INVALID_HANDLE, 0, u"!\tError - OCI_INVALID_HANDLE\r\n"},
        {OCI_STILL_EXECUTING, 0, u"!\tError - OCI_STILL_EXECUTE\r\n"},
        {OCI_CONTINUE, 0, u"!\tError - OCI_CONTINUE\r\n"},
        {7, 0, nullptr},
    };
    qx::ComPtr<IQXDb> db = Db();
    OracleBackend& backend = Backend(db);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        NewLines();
        EXPECT_EQ(CheckErr_OCI(c.status), c.result);
        const std::u16string lines = NewLines();
        if (c.logged == nullptr) {
            EXPECT_EQ(lines, u"");
        } else {
            EXPECT_NE(lines.find(c.logged), std::u16string::npos) << qx::WideToUtf8(lines);
        }
        // The back-end's own check: the same, but no data is a warning and sets its flag, and
        // an error's record becomes the object's error.
        EXPECT_EQ(backend.CheckErr_Oracle(c.status), c.result);
        const std::u16string own = NewLines();
        if (c.status == OCI_NO_DATA) {
            EXPECT_NE(own.find(u"!\tError - OCI_NODATA\r\n"), std::u16string::npos);
        } else if (c.logged == nullptr) {
            EXPECT_EQ(own, u"");
        } else {
            EXPECT_NE(own.find(c.logged), std::u16string::npos) << qx::WideToUtf8(own);
        }
    }
    EXPECT_TRUE(backend.NoData());
    EXPECT_EQ(qxtest::ErrorOf(db.get()).code, 1017);
    EXPECT_EQ(qxtest::ErrorOf(db.get()).text,
              u"ORA-01017: invalid username/password; logon denied\n");
}

// The object's own pooled Oracle connection, kept for its life.
TEST_F(RawOciTest, ObjectKeepsItsPooledConnection) {
    qx::ComPtr<IQXDb> db = Db();
    qx::Bstr text;
    EXPECT_EQ(Backend(db).Connect_Inter_Oracle(text.Out()), 1);
    QXDbConnection* kept = Backend(db).PooledOracleConnection();
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(OraclePooledSession(*kept), nullptr);
    EXPECT_EQ(Backend(db).Connect_Inter_Oracle(text.Out()), 1);
    EXPECT_EQ(Backend(db).PooledOracleConnection(), kept);
    EXPECT_EQ(kept->CurrentUses(), 1);

    qx::ComPtr<IQXDb> refused = Db(u"SCOTT", u"wrong");
    EXPECT_EQ(Backend(refused).Connect_Inter_Oracle(text.Out()), 0);
    EXPECT_EQ(text.view(), u"连接 ORACLE 数据库中发生不可预知的错误");
    EXPECT_EQ(Backend(refused).PooledOracleConnection(), nullptr);
}

// What the host is told of the object's pooled connection: a new one, one its pool already
// held, a refused one; a connection the object keeps is not told of again. No signal follows.
TEST_F(RawOciTest, TheHostIsToldOfEachPooledConnection) {
    using Messages = std::vector<std::pair<SHORT, std::u16string>>;
    qxtest::RecordingHost host;  // outlives the objects, which tell it of their end
    LONG lastIdentifier = 0;
    const auto attach = [&](const qx::ComPtr<IQXDb>& db) {
        qx::ComPtr<IHostLinkInit> link;
        db->QueryInterface(IID_IHostLinkInit, reinterpret_cast<void**>(link.Out()));
        EXPECT_EQ(link->Init(&host, ++lastIdentifier), S_OK);
    };
    // The status messages and signals (kind -1) the host received, emptied as they are read.
    const auto told = [&] {
        Messages found;
        for (const qxtest::RecordingHost::Call& call : host.calls)
            if (call.slot == 30)
                found.emplace_back(call.value, call.text);
            else if (call.slot == 34)
                found.emplace_back(SHORT{-1}, u"");
        host.calls.clear();
        return found;
    };
    qx::Bstr text;

    qx::ComPtr<IQXDb> db = Db();
    attach(db);
    ASSERT_EQ(Backend(db).Connect_Inter_Oracle(text.Out()), 1);
    EXPECT_EQ(told(), (Messages{{0, u"新建连接成功"}}));
    ASSERT_EQ(Backend(db).Connect_Inter_Oracle(text.Out()), 1);
    EXPECT_EQ(told(), Messages{});

    // The pool of the object already holds a free connection for its properties.
    qx::ComPtr<IQXDb> reusing = Db();
    attach(reusing);
    QXDb& object = qxtest::Impl(reusing);
    int isNew = 0;
    QXDbConnection* held = object.GetConnPool().Pick(
        qxDBOracle, object.Server().get(), object.Database().get(), object.ConnectionString().get(),
        nullptr, object.User().get(), object.Password().get(), &isNew, text.Out());
    ASSERT_NE(held, nullptr) << qx::WideToUtf8(text.view());
    held->Release();
    ASSERT_EQ(Backend(reusing).Connect_Inter_Oracle(text.Out()), 1);
    EXPECT_EQ(Backend(reusing).PooledOracleConnection(), held);
    EXPECT_EQ(told(), (Messages{{0, u"选择现有连接"}}));

    qx::ComPtr<IQXDb> refused = Db(u"SCOTT", u"wrong");
    attach(refused);
    EXPECT_EQ(Backend(refused).Connect_Inter_Oracle(text.Out()), 0);
    EXPECT_EQ(told(), (Messages{{0, u"新建连接失败！"}}));
}

// Without a client library nothing connects, each with its missing-library text, and no
// handle is made.
TEST_F(RawOciTest, WithoutTheLibraryNothingConnects) {
    UseClientIn(qxoracle::kLackingDir);
    ConnPool pool;
    EXPECT_EQ(Pick(pool, Key{}).error,
              u"缺少 ORACLE 数据库支持文件！请检查 ORACLE 是否安装正确，注册表中值 ORACLE_HOME "
              u"是否存在？");
    EXPECT_EQ(Acquire(Key{}).error, u"缺少 ORACLE 数据库支持文件");
    EXPECT_EQ(OracleLibrary(), nullptr);
    EXPECT_EQ(SharedOciHandles(), nullptr);
    qx::ComPtr<IQXDb> db = Db();
    NewLines();
    EXPECT_EQ(Backend(db).TestConnectionOfOracle(), 0);
    EXPECT_NE(NewLines().find(u"!\texception throw in TestConnectionOfOracle!"),
              std::u16string::npos);
    UnloadOracleLibrarys();
    EXPECT_EQ(NewLines(), u"");
}

}  // namespace
