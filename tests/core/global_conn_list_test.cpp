// The process-wide connection list over the recording ADO class: acquiring by key with the busy
// rule of each type, giving uses back, removing and freeing entries (also while objects still
// hold them), the pool monitor's slots, the unload check, and the log lines with no password.
#include "core/pool/global_conn_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/ado/ado_listed_client.h"
#include "core/module/exports.h"
#include "core/module/module.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/pool_monitor.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com_runtime.h"
#include "tests/doubles/recording_ado_connection.h"
#include "tests/support/attached_component.h"
#include "tests/support/connection_key.h"
#include "tests/support/log_lines.h"
#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::Acquired;
using qxtest::AcquireFor;
using qxtest::Key;
using qxtest::KeyText;
using qxtest::TheAdoRecord;

const std::u16string kLimitText = u"连接数达到阀值";
const std::u16string kAdoFailed = u"ADO 数据库连接失败";
const std::u16string kOracleMissing = u"缺少 ORACLE 数据库支持文件";
const std::u16string kSybaseMissing = u"缺少 SYBASE 数据库支持文件";

// Every entry out of the list, as the back-end's clean-up and the unload check do it.
void FreeTheList() {
    CritSecLock poolLock(&Config().poolLock);
    GlobalConnList_FreeAll(GlobalConnList_Head());
    GlobalConnList_ResetHead();
}

std::vector<GlobalConn*> Listed() {
    std::vector<GlobalConn*> entries;
    for (SHORT i = 0; i < GlobalConnList_Count(); ++i)
        entries.push_back(GlobalConnList_At(i).get());
    return entries;
}

size_t Count(const std::u16string& text, std::u16string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// How an entry's info text starts: its address in decimal.
std::u16string InfoOf(const GlobalConn* entry) {
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(entry));
    return u"[连接信息(" + std::u16string(address.begin(), address.end()) + u")";
}

qx::ComPtr<IQXDbPool> PoolOf(IQXDb* db) {
    qx::ComPtr<IQXDbPool> pool;
    EXPECT_EQ(db->QueryInterface(IID_IQXDbPool, reinterpret_cast<void**>(pool.Out())), S_OK);
    return pool;
}

struct MonitorText {
    HRESULT hr = S_OK;
    std::u16string text;
    SHORT uses = -1;
};
MonitorText TextAt(IQXDbPool* pool, SHORT index) {
    MonitorText got;
    BSTR text = nullptr;
    got.hr = pool->GetConnectionText(index, &text, &got.uses);
    EXPECT_NE(text, nullptr);
    got.text = qx::Bstr(text).view();
    SysFreeString(text);
    return got;
}

class GlobalConnListTest : public ::testing::Test {
  protected:
    explicit GlobalConnListTest(bool attachNow = true) : component(attachNow) {
        CoInitialize(nullptr);
    }
    ~GlobalConnListTest() override {
        if (component.instance != nullptr) FreeTheList();
        QxSetAnsiCodePage(0);
        CoUninitialize();
    }

    qxtest::AttachedComponent component;
    std::optional<qxtest::ScopedAdoClass> adoClass{std::in_place};
};

class GlobalConnListLogTest : public GlobalConnListTest {
  protected:
    GlobalConnListLogTest() : GlobalConnListTest(false) {}
};

TEST_F(GlobalConnListTest, NewAdoEntryOpensTheStringAsGivenAndJoinsTheList) {
    const size_t opensBefore = TheAdoRecord().Opens().size();
    const Acquired first = AcquireFor(Key{});
    ASSERT_NE(first.entry, nullptr);
    EXPECT_EQ(first.isNew, 1);
    EXPECT_FALSE(first.errorGiven);
    EXPECT_EQ(first.entry->Counters().current, 1);
    EXPECT_EQ(first.entry->Counters().cumulative, 1);
    EXPECT_NE(AdoConnectionOf(*first.entry), nullptr);
    EXPECT_EQ(GlobalConnList_Count(), 1);
    EXPECT_EQ(GlobalConnList_Head(), first.entry.get());

    // The class by its identifier, then Open with the string as given (no project path merged),
    // an empty user and password and unspecified options; no timeout or cursor location set.
    const std::vector<qxtest::AdoOpenCall> opens = TheAdoRecord().Opens();
    ASSERT_EQ(opens.size(), opensBefore + 1);
    const qxtest::AdoOpenCall& open = opens.back();
    EXPECT_EQ(open.connectionString, u"Provider=X;Data Source=rel.mdb");
    EXPECT_TRUE(open.userIdEmpty);
    EXPECT_TRUE(open.passwordEmpty);
    EXPECT_EQ(open.options, -1);
    EXPECT_EQ(open.timeout, -1);
    EXPECT_EQ(open.location, -1);
}

