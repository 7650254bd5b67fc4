/*
 * Exercises the connection pool by asking it for connections and checking what comes back: a new
 * or reused connection, or a refusal with its text. Picks go through PickFrom with a Key, and the
 * fixture puts a recording ADO class in place, so the tests can count opens and live ADO objects
 * against a baseline taken beforehand. Limits come from the shared Config(), which the tests
 * change directly. The log tests attach the component with a log and then read the written lines
 * back. The last test runs the same pick and release path from several threads over several
 * objects.
 */
#include "core/pool/conn_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/ado/ado_pooled_client.h"
#include "core/module/module.h"
#include "core/pool/crit_sec_lock.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com_runtime.h"
#include "tests/doubles/recording_ado_connection.h"
#include "tests/support/attached_component.h"
#include "tests/support/connection_key.h"
#include "tests/support/log_lines.h"
#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::TheAdoRecord;

// Used for exact comparison, both as the error text of a refused pick and, in the threaded test,
// to tell a refusal at the limit from another failure.
const std::u16string kLimitText = u"连接数达到阀值";
const std::u16string kOracleMissing =
    u"缺少 ORACLE 数据库支持文件！请检查 ORACLE 是否安装正确，注册表中值 ORACLE_HOME 是否存在？";
const std::u16string kSybaseMissing =
    u"缺少 SYBASE 数据库支持文件！请检查 SYBASE "
    u"是否安装正确，注册表HKEY_LOCAL_MACHINE\\SOFTWARE\\SYBASE\\SETUP是否存在？";

using qxtest::Key;
using qxtest::KeyText;
using qxtest::Picked;
using qxtest::PickFrom;

class ConnPoolTest : public ::testing::Test {
  protected:
    // Passing false leaves the component unattached, so that a test body can attach it with a log
    // instead.
    explicit ConnPoolTest(bool attachNow = true) : component(attachNow) { CoInitialize(nullptr); }
    ~ConnPoolTest() override {
        // Puts the code page back even when an ASSERT has left the test body early, since the
        // fixture is destroyed either way.
        QxSetAnsiCodePage(0);
        CoUninitialize();
    }

    qxtest::AttachedComponent component;
    // Held in an optional so that a test can take the class away halfway through; the
    // missing-class test does this with reset().
    std::optional<qxtest::ScopedAdoClass> adoClass{std::in_place};
};

// A test built on this fixture calls component.AttachWithLog() before it touches a pool, because
// nothing is attached until then.
class ConnPoolLogTest : public ConnPoolTest {
  protected:
    ConnPoolLogTest() : ConnPoolTest(false) {}
};

TEST_F(ConnPoolTest, NewAdoConnectionIsOpenedWithTheEffectiveStringAndCountsOneUse) {
    ConnPool pool;
    // Opens are compared with a count taken first, so calls recorded earlier cannot disturb the
    // result.
    const size_t opensBefore = TheAdoRecord().Opens().size();
    const Picked first = PickFrom(pool, Key{});
    ASSERT_NE(first.connection, nullptr);
    EXPECT_EQ(first.isNew, 1);
    EXPECT_FALSE(first.errorGiven);
    EXPECT_EQ(first.connection->Connected(), 1);
    // The pick itself is the first use; no AddRef is needed after it, and one Release balances it.
    EXPECT_EQ(first.connection->CurrentUses(), 1);
    EXPECT_EQ(first.connection->CumulativeUses(), 1);
    EXPECT_NE(AdoConnectionOf(*first.connection), nullptr);
    // The connection keeps both strings: the one asked for, with rel.mdb, and the effective one,
    // with /project/rel.mdb. Only the effective one is expected in the ADO open call below.
    EXPECT_EQ(first.connection->ConnectionString().view(), u"Provider=X;Data Source=rel.mdb");
    EXPECT_EQ(first.connection->EffectiveConnectionString().view(),
              u"Provider=X;Data Source=/project/rel.mdb");

    const std::vector<qxtest::AdoOpenCall> opens = TheAdoRecord().Opens();
    // Must stop the test on a mismatch, because back() on an empty vector is undefined.
    ASSERT_EQ(opens.size(), opensBefore + 1);
    const qxtest::AdoOpenCall& open = opens.back();
    EXPECT_EQ(open.connectionString, u"Provider=X;Data Source=/project/rel.mdb");
    EXPECT_TRUE(open.userIdEmpty);
    EXPECT_TRUE(open.passwordEmpty);
    EXPECT_EQ(open.options, 0);
    EXPECT_EQ(open.timeout, 80);
    EXPECT_EQ(open.location, adUseClient);

    // The same key again: the same connection, one more use, and no second open.
    const Picked again = PickFrom(pool, Key{});
    EXPECT_EQ(again.connection, first.connection);
    EXPECT_EQ(again.isNew, 0);
    // Both picks returned the same object, so the second use is visible through the first pointer.
    EXPECT_EQ(first.connection->CurrentUses(), 2);
    EXPECT_EQ(first.connection->CumulativeUses(), 2);
    EXPECT_EQ(TheAdoRecord().Opens().size(), opensBefore + 1);
}

