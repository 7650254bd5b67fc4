// Two processes of one session on one SQLite file, one of them holding a write lock in its
// transaction: a statement of the other that waits for that lock must let the holder run its
// statements (each needs "SqliteMutex") and end its transaction.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "backends/sqlite/sqlite_db.h"
#include "tests/support/test_env.h"

namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Longer than the whole busy time of a statement (60 s): only a hang reaches it.
constexpr std::chrono::seconds kGuard{150};

// A one-way signal between processes; both ends close with the scope.
class Signal {
  public:
    Signal() {
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Signal() {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    bool Send() {
        const char c = 's';
        return write(fds_[1], &c, 1) == 1;
    }
    // False when nothing came in time.
    bool Await(std::chrono::milliseconds within = kGuard) {
        pollfd p{fds_[0], POLLIN, 0};
        char c = 0;
        return poll(&p, 1, static_cast<int>(within.count())) == 1 && read(fds_[0], &c, 1) == 1;
    }

  private:
    int fds_[2];
};

// A forked process running body, which returns "" or what went wrong; that text comes back
// through a file. A child still running at the end of the scope is killed.
class Child {
  public:
    Child(std::string report, const std::function<std::string()>& body)
        : report_(std::move(report)) {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string failure = body();
            qxtest::WriteFile(report_, failure);
            _exit(failure.empty() ? 0 : 1);
        }
    }
    ~Child() {
        if (pid_ <= 0 || Ended()) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The body's text once the child has ended, or why there is none.
    std::string Wait() {
        if (pid_ <= 0) return "fork failed";
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (!Ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (!Ended()) return "still running at the guard";
        if (!WIFEXITED(status_)) return "ended by signal " + std::to_string(WTERMSIG(status_));
        if (WEXITSTATUS(status_) > 1) return "exit " + std::to_string(WEXITSTATUS(status_));
        return qxtest::ReadFile(report_);
    }

  private:
    bool Ended() {
        if (!ended_) ended_ = waitpid(pid_, &status_, WNOHANG) == pid_;
        return ended_;
    }

    std::string report_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

class SqliteTwoProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        SqliteDb db;
        ASSERT_EQ(Connect(db), "");
        ASSERT_EQ(Run(db, "create table t(who text)"), "");
    }

    std::string Connect(SqliteDb& db) {
        db.SetConnectionString(path);
        bool opened = false;
        return db.Open(&opened) ? "" : "open: " + db.LastError().message;
    }
    static std::string Run(SqliteDb& db, const std::string& sql) {
        db.SetSql(sql);
        return db.Execute() ? "" : sql + ": " + db.LastError().message;
    }
    static std::string Commit(SqliteDb& db) {
        return db.CommitTrans() ? "" : "commit: " + db.LastError().message;
    }
    // Process A: begins, inserts a1, says so; once B is in its insert, inserts a2, then waits
    // for beforeCommit (when given) and commits.
    std::string TransactionA(Signal& holdsLock, Signal& bInserting, Signal* ranSecond,
                             Signal* beforeCommit) {
        SqliteDb db;
        std::string failure = Connect(db);
        if (failure.empty() && !db.BeginTrans()) failure = "begin: " + db.LastError().message;
        if (failure.empty()) failure = Run(db, "insert into t values ('a1')");
        if (!failure.empty()) return failure;
        holdsLock.Send();
        if (!bInserting.Await()) return "B never began its insert";
        // B's insert takes the mutex at once and then waits for our lock: let it get there, so
        // that our next statement asks for the mutex during that wait.
        std::this_thread::sleep_for(300ms);
        failure = Run(db, "insert into t values ('a2')");
        if (!failure.empty()) return failure;
        if (ranSecond) ranSecond->Send();
        if (beforeCommit && !beforeCommit->Await()) return "never told to commit";
        return Commit(db);
    }
    std::string Rows() {
        SqliteDb db;
        Connect(db);
        db.SetSql("select group_concat(who) from (select who from t order by rowid)");
        std::string rows;
        if (!db.Query() || !db.FieldValue(0, &rows)) return "<" + db.LastError().message + ">";
        return rows;
    }

    qxtest::TempDir dir;
    qxtest::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().c_str()};  // both share the mutex
    std::string path = dir / "shared.db";
};

// B's insert waits for A's lock while A inserts again and commits; then B's goes in.
TEST_F(SqliteTwoProcesses, WaitingInsertLetsTheOtherTransactionFinish) {
    Signal holdsLock, bInserting;
    Child a(dir / "a.txt", [&] { return TransactionA(holdsLock, bInserting, nullptr, nullptr); });
    ASSERT_TRUE(holdsLock.Await()) << a.Wait();
    Child b(dir / "b.txt", [&] {
        SqliteDb db;
        std::string failure = Connect(db);
        if (!failure.empty()) return failure;
        if (!db.BeginTrans()) return "begin: " + db.LastError().message;
        bInserting.Send();
        failure = Run(db, "insert into t values ('b1')");
        return failure.empty() ? Commit(db) : failure;
    });
    EXPECT_EQ(b.Wait(), "");
    EXPECT_EQ(a.Wait(), "");
    EXPECT_EQ(Rows(), "a1,a2,b1");
}

// A lock that is never given up still ends the wait with "database is locked", and the
// mutex stays free for the lock's holder all the while.
TEST_F(SqliteTwoProcesses, InsertGivesUpWhenTheLockIsKeptPastTheBusyTime) {
    Signal holdsLock, bInserting, bReturned, ranSecond, commit;
    Child a(dir / "a.txt",
            [&] { return TransactionA(holdsLock, bInserting, &ranSecond, &commit); });
    ASSERT_TRUE(holdsLock.Await()) << a.Wait();
    Child b(dir / "b.txt", [&] {
        SqliteDb db;
        std::string failure = Connect(db);
        if (!failure.empty()) return failure;
        bInserting.Send();
        failure = Run(db, "insert into t values ('b1')");
        bReturned.Send();
        return failure;
    });
    ASSERT_TRUE(ranSecond.Await()) << a.Wait();
    EXPECT_FALSE(bReturned.Await(0ms)) << "A's statement ran only once B had given up";
    EXPECT_THAT(b.Wait(), HasSubstr("database is locked"));
    commit.Send();
    EXPECT_EQ(a.Wait(), "");
    EXPECT_EQ(Rows(), "a1,a2");
}

}  // namespace