// Outcome of each acquire of the same key, without giving any use back: N a new entry, R the
// entry before, - none.
struct AcquireCase {
    const char* name;
    int32_t connectionMax;
    int32_t perApps;
    SHORT type;
    const char16_t* connectionString;
    std::string outcomes;
    SHORT listed;
    std::optional<std::u16string> lastError;  // nullopt: no error text given back
};

TEST_F(GlobalConnListTest, AcquiresFollowTheLimitTheBusyRuleAndTheType) {
    const AcquireCase cases[] = {
        {"limit 0 allows no entry", 0, 10, 0, u"Provider=X", "--", 0, kLimitText},
        {"negative limit sets none", -1, 0, 0, u"Provider=X", std::string(25, 'N'), 25,
         std::nullopt},
        {"per-apps 0: busy at once", 20, 0, 0, u"Provider=X", "NNN", 3, std::nullopt},
        {"per-apps 1: busy past one user", 20, 1, 0, u"Provider=X", "NRNRN", 3, std::nullopt},
        {"per-apps 2 on SQL Server", 20, 2, 3, u"Provider=X", "NRRNRR", 2, std::nullopt},
        {"limit reached while busy", 2, 0, 0, u"Provider=X", "NN-", 2, kLimitText},
        {"a refused open", 20, 10, 0, u"Provider=FAIL", "-", 0, kAdoFailed},
        {"type 4", 20, 10, 4, u"Provider=X", "-", 0, std::nullopt},
        {"type 99", 20, 10, 99, u"Provider=X", "-", 0, std::nullopt},
        {"Oracle without its client layer", 20, 10, 1, u"Provider=X", "-", 0, kOracleMissing},
        {"Sybase without its client libraries", 20, 10, 2, u"Provider=X", "-", 0, kSybaseMissing},
    };
    for (const AcquireCase& c : cases) {
        SCOPED_TRACE(c.name);
        Config().connection_max = c.connectionMax;
        Config().connection_per_apps = c.perApps;
        const int liveBefore = TheAdoRecord().live;
        {
            Key key;
            key.type = c.type;
            key.connectionString = KeyText(c.connectionString);
            std::vector<GlobalConnRef> held;
            Acquired last;
            for (size_t i = 0; i < c.outcomes.size(); ++i) {
                SCOPED_TRACE("acquire " + std::to_string(i));
                const GlobalConn* before = held.empty() ? nullptr : held.back().get();
                last = AcquireFor(key);
                switch (c.outcomes[i]) {
                    case 'N':
                        ASSERT_NE(last.entry, nullptr);
                        EXPECT_EQ(last.isNew, 1);
                        EXPECT_NE(last.entry.get(), before);
                        EXPECT_EQ(last.entry->Counters().current, 1);
                        break;
                    case 'R':
                        ASSERT_NE(last.entry, nullptr);
                        EXPECT_EQ(last.isNew, 0);
                        EXPECT_EQ(last.entry.get(), before);
                        break;
                    default:
                        EXPECT_EQ(last.entry, nullptr);
                        EXPECT_EQ(last.isNew, 0);
                }
                if (last.entry) held.push_back(last.entry);
            }
            EXPECT_EQ(GlobalConnList_Count(), c.listed);
            EXPECT_EQ(last.errorGiven, c.lastError.has_value());
            if (c.lastError) {
                EXPECT_EQ(last.error, *c.lastError);
            }
            // Only listed entries hold an ADO object; failed ones let theirs go at once.
            EXPECT_EQ(TheAdoRecord().live - liveBefore, c.listed);
            FreeTheList();
        }
        EXPECT_EQ(TheAdoRecord().live, liveBefore);
    }
}