// Outcome of each pick of the same key, without releasing: N a new connection, R an existing
// one, - none.
struct PickCase {
    const char* name;
    int32_t connectionMax;
    int32_t perApps;
    SHORT type;
    // One character per pick, so the length of the string also sets how many picks the case makes:
    // "NRNR-" means five.
    std::string outcomes;
    // Number of connections the pool holds after the last pick; it equals the number of N
    // outcomes, as refused picks add nothing.
    size_t poolSize;
    std::optional<std::u16string> lastError;  // nullopt: no error text given back
};

// A connection is busy once its uses reach connection_per_apps, and a busy one is not shared. With
// limit 2 and per-apps 2, the first pick creates a connection, the second shares it and makes it
// busy, the third creates another, the fourth fills that one, and the fifth finds both busy and
// the pool full, so it gets the limit text.
TEST_F(ConnPoolTest, PicksFollowTheLimitTheBusyRuleAndTheType) {
    // The Oracle and Sybase rows expect the client software to be absent where the tests run; the
    // refusal then carries the text for that database, and the pool stays empty.
    const PickCase cases[] = {
        {"limit 0 allows no connection", 0, 10, 0, "--", 0, kLimitText},
        {"negative limit sets none", -1, 1, 0, std::string(25, 'N'), 25, std::nullopt},
        {"per-apps 1: busy at once, each pick a new one", 20, 1, 0, "NNN", 3, std::nullopt},
        {"per-apps 10: one connection shared", 20, 10, 0, "NRR", 1, std::nullopt},
        {"per-apps 2 on SQL Server", 20, 2, 3, "NRNRN", 3, std::nullopt},
        {"per-apps 0: never reused", 20, 0, 0, "NN", 2, std::nullopt},
        {"busy at the limit", 1, 1, 0, "N-", 1, kLimitText},
        {"shared up to the limit, then none", 2, 2, 0, "NRNR-", 2, kLimitText},
        {"type 4", 20, 10, 4, "-", 0, std::nullopt},
        {"type 5", 20, 10, 5, "-", 0, std::nullopt},
        {"type 99", 20, 10, 99, "-", 0, std::nullopt},
        {"Oracle without its client layer", 20, 10, 1, "-", 0, kOracleMissing},
        {"Sybase without its client libraries", 20, 10, 2, "-", 0, kSybaseMissing},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        Config().connection_max = c.connectionMax;
        Config().connection_per_apps = c.perApps;
        // Taken before the pool exists, so the differences below count only what this case opened.
        const int liveBefore = TheAdoRecord().live;
        {
            // The inner block ends the pool before the final check on live ADO objects.
            ConnPool pool;
            Key key;
            key.type = c.type;
            // Declared outside the loop because only the error of the final pick is compared with
            // the case.
            Picked last;
            for (size_t i = 0; i < c.outcomes.size(); ++i) {
                SCOPED_TRACE("pick " + std::to_string(i));
                last = PickFrom(pool, key);
                switch (c.outcomes[i]) {
                    case 'N':
                        // Fatal on purpose: the next lines dereference the pointer.
                        ASSERT_NE(last.connection, nullptr);
                        EXPECT_EQ(last.isNew, 1);
                        EXPECT_EQ(last.connection->CurrentUses(), 1);
                        break;
                    case 'R':
                        ASSERT_NE(last.connection, nullptr);
                        EXPECT_EQ(last.isNew, 0);
                        // No use is released in this test, so a reused connection has at least its
                        // creator's use and this one.
                        EXPECT_GT(last.connection->CurrentUses(), 1);
                        break;
                    default:
                        EXPECT_EQ(last.connection, nullptr);
                        EXPECT_EQ(last.isNew, 0);
                }
            }
            EXPECT_EQ(pool.Count(), c.poolSize);
            // Tells "no text given back" apart from a text that is merely empty.
            EXPECT_EQ(last.errorGiven, c.lastError.has_value());
            if (c.lastError) {
                EXPECT_EQ(last.error, *c.lastError);
            }
            // Only the connections in the pool hold an ADO object; failed ones let theirs go.
            const bool ado = c.type == 0 || c.type == 3;
            EXPECT_EQ(TheAdoRecord().live - liveBefore, ado ? static_cast<int>(c.poolSize) : 0);
        }
        // The picks were never released, yet ending the pool still closes its connections:
        // outstanding uses do not keep them alive.
        EXPECT_EQ(TheAdoRecord().live, liveBefore);
    }
}