TEST_F(GlobalConnListTest, KeyStringsMatchExactlyAndTheTypeCounts) {
    Key first;
    Key emptyServer;
    emptyServer.server = KeyText(u"");
    Key otherCase;
    otherCase.user = KeyText(u"SA");
    Key noPassword;
    noPassword.password.reset();
    Key sqlServer;
    sqlServer.type = 3;
    const GlobalConnRef a = AcquireFor(first).entry;
    for (const Key* other : {&emptyServer, &otherCase, &noPassword, &sqlServer})
        EXPECT_NE(AcquireFor(*other).entry, a);
    EXPECT_EQ(AcquireFor(first).entry, a);
    EXPECT_EQ(GlobalConnList_Count(), 5);
}

// Two objects of the same key while each entry serves one user: the second gets an entry of
// its own; after the first object's end a third reuses the first entry (the first idle match
// in list order), with one more cumulative use.
TEST_F(GlobalConnListTest, ObjectEndGivesItsUseBackAndTheFirstIdleMatchServesTheNext) {
    Config().connection_per_apps = 0;
    qx::ComPtr<IQXDb> one = qxtest::CreateQXDb();
    qx::ComPtr<IQXDb> two = qxtest::CreateQXDb();
    qxtest::Impl(one).SetListEntry(AcquireFor(Key{}).entry);
    qxtest::Impl(two).SetListEntry(AcquireFor(Key{}).entry);
    const GlobalConnRef first = qxtest::Impl(one).ListEntry();
    const GlobalConnRef second = qxtest::Impl(two).ListEntry();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);

    one.Reset();
    EXPECT_EQ(first->Counters().current, 0);
    EXPECT_EQ(first->Counters().busy, 0);
    two.Reset();  // both idle now: list order decides
    const Acquired third = AcquireFor(Key{});
    EXPECT_EQ(third.entry, first);
    EXPECT_EQ(third.isNew, 0);
    EXPECT_EQ(first->Counters().current, 1);
    EXPECT_EQ(first->Counters().cumulative, 2);
    EXPECT_EQ(second->Counters().cumulative, 1);
    EXPECT_EQ(GlobalConnList_Count(), 2);
}

TEST_F(GlobalConnListTest, BusyRuleFollowsTheTypeAndReleaseStopsAtZero) {
    // Steps: + a use counted, - a use given back, 0 connection_per_apps := -1 and a use given
    // back; then current, busy, cumulative.
    struct Step {
        char op;
        int32_t current;
        int busy;
        int32_t cumulative;
    };
    struct BusyCase {
        const char* name;
        SHORT type;
        int32_t perApps;
        int busyAtStart;
        std::vector<Step> steps;
    };
    const BusyCase cases[] = {
        {"ADO: busy past per-apps", 0, 1, 0, {{'+', 2, 1, 2}, {'-', 1, 0, 2}, {'-', 0, 0, 2}}},
        {"ADO at 0 uses: stays 0, rule applied again",
         0,
         0,
         1,
         {{'-', 0, 0, 1}, {'-', 0, 0, 1}, {'0', 0, 1, 1}}},
        {"SQL Server as ADO", 3, 2, 0, {{'+', 2, 0, 2}, {'+', 3, 1, 3}}},
        {"Oracle as ADO", 1, 1, 0, {{'+', 2, 1, 2}, {'-', 1, 0, 2}}},
        {"Sybase: busy while used", 2, 10, 1, {{'-', 0, 0, 1}, {'-', 0, 0, 1}, {'+', 1, 1, 2}}},
        {"other types keep busy as it was", 99, 0, 0, {{'+', 2, 0, 2}, {'-', 1, 0, 2}}},
    };
    for (const BusyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Config().connection_per_apps = c.perApps;
        GlobalConn entry(c.type);
        EXPECT_EQ(entry.Counters().current, 1);
        EXPECT_EQ(entry.Counters().cumulative, 1);
        EXPECT_EQ(entry.Counters().busy, c.busyAtStart);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(1, step.op));
            if (step.op == '+') entry.CountUse();
            if (step.op == '-') GlobalConnList_Release(&entry);
            if (step.op == '0') {
                Config().connection_per_apps = -1;
                GlobalConnList_Release(&entry);
            }
            EXPECT_EQ(entry.Counters().current, step.current);
            EXPECT_EQ(entry.Counters().busy, step.busy);
            EXPECT_EQ(entry.Counters().cumulative, step.cumulative);
        }
    }
}

TEST_F(GlobalConnListTest, MonitorTextsFollowTheTypeAndTheUsesUnderBothCodePages) {
    for (UINT page : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(page);
        QxSetAnsiCodePage(page);
        // A Sybase entry used three times so far, idle, then held again.
        GlobalConn sybase(2);
        for (int use = 0; use < 2; ++use) {
            GlobalConnList_Release(&sybase);
            sybase.CountUse();
        }
        GlobalConnList_Release(&sybase);
        int32_t uses = -1;
        EXPECT_EQ(PoolMonitorText(sybase, &uses), u"[SYBASE] 空闲；累计应用数：3");
        EXPECT_EQ(uses, 0);
        sybase.CountUse();
        EXPECT_EQ(PoolMonitorText(sybase, &uses), u"[SYBASE] 应用数：1；累计应用数：4");
        EXPECT_EQ(uses, 1);

        struct Prefix {
            SHORT type;
            std::u16string text;
        };
        for (const Prefix& p : {Prefix{0, u"[ADO] "}, Prefix{3, u"[ADO] "}, Prefix{1, u"[ORACLE] "},
                                Prefix{4, u""}, Prefix{99, u""}}) {
            SCOPED_TRACE(p.type);
            GlobalConn entry(p.type);
            EXPECT_EQ(PoolMonitorText(entry, &uses), p.text + u"应用数：1；累计应用数：1");
        }
    }
}