// The key of a second pick differs from the first in one field: it shares the first
// connection only when the field matches.
struct KeyCase {
    const char* name;
    // A pointer to member lets one loop vary any string of the key while the other fields keep
    // equal defaults, so a mismatch can only come from this field.
    std::optional<qx::Bstr> Key::*field;
    // Null stands for an absent string, and u"" for one that is present but empty.
    const char16_t* stored;
    std::u16string_view asked;  // data() null: absent
    bool shared;
};

TEST_F(ConnPoolTest, KeyStringsMatchExactlyAndAbsentIsNotEmpty) {
    // A default string_view has a null data() pointer, whereas one made from u"" has length 0 but
    // a non-null pointer. The table relies on this to express absent and empty separately.
    const std::u16string_view absent;
    // In the NUL row the explicit length 4 carries p, w, the NUL and x into the key, and the pick
    // still matches the stored "pw", as comparison ends at the NUL.
    const KeyCase cases[] = {
        {"absent server matches absent", &Key::server, nullptr, absent, true},
        {"absent server is not empty", &Key::server, nullptr, u"", false},
        {"empty database is not absent", &Key::database, u"", absent, false},
        {"empty matches empty", &Key::database, u"", u"", true},
        {"absent connection string is not empty", &Key::connectionString, nullptr, u"", false},
        {"absent user is not empty", &Key::user, nullptr, u"", false},
        {"empty password is not absent", &Key::password, u"", absent, false},
        {"case counts", &Key::user, u"Sa", u"sa", false},
        {"compared up to the first NUL", &Key::password, u"pw", std::u16string_view(u"pw\0x", 4),
         true},
        {"a different password", &Key::password, u"pw", u"pw2", false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pool per case, so that Count() is 1 or 2 for this pair of keys alone.
        ConnPool pool;
        Key first;
        first.*c.field = KeyText(c.stored);
        Key second;
        // Tests data() rather than empty(), because absent and empty both have length 0.
        second.*c.field =
            c.asked.data() ? std::optional<qx::Bstr>(qx::Bstr(c.asked)) : std::optional<qx::Bstr>();
        const Picked a = PickFrom(pool, first);
        const Picked b = PickFrom(pool, second);
        ASSERT_NE(a.connection, nullptr);
        ASSERT_NE(b.connection, nullptr);
        EXPECT_EQ(a.connection == b.connection, c.shared);
        EXPECT_EQ(pool.Count(), c.shared ? 1u : 2u);
    }
    // The type is part of the key too.
    ConnPool pool;
    // Both types are opened through ADO and the remaining key fields are equal, so only the type
    // can keep the two connections apart.
    Key oledb;
    Key sqlServer;
    sqlServer.type = 3;
    EXPECT_NE(PickFrom(pool, oledb).connection, PickFrom(pool, sqlServer).connection);
}

// Works on QXDbConnection objects directly, without a pool or an open. Construction counts as one
// use, AddRef raises both counters, and Release lowers only the current one, stopping at zero.
TEST_F(ConnPoolTest, ReleaseNeverGoesBelowZeroAndReappliesTheBusyRule) {
    // Steps: A AddRef, R Release, 0 connection_per_apps := 0; then current, busy, cumulative.
    struct Step {
        char op;
        int32_t current;
        int busy;
        int32_t cumulative;
    };
    struct UseCase {
        const char* name;
        SHORT type;
        int32_t perApps;
        std::vector<Step> steps;
    };
    // For ADO and Oracle, busy means current uses >= connection_per_apps: with 2, AddRef gives 2
    // uses and busy, and Release gives 1 and free. Sybase is busy from the first use, even with a
    // setting of 10. Type 99 keeps its flag: 2 uses against a setting of 0 would be busy under the
    // ADO rule, but it stays 0.
    const UseCase cases[] = {
        {"ADO with per-apps 1", 0, 1, {{'R', 0, 0, 1}, {'R', 0, 0, 1}, {'0', 0, 1, 1}}},
        {"ADO with per-apps 2", 3, 2, {{'A', 2, 1, 2}, {'R', 1, 0, 2}, {'R', 0, 0, 2}}},
        {"Sybase: busy while used", 2, 10, {{'R', 0, 0, 1}, {'A', 1, 1, 2}, {'R', 0, 0, 2}}},
        {"Oracle follows per-apps", 1, 1, {{'R', 0, 0, 1}, {'A', 1, 1, 2}}},
        {"other types keep busy as it was", 99, 0, {{'A', 2, 0, 2}, {'R', 1, 0, 2}}},
    };
    for (const UseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Config().connection_per_apps = c.perApps;
        QXDbConnection connection(c.type);
        EXPECT_EQ(connection.CurrentUses(), 1);
        EXPECT_EQ(connection.CumulativeUses(), 1);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(1, step.op));
            if (step.op == 'A') connection.AddRef();
            if (step.op == 'R') connection.Release();
            // Changes the setting and then calls Release so that the rule is applied again. The
            // count is already 0 and stays there, but 0 >= 0 now makes the connection busy.
            if (step.op == '0') {
                Config().connection_per_apps = 0;
                connection.Release();
            }
            EXPECT_EQ(connection.CurrentUses(), step.current);
            EXPECT_EQ(connection.Busy(), step.busy);
            EXPECT_EQ(connection.CumulativeUses(), step.cumulative);
        }
    }
}

// An absent part is left out of the text together with its label, while an empty one keeps the
// label with nothing after it. The password never appears as a part of its own, and its value
// inside the connection string is blanked.
TEST_F(ConnPoolTest, InfoTextIsExactUnderBothCodePages) {
    for (UINT page : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(page);
        QxSetAnsiCodePage(page);
        const qx::Bstr server(u"srv");
        const qx::Bstr text(u"Provider=X;Password=hunter2;");
        const qx::Bstr user(u"sa");
        const qx::Bstr password(u"pw");
        QXDbConnection noDatabase(0, server.get(), nullptr, text.get(), user.get(), password.get());
        // The text identifies a connection by its address in decimal, so the expected string has
        // to be built at run time.
        const std::string address = std::to_string(reinterpret_cast<uintptr_t>(&noDatabase));
        EXPECT_EQ(noDatabase.InfoText(),
                  u"[连接信息(" + std::u16string(address.begin(), address.end()) +
                      u")，累计引用次数：1，当前引用次数：1，繁忙状态：0, 数据库类型：0"
                      u"\t服务器：srv\t连接串：Provider=X;Password=;\t用户：sa]");

        const qx::Bstr empty(u"");
        // With a limit of two uses, the AddRef below brings the connection to 2 and turns the busy
        // state in the text to 1.
        Config().connection_per_apps = 2;
        QXDbConnection onlyDatabase(3, nullptr, empty.get(), nullptr, nullptr, nullptr);
        onlyDatabase.AddRef();
        const std::string other = std::to_string(reinterpret_cast<uintptr_t>(&onlyDatabase));
        EXPECT_EQ(onlyDatabase.InfoText(),
                  u"[连接信息(" + std::u16string(other.begin(), other.end()) +
                      u")，累计引用次数：2，当前引用次数：2，繁忙状态：1, 数据库类型：3"
                      u"\t数据库：]");
        // The loop runs once more for the other code page, and that round should not begin with
        // the 2 set above.
        Config().connection_per_apps = 10;
    }
}