TEST_F(GlobalConnListTest, PoolMonitorSlotsOfTheObject) {
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
    qx::ComPtr<IQXDbPool> pool = PoolOf(db.get());
    // The low 16 bits of connection_max.
    for (auto [configured, shown] :
         {std::pair<int32_t, SHORT>{20, 20}, {70000, 4464}, {32768, -32768}, {-1, -1}, {0, 0}}) {
        SCOPED_TRACE(configured);
        Config().connection_max = configured;
        SHORT max = 7;
        EXPECT_EQ(pool->GetMaxConnections(&max), S_OK);
        EXPECT_EQ(max, shown);
    }
    Config().connection_max = 20;

    SHORT count = -1;
    EXPECT_EQ(pool->GetConnectionCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    Key sqlServer;
    sqlServer.type = 3;
    GlobalConnRef first = AcquireFor(Key{}).entry;
    const GlobalConnRef second = AcquireFor(sqlServer).entry;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(pool->GetConnectionCount(&count), S_OK);
    EXPECT_EQ(count, 2);

    MonitorText text = TextAt(pool.get(), 1);
    EXPECT_EQ(text.hr, S_OK);
    EXPECT_EQ(text.text, u"[ADO] 应用数：1；累计应用数：1");
    EXPECT_EQ(text.uses, 1);
    GlobalConnList_Release(first.get());
    text = TextAt(pool.get(), 0);
    EXPECT_EQ(text.hr, S_OK);
    EXPECT_EQ(text.text, u"[ADO] 空闲；累计应用数：1");
    EXPECT_EQ(text.uses, 0);

    // Uses past 16 bits give their low bits; the text keeps the whole number.
    for (int i = 0; i < 70000; ++i)
        first->CountUse();
    text = TextAt(pool.get(), 0);
    EXPECT_EQ(text.text, u"[ADO] 应用数：70000；累计应用数：70001");
    EXPECT_EQ(text.uses, 4464);

    // Outside the list: an empty text, no uses, a failure.
    for (SHORT index : {SHORT{2}, SHORT{3}, SHORT{-1}, SHORT{32767}}) {
        SCOPED_TRACE(index);
        text = TextAt(pool.get(), index);
        EXPECT_EQ(text.hr, E_FAIL);
        EXPECT_EQ(text.text, u"");
        EXPECT_EQ(text.uses, 0);
    }
    BSTR none = nullptr;
    SHORT uses = 0;
    EXPECT_EQ(pool->GetConnectionText(0, nullptr, &uses), E_POINTER);
    EXPECT_EQ(pool->GetConnectionText(0, &none, nullptr), E_POINTER);
    EXPECT_EQ(pool->GetMaxConnections(nullptr), E_POINTER);
    EXPECT_EQ(pool->GetConnectionCount(nullptr), E_POINTER);
}

TEST_F(GlobalConnListTest, RemoveTakesOutOnlyAListedEntryAndFreeAllTheRestFromIt) {
    Config().connection_per_apps = 0;
    const int liveBefore = TheAdoRecord().live;
    const GlobalConnRef a = AcquireFor(Key{}).entry;
    const GlobalConnRef b = AcquireFor(Key{}).entry;
    const GlobalConnRef c = AcquireFor(Key{}).entry;
    const GlobalConnRef d = AcquireFor(Key{}).entry;
    ASSERT_EQ(Listed(), (std::vector<GlobalConn*>{a.get(), b.get(), c.get(), d.get()}));
    auto open = [&] { return TheAdoRecord().live - liveBefore; };

    GlobalConn foreign(0);  // never listed
    GlobalConnList_Remove(&foreign);
    GlobalConnList_Remove(nullptr);
    EXPECT_EQ(GlobalConnList_Count(), 4);
    EXPECT_FALSE(foreign.Dead());

    // Held: out of the list and dead at once, connected until its holder gives its use back.
    GlobalConnList_Remove(b.get());
    EXPECT_EQ(Listed(), (std::vector<GlobalConn*>{a.get(), c.get(), d.get()}));
    EXPECT_TRUE(b->Dead());
    EXPECT_NE(AdoConnectionOf(*b), nullptr);
    EXPECT_EQ(open(), 4);
    GlobalConnList_Release(b.get());
    EXPECT_EQ(AdoConnectionOf(*b), nullptr);
    EXPECT_EQ(open(), 3);
    GlobalConnList_Remove(b.get());  // no longer listed: nothing
    GlobalConnList_FreeAll(b.get());
    GlobalConnList_Release(b.get());  // at 0 already: nothing closes twice
    EXPECT_EQ(GlobalConnList_Count(), 3);
    EXPECT_EQ(open(), 3);

    // From the middle: the given entry and those after it go, the ones before stay. c, which
    // no one holds, closes at once; d, still held, at its release.
    GlobalConnList_Release(c.get());
    GlobalConnList_FreeAll(c.get());
    EXPECT_EQ(Listed(), (std::vector<GlobalConn*>{a.get()}));
    EXPECT_TRUE(c->Dead());
    EXPECT_TRUE(d->Dead());
    EXPECT_FALSE(a->Dead());
    EXPECT_EQ(AdoConnectionOf(*c), nullptr);
    EXPECT_NE(AdoConnectionOf(*d), nullptr);
    EXPECT_EQ(open(), 2);
    GlobalConnList_FreeAll(nullptr);
    EXPECT_EQ(GlobalConnList_Count(), 1);

    // A dead entry is never handed out again, though its key matches and it is idle.
    GlobalConnList_Release(a.get());
    GlobalConnList_Release(d.get());
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(AcquireFor(Key{}).entry, a);
    const Acquired fresh = AcquireFor(Key{});
    EXPECT_EQ(fresh.isNew, 1);
    EXPECT_NE(fresh.entry, d);
}

// Two objects share an entry while a third party frees the whole list, as the Sybase clean-up
// does after a dead connection: the entry is dead at once, but its connection stays open for
// its holders (one may be inside a call on it on another thread) and closes, once, when the
// last of them gives its use back; its memory goes with that holder (AddressSanitizer watches).
TEST_F(GlobalConnListLogTest, SharedEntryOutlivesTheListUntilItsLastHolderEnds) {
    component.AttachWithLog();
    const int liveBefore = TheAdoRecord().live;
    auto open = [&] { return TheAdoRecord().live - liveBefore; };
    auto closings = [&] { return Count(component.LogText(), u"!\t已释放此连接\r\n"); };
    qx::ComPtr<IQXDb> one = qxtest::CreateQXDb();
    qx::ComPtr<IQXDb> two = qxtest::CreateQXDb();
    qxtest::Impl(one).SetListEntry(AcquireFor(Key{}).entry);
    qxtest::Impl(two).SetListEntry(AcquireFor(Key{}).entry);
    ASSERT_NE(qxtest::Impl(one).ListEntry(), nullptr);
    ASSERT_EQ(qxtest::Impl(one).ListEntry(), qxtest::Impl(two).ListEntry());
    const std::weak_ptr<GlobalConn> watched = qxtest::Impl(one).ListEntry();
    EXPECT_EQ(watched.lock()->Counters().current, 2);

    FreeTheList();
    EXPECT_EQ(GlobalConnList_Count(), 0);
    EXPECT_TRUE(GlobalConnList_IsEmpty());
    EXPECT_TRUE(watched.lock()->Dead());
    EXPECT_EQ(open(), 1);  // still open for its holders
    EXPECT_NE(AdoConnectionOf(*watched.lock()), nullptr);
    EXPECT_EQ(closings(), 0u);

    const Acquired fresh = AcquireFor(Key{});
    EXPECT_EQ(fresh.isNew, 1);
    EXPECT_NE(fresh.entry, watched.lock());
    EXPECT_EQ(open(), 2);

    one.Reset();
    ASSERT_FALSE(watched.expired());
    EXPECT_EQ(watched.lock()->Counters().current, 1);
    EXPECT_EQ(open(), 2);
    two.Reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(open(), 1);  // the fresh entry's
    EXPECT_EQ(closings(), 1u);
    EXPECT_EQ(GlobalConnList_Count(), 1);
}

// A holder that lets go of a dead entry without giving its use back still closes it, with the
// type's lines, at the entry's end; a later release of that use cannot happen, and nothing
// closes twice.
TEST_F(GlobalConnListLogTest, DeadEntryLetGoWithItsUseStillCountedClosesAtItsEnd) {
    component.AttachWithLog();
    const int liveBefore = TheAdoRecord().live;
    GlobalConnRef held = AcquireFor(Key{}).entry;
    ASSERT_NE(held, nullptr);
    FreeTheList();
    EXPECT_EQ(TheAdoRecord().live - liveBefore, 1);
    held.reset();
    EXPECT_EQ(TheAdoRecord().live - liveBefore, 0);
    const std::u16string log = component.LogText();
    EXPECT_EQ(Count(log, u"!\t将释放一个 ADO 连接 ...\r\n"), 1u);
    EXPECT_EQ(Count(log, u"!\t已释放此连接\r\n"), 1u);
}

TEST_F(GlobalConnListLogTest, UnloadCheckFreesTheListOnceNoObjectIsLeft) {
    component.AttachWithLog();
    const int liveBefore = TheAdoRecord().live;
    const std::u16string warning = u"!\t将释放其他所有的数据库连接 ...\r\n";
    {
        qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
        qxtest::Impl(db).SetListEntry(AcquireFor(Key{}).entry);
        EXPECT_EQ(DllCanUnloadNow(), E_FAIL);  // an object lives: the list stays
        EXPECT_EQ(GlobalConnList_Count(), 1);
    }
    EXPECT_EQ(GlobalConnList_Count(), 1);
    EXPECT_EQ(DllCanUnloadNow(), E_FAIL);
    EXPECT_EQ(GlobalConnList_Count(), 0);
    EXPECT_EQ(TheAdoRecord().live, liveBefore);
    EXPECT_EQ(DllCanUnloadNow(), E_FAIL);

    const std::u16string log = component.LogText();
    const size_t warned = log.find(warning);
    ASSERT_NE(warned, std::u16string::npos) << qx::WideToUtf8(log);
    EXPECT_EQ(log.find(warning, warned + 1), std::u16string::npos);  // the second call: none
    EXPECT_NE(log.find(u"i\t删除连接！[连接信息(", warned), std::u16string::npos);
}

TEST_F(GlobalConnListLogTest, FreeAllLogsFromTheLastEntryBackToTheFirst) {
    component.AttachWithLog();
    Config().connection_per_apps = 0;
    std::vector<GlobalConnRef> entries;
    for (int i = 0; i < 3; ++i)
        entries.push_back(AcquireFor(Key{}).entry);
    ASSERT_EQ(GlobalConnList_Count(), 3);
    for (const GlobalConnRef& entry : entries)
        GlobalConnList_Release(entry.get());  // none held: each closes as it goes
    FreeTheList();

    const std::u16string log = component.LogText();
    std::vector<size_t> freed;
    for (const GlobalConnRef& entry : entries) {
        const size_t at = log.find(u"i\t删除连接！" + InfoOf(entry.get()));
        ASSERT_NE(at, std::u16string::npos) << qx::WideToUtf8(log);
        freed.push_back(at);
        // Each was closed between the two warnings before its line.
        const size_t closing = log.rfind(u"!\t将释放一个 ADO 连接 ...\r\n", at);
        ASSERT_NE(closing, std::u16string::npos);
        EXPECT_LT(log.find(u"!\t已释放此连接\r\n", closing), at);
    }
    EXPECT_GT(freed[0], freed[1]);
    EXPECT_GT(freed[1], freed[2]);
}

TEST_F(GlobalConnListLogTest, LinesFollowEachPathOnlyAtLevelNineAndCarryNoPassword) {
    component.AttachWithLog();
    Config().connection_max = 4;
    const char16_t* secrets[] = {u"Pw1Alpha", u"Pw2Brace", u"Pw3Quote", u"Pw4Dq", u"Pw5Key"};
    const char16_t* connectionStrings[] = {
        u"Provider=SQLOLEDB;Password=Pw1Alpha;User ID=sa",
        u"DSN=d;PWD={Pw2Brace;x}}y};UID=u",
        u"Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password='Pw3Quote';",
        u"Provider=X;pwd=\"Pw4Dq\"",
    };
    for (const char16_t* text : connectionStrings) {
        Key key;
        key.connectionString = KeyText(text);
        key.password = KeyText(u"Pw5Key");
        ASSERT_EQ(AcquireFor(key).isNew, 1);
        ASSERT_EQ(AcquireFor(key).isNew, 0);
    }
    Key fifth;
    fifth.connectionString = KeyText(u"Provider=X;Password=Pw1Alpha");
    EXPECT_EQ(AcquireFor(fifth).entry, nullptr);
    Config().connection_max = 20;
    Key failing;
    failing.connectionString = KeyText(u"Provider=FAIL;Password=Pw1Alpha");
    EXPECT_EQ(AcquireFor(failing).entry, nullptr);
    GlobalConnList_Remove(GlobalConnList_Head());
    FreeTheList();

    const std::u16string log = component.LogText();
    for (const char16_t* secret : secrets) {
        SCOPED_TRACE(qx::WideToUtf8(secret));
        EXPECT_EQ(log.find(secret), std::u16string::npos);
    }
    // Every path wrote its lines, so the check above looked at real text.
    for (const char16_t* line :
         {u"i\t新建连接...\r\n", u"i\t新建现有连接成功！[连接信息(", u"i\t使用现有的连接[连接信息(",
          u"i\t连接数达到阀值\r\n", u"i\t新建连接失败！\r\n", u"i\t删除连接！[连接信息(",
          u"\t连接串：Provider=SQLOLEDB;Password=;User ID=sa\t用户：sa]",
          u"\t连接串：DSN=d;PWD=;UID=u", u"!\t将释放一个 ADO 连接 ...\r\n",
          u"!\t已释放此连接\r\n"}) {
        SCOPED_TRACE(qx::WideToUtf8(line));
        EXPECT_NE(log.find(line), std::u16string::npos);
    }

    // Below level 9 the traces stay out and the warnings of a disconnect stay in.
    const size_t before = log.size();
    TheLog().SetLevel(1);
    const GlobalConnRef entry = AcquireFor(Key{}).entry;
    ASSERT_NE(entry, nullptr);
    GlobalConnList_Release(entry.get());
    FreeTheList();
    const std::u16string later = component.LogText().substr(before);
    EXPECT_EQ(later.find(u"\ti\t"), std::u16string::npos) << qx::WideToUtf8(later);
    EXPECT_NE(later.find(u"!\t将释放一个 ADO 连接 ...\r\n"), std::u16string::npos);
}

TEST_F(GlobalConnListTest, MissingAdoClassFailsWithTheListsText) {
    adoClass.reset();
    qxtest::ScopedNoAdoClass noClass;
    const Acquired missing = AcquireFor(Key{});
    EXPECT_EQ(missing.entry, nullptr);
    EXPECT_EQ(missing.isNew, 0);
    EXPECT_EQ(missing.error, kAdoFailed);
    EXPECT_EQ(GlobalConnList_Count(), 0);
}

// Threads acquire and give back on many objects at once, read the monitor, and end objects
// that hold entries, with the log open at level 9. At the end no use is left, every counted
// use was one acquire, the list never grew past its limit, and each acquire's line is in the
// log whole.
TEST_F(GlobalConnListLogTest, ManyThreadsAcquireAndReleaseOnManyObjects) {
    component.AttachWithLog();
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    constexpr SHORT kMax = 5;
    Config().connection_max = kMax;
    Config().connection_per_apps = 1;
    const int liveBefore = TheAdoRecord().live;

    std::atomic<int> acquired{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CoInitialize(nullptr);
            // One object per thread: an object is used by one thread at a time.
            qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
            qx::ComPtr<IQXDbPool> pool = PoolOf(db.get());
            for (int round = 0; round < kRounds; ++round) {
                Key key;
                key.type = (round % 3 == 0) ? 3 : 0;
                key.server = KeyText((t + round) % 2 ? u"a" : u"b");
                Acquired got = AcquireFor(key);
                if (got.entry == nullptr) {
                    if (got.error == kLimitText) ++refused;
                    continue;
                }
                ++acquired;
                SHORT count = 0;
                pool->GetConnectionCount(&count);
                EXPECT_LE(count, kMax);
                if (round % 5 == 0) TextAt(pool.get(), static_cast<SHORT>(round % kMax));
                if (round % 7 == 0) {
                    // An object that ends while holding its entry gives it back.
                    qx::ComPtr<IQXDb> holder = qxtest::CreateQXDb();
                    qxtest::Impl(holder).SetListEntry(std::move(got.entry));
                    continue;
                }
                GlobalConnList_Release(got.entry.get());
            }
            db.Reset();
            pool.Reset();
            CoUninitialize();
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    int cumulative = 0;
    const std::vector<GlobalConn*> listed = Listed();
    EXPECT_LE(listed.size(), static_cast<size_t>(kMax));
    for (GlobalConn* entry : listed) {
        EXPECT_EQ(entry->Counters().current, 0);
        EXPECT_EQ(entry->Counters().busy, 0);
        cumulative += entry->Counters().cumulative;
    }
    EXPECT_EQ(cumulative, acquired.load());
    EXPECT_EQ(acquired + refused, kThreads * kRounds);
    EXPECT_GT(acquired.load(), 0);
    EXPECT_EQ(TheAdoRecord().live - liveBefore, static_cast<int>(listed.size()));

    const std::vector<std::u16string> lines = qxtest::LogLines(component.LogText());
    for (const std::u16string& line : lines)
        ASSERT_TRUE(qxtest::IsWholeLogLine(line)) << qx::WideToUtf8(line);
    EXPECT_EQ(qxtest::LinesHolding(lines, u"\t使用现有的连接[") +
                  qxtest::LinesHolding(lines, u"\t新建现有连接成功！["),
              static_cast<size_t>(acquired.load()));
}

// The same while entries leave the list under their holders: one thread removes what it
// holds, another frees the whole list now and then. Nothing freed is touched (the sanitizer
// legs watch), and the list that is left is consistent.
TEST_F(GlobalConnListTest, ManyThreadsWhileEntriesAreRemovedAndTheListFreed) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    Config().connection_max = 6;
    Config().connection_per_apps = 2;
    const int liveBefore = TheAdoRecord().live;
    std::atomic<bool> done{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CoInitialize(nullptr);
            for (int round = 0; round < kRounds; ++round) {
                Key key;
                key.server = KeyText(round % 2 ? u"a" : u"b");
                qx::ComPtr<IQXDb> holder = qxtest::CreateQXDb();
                qxtest::Impl(holder).SetListEntry(AcquireFor(key).entry);
                const GlobalConnRef& entry = qxtest::Impl(holder).ListEntry();
                if (entry == nullptr) continue;
                entry->InfoText();
                if (t == 0 && round % 3 == 0) GlobalConnList_Remove(entry.get());
            }
            CoUninitialize();
        });
    }
    std::thread freeing([&] {
        while (!done) {
            FreeTheList();
            std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    done = true;
    freeing.join();

    for (GlobalConn* entry : Listed()) {
        EXPECT_FALSE(entry->Dead());
        EXPECT_EQ(entry->Counters().current, 0);
    }
    EXPECT_EQ(TheAdoRecord().live - liveBefore, GlobalConnList_Count());
}

}  // namespace