TEST_F(ConnPoolTest, FailedOpenAndMissingClassLeaveNothingBehind) {
    ConnPool pool;
    Key refused;
    // The recording ADO class refuses to open this string, which drives the pick through its
    // failure path.
    refused.connectionString = KeyText(u"Provider=FAIL");
    const int liveBefore = TheAdoRecord().live;
    const Picked failed = PickFrom(pool, refused, u"Provider=FAIL");
    EXPECT_EQ(failed.connection, nullptr);
    EXPECT_EQ(failed.isNew, 0);
    EXPECT_TRUE(failed.errorGiven);  // the reason, which the ADO back-end adds to its words
    EXPECT_NE(failed.error, u"");
    EXPECT_EQ(pool.Count(), 0u);
    // The ADO object made for the attempt must be gone as well, not just left out of the pool.
    EXPECT_EQ(TheAdoRecord().live, liveBefore);

    // The fixture's class has to go before noClass takes effect, otherwise the pick below could
    // still create a connection.
    adoClass.reset();
    qxtest::ScopedNoAdoClass noClass;  // no "ADODB.Connection" anywhere
    const Picked missing = PickFrom(pool, Key{});
    EXPECT_EQ(missing.connection, nullptr);
    EXPECT_EQ(missing.error, u"The ADO connection class is not registered.");
    EXPECT_EQ(pool.Count(), 0u);
}

// Uses two pools with equal keys, so that a pool acting on another pool's connection would show up
// in the live count.
TEST_F(ConnPoolTest, RemoveAndReleaseAllDeleteAndCloseOnlyTheirOwn) {
    // One use makes a connection busy, so the second pick of the same key yields a second
    // connection instead of sharing the first.
    Config().connection_per_apps = 1;
    const int liveBefore = TheAdoRecord().live;
    ConnPool pool;
    ConnPool other;
    QXDbConnection* first = PickFrom(pool, Key{}).connection;
    QXDbConnection* second = PickFrom(pool, Key{}).connection;
    QXDbConnection* foreign = PickFrom(other, Key{}).connection;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(TheAdoRecord().live - liveBefore, 3);

    pool.Remove(foreign);  // not this pool's: nothing happens
    pool.Remove(nullptr);
    EXPECT_EQ(pool.Count(), 2u);
    EXPECT_EQ(TheAdoRecord().live - liveBefore, 3);
    // Deletes the connection, so first dangles from here on and must not be used. The remaining
    // one moves to index 0.
    pool.Remove(first);
    ASSERT_EQ(pool.Count(), 1u);
    EXPECT_EQ(pool.At(0), second);
    EXPECT_EQ(TheAdoRecord().live - liveBefore, 2);
    {
        // ReleaseAll runs here with Config().poolLock held; the inner block lets go of the lock
        // before the checks go on.
        CritSecLock poolLock(&Config().poolLock);
        pool.ReleaseAll();
    }
    EXPECT_EQ(pool.Count(), 0u);
    // The one ADO object left belongs to the other pool.
    EXPECT_EQ(TheAdoRecord().live - liveBefore, 1);
    EXPECT_EQ(other.Count(), 1u);
}

TEST_F(ConnPoolLogTest, ObjectEndGivesBackItsUseThenClosesItsPool) {
    component.AttachWithLog();
    const int liveBefore = TheAdoRecord().live;
    {
        qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
        QXDb& object = qxtest::Impl(db);
        QXDbConnection* connection = PickFrom(object.GetConnPool(), Key{}).connection;
        ASSERT_NE(connection, nullptr);
        // Hands the use counted by the pick over to the object. The test does not release it
        // itself; the object does so when it ends.
        object.SetPooledConnection(connection);
        EXPECT_EQ(TheAdoRecord().live - liveBefore, 1);
    }
    EXPECT_EQ(TheAdoRecord().live, liveBefore);
    const std::u16string log = component.LogText();
    // Later searches are relative to this position, which is how the test proves order and not
    // just presence.
    const size_t released = log.find(u"释放了连接：[连接信息(");
    ASSERT_NE(released, std::u16string::npos) << qx::WideToAnsi(log, CP_UTF8);
    // The object's use was given back before the pool closed the connection.
    EXPECT_NE(log.find(u"当前引用次数：0", released), std::u16string::npos);
    EXPECT_NE(log.find(u"!\t将释放一个 ADO 连接 ..."), std::u16string::npos);
    EXPECT_LT(log.find(u"!\t将释放一个 ADO 连接 ..."), released);
    // The pool ends with the object's members, after its "Exit".
    EXPECT_GT(released, log.rfind(u"\tExit\r\n"));
}

// Drives the pool through its success, reuse, limit, failure and removal paths, then checks two
// things on one log: no password text occurs in it, and a line from each of those paths does.
TEST_F(ConnPoolLogTest, LinesAtLevelNineFollowEachPathAndCarryNoPassword) {
    component.AttachWithLog();
    // Exactly the number of connection strings below, so that they fill the pool and the fifth key
    // meets the limit.
    Config().connection_max = 4;
    // Each password is a distinct word, so a hit names the form that leaked: plain, braced,
    // single-quoted, double-quoted, or passed in the key's own password field.
    const char16_t* secrets[] = {u"Pw1Alpha", u"Pw2Brace", u"Pw3Quote", u"Pw4Dq", u"Pw5Key"};
    // In the braced form the semicolon after Pw2Brace belongs to the value and }} is an escaped
    // brace, so the password ends only at the last }. The log is expected to show
    // DSN=d;PWD=;UID=u.
    const char16_t* connectionStrings[] = {
        u"Provider=SQLOLEDB;Password=Pw1Alpha;User ID=sa",
        u"DSN=d;PWD={Pw2Brace;x}}y};UID=u",
        u"Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password='Pw3Quote';",
        u"Provider=X;pwd=\"Pw4Dq\"",
    };
    ConnPool pool;
    for (const char16_t* text : connectionStrings) {
        Key key;
        key.connectionString = KeyText(text);
        key.password = KeyText(u"Pw5Key");
        // Two picks per key: the first writes the lines for a new connection, the second those for
        // an existing one.
        ASSERT_EQ(PickFrom(pool, key, text).isNew, 1);
        ASSERT_EQ(PickFrom(pool, key, text).isNew, 0);
    }
    Key fifth;
    fifth.connectionString = KeyText(u"Provider=X;Password=Pw1Alpha");
    EXPECT_EQ(PickFrom(pool, fifth, u"Provider=X;Password=Pw1Alpha").connection, nullptr);
    Key failing;
    failing.connectionString = KeyText(u"Provider=FAIL;Password=Pw1Alpha");
    // Raised because the pool already holds four; under the old limit the pick would be refused
    // before it tried to open anything.
    Config().connection_max = 20;
    EXPECT_EQ(PickFrom(pool, failing, u"Provider=FAIL;Password=Pw1Alpha").connection, nullptr);
    Key unknown;
    unknown.type = 99;
    EXPECT_EQ(PickFrom(pool, unknown).connection, nullptr);
    // Removing one connection and then the rest produces the closing lines, so the log is read
    // only afterwards.
    pool.Remove(pool.At(0));
    {
        CritSecLock poolLock(&Config().poolLock);
        pool.ReleaseAll();
    }

    const std::u16string log = component.LogText();
    for (const char16_t* secret : secrets) {
        SCOPED_TRACE(qx::WideToAnsi(secret, CP_UTF8));
        EXPECT_EQ(log.find(secret), std::u16string::npos);
    }
    // Every path wrote its lines, so the check above looked at real text.
    for (const char16_t* line : {u"i\tConnPool::Pick In\r\n",
                                 u"i\tConnPool::Search In\r\n",
                                 u"i\tconnections.size() == 0\r\n",
                                 u"i\tConnPool::Search begin find\r\n",
                                 u"i\tSearch In Pick: Find\r\n",
                                 u"i\tSearch In Pick: not Find\r\n",
                                 u"i\tconn = new QXDbConnection()\r\n",
                                 u"i\tconn->Connect\r\n",
                                 u"i\tQXDbConnection::ConnectOLEDB Open\r\n",
                                 u"i\tProvider=SQLOLEDB;Password=;User ID=sa\r\n",
                                 u"i\tconn->Connect In Pick : connected\r\n",
                                 u"i\tconn->Connect In Pick : unconnected\r\n",
                                 u"i\tQXDbConnection::Connect Except\r\n",
                                 u"i\t新建连接失败！\r\n",
                                 u"i\t新建连接成功！[连接信息(",
                                 u"i\t使用现有的连接[连接信息(",
                                 u"\t连接串：DSN=d;PWD=;UID=u",
                                 u"!\t连接数达到阀值\r\n",
                                 u"i\t连接数达到阀值\r\n",
                                 u"!\t将释放一个 ADO 连接 ...\r\n",
                                 u"i\t释放了连接：[连接信息("}) {
        SCOPED_TRACE(qx::WideToAnsi(line, CP_UTF8));
        EXPECT_NE(log.find(line), std::u16string::npos);
    }
}

TEST_F(ConnPoolLogTest, SharedHandleTracesFormatTheirNumbers) {
    component.AttachWithLog();
    // These connections are only constructed, never connected, so the handles in both expected
    // lines are 0.
    QXDbConnection oracle(1);
    QXDbConnection sybase(2);
    QXDbConnection ado(0);
    oracle.SetGlobalConnInfo();
    sybase.SetGlobalConnInfo();
    ado.SetGlobalConnInfo();  // nothing to publish
    const std::u16string log = component.LogText();
    EXPECT_NE(log.find(u"i\t设置全局连接信息：[Oracle_Env(0), Oracle_Err(0), Oracle_Svc(0), "
                       u"Oracle_Srv(0)]\r\n"),
              std::u16string::npos);
    EXPECT_NE(log.find(u"i\t设置全局连接信息：[Sybase_Context(0)]\r\n"), std::u16string::npos);
}

// Threads pick and release on several objects' pools at once, with the log open at level 9;
// at the end no use is left, every counted use was one pick, no pool grew past its limit, and
// every pick's line is in the log whole.
TEST_F(ConnPoolLogTest, ManyThreadsPickAndReleaseOnManyObjects) {
    component.AttachWithLog();
    constexpr int kObjects = 6;
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    // Rounds combine two types with two servers, and each object sees the resulting four keys,
    // which compete for three places in its pool. That makes refusals at the limit part of the
    // test.
    Config().connection_max = 3;
    Config().connection_per_apps = 2;
    const int liveBefore = TheAdoRecord().live;
    std::vector<qx::ComPtr<IQXDb>> objects;
    for (int i = 0; i < kObjects; ++i)
        objects.push_back(qxtest::CreateQXDb());

    std::atomic<int> picked{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads start; the rest is
        // captured by reference and stays valid as the threads are joined in this scope.
        threads.emplace_back([&, t] {
            // COM is initialised per thread, so each worker needs its own call and its own
            // matching CoUninitialize.
            CoInitialize(nullptr);
            for (int round = 0; round < kRounds; ++round) {
                // Offsetting by t spreads the threads over the objects, while after six rounds
                // each thread has been to every one of them.
                QXDb& object = qxtest::Impl(objects[(t + round) % kObjects]);
                Key key;
                key.type = (round % 3 == 0) ? 3 : 0;
                key.server = KeyText(round % 2 ? u"a" : u"b");
                const Picked got = PickFrom(object.GetConnPool(), key);
                if (got.connection == nullptr) {
                    // Only refusals with the limit text are counted. A pick failing for another
                    // reason leaves picked + refused short of 2400, and the test fails.
                    if (got.error == kLimitText) ++refused;
                    continue;
                }
                ++picked;
                // The result is dropped; the call is there to read the counters while other
                // threads may be changing them.
                if (round % 4 == 0) got.connection->InfoText();
                got.connection->Release();
            }
            CoUninitialize();
        });
    }
    // The counters and pools are read without further locking below, which needs the workers to
    // have finished.
    for (std::thread& thread : threads)
        thread.join();

    int connections = 0;
    int cumulative = 0;
    for (const qx::ComPtr<IQXDb>& db : objects) {
        ConnPool& pool = qxtest::Impl(db).GetConnPool();
        EXPECT_LE(pool.Count(), 3u);
        for (size_t i = 0; i < pool.Count(); ++i) {
            EXPECT_EQ(pool.At(i)->CurrentUses(), 0);
            EXPECT_EQ(pool.At(i)->Busy(), 0);
            cumulative += pool.At(i)->CumulativeUses();
            ++connections;
        }
    }
    // Each successful pick adds one cumulative use, whether it created or shared a connection, so
    // a lost update would break this equality.
    EXPECT_EQ(cumulative, picked.load());
    EXPECT_EQ(picked + refused, kThreads * kRounds);
    EXPECT_GT(picked.load(), 0);
    EXPECT_EQ(TheAdoRecord().live - liveBefore, connections);
    // Dropping the last references ends the objects and their pools, which must close the
    // connections still held.
    objects.clear();
    EXPECT_EQ(TheAdoRecord().live, liveBefore);

    const std::vector<std::u16string> lines = qxtest::LogLines(component.LogText());
    for (const std::u16string& line : lines)
        ASSERT_TRUE(qxtest::IsWholeLogLine(line)) << qx::WideToUtf8(line);
    // The line is written on entry, so refused picks count too: 8 threads times 300 rounds gives
    // 2400.
    EXPECT_EQ(qxtest::LinesHolding(lines, u"\tConnPool::Pick In"),
              static_cast<size_t>(kThreads * kRounds));
}

}  // namespace
