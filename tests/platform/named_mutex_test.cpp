// Mutexes: named ones across processes (fork), recursion, time-outs, existence.
#include "platform/sync/named_mutex.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/win32/errors.h"
#include "tests/support/test_env.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A name with a separator and a space: it must still make one file name.
constexpr char kName[] = "Local\\Qx Test/Mutex";

class NamedMutex : public ::testing::Test {
  protected:
    qxtest::TempDir dir;
    qxtest::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().c_str()};
};

// One byte through a pipe, with a time limit so a broken child fails the test, not hangs it.
bool ReadByte(int fd, char expected, int timeoutMs = 10000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    char c = 0;
    return read(fd, &c, 1) == 1 && c == expected;
}
bool NothingToRead(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}
void Say(int fd, char c) {
    if (write(fd, &c, 1) != 1) _exit(90);
}

struct Child {
    pid_t pid = -1;
    int fromChild = -1;
    int toChild = -1;
};

// Runs body in a forked child that reports through its pipe; its return value is the exit code.
Child Fork(const std::function<int(int toParent, int fromParent)>& body) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(up[0]);
        close(down[1]);
        _exit(body(up[1], down[0]));
    }
    close(up[1]);
    close(down[0]);
    return {pid, up[0], down[1]};
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(NamedMutex, SerialisesTwoProcesses) {
    HANDLE mine = CreateMutexA(nullptr, TRUE, kName);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

    Child child = Fork([&](int up, int /*down*/) {
        // The parent's handle does not cross a fork; the child joins the name on its own.
        if (WaitForSingleObject(mine, 0) != WAIT_FAILED) return 1;
        HANDLE theirs = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kName);
        if (theirs == nullptr) return 2;
        const auto start = Clock::now();
        if (WaitForSingleObject(theirs, 150) != WAIT_TIMEOUT) return 3;
        if (Clock::now() - start < milliseconds(150)) return 4;
        Say(up, 't');
        if (WaitForSingleObject(theirs, INFINITE) != WAIT_OBJECT_0) return 5;
        Say(up, 'o');
        if (!ReleaseMutex(theirs)) return 6;
        CloseHandle(theirs);
        return 0;
    });
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(ReadByte(child.fromChild, 't'));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(NothingToRead(child.fromChild)) << "the child got the mutex while we held it";
    ASSERT_TRUE(ReleaseMutex(mine));
    EXPECT_TRUE(ReadByte(child.fromChild, 'o'));
    EXPECT_EQ(ExitCodeOf(child.pid), 0);
    // Released by the child, so ours again at once.
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mine));
    EXPECT_TRUE(CloseHandle(mine));
}

TEST_F(NamedMutex, ProcessKilledWhileHoldingItReleasesIt) {
    Child child = Fork([](int up, int /*down*/) {
        HANDLE h = CreateMutexA(nullptr, FALSE, kName);
        if (h == nullptr || WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0) return 1;
        Say(up, 'o');
        pause();
        return 2;
    });
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(ReadByte(child.fromChild, 'o'));
    HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, kName);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 50), WAIT_TIMEOUT);
    kill(child.pid, SIGKILL);
    EXPECT_EQ(ExitCodeOf(child.pid), 128 + SIGKILL);
    EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_ABANDONED);
    ASSERT_TRUE(ReleaseMutex(h));
    // A proper release clears the mark: the next owner is told nothing of the death.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(h));
    CloseHandle(h);
}

// The owning thread may take it again through any handle of the name; every wait needs its
// release before another thread gets it.
TEST_F(NamedMutex, OwnershipIsRecursiveForTheOwningThread) {
    for (const char* name : {kName, static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? name : "unnamed");
        HANDLE first = CreateMutexA(nullptr, FALSE, name);
        ASSERT_NE(first, nullptr);
        HANDLE second = name ? CreateMutexA(nullptr, FALSE, name) : first;
        ASSERT_NE(second, nullptr);
        if (name) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        }

        ASSERT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
        ASSERT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
        auto otherThreadGets = [&] {
            DWORD result = WAIT_FAILED;
            DWORD error = 0;
            bool released = false;
            std::thread([&] {
                result = WaitForSingleObject(second, 0);
                if (result == WAIT_OBJECT_0) released = ReleaseMutex(second) != 0;
                if (result == WAIT_TIMEOUT) {
                    ReleaseMutex(first);  // not the owner: refused
                    error = GetLastError();
                }
            }).join();
            if (result == WAIT_TIMEOUT) {
                EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
            } else {
                EXPECT_EQ(result, WAIT_OBJECT_0);
                EXPECT_TRUE(released);
            }
            return result == WAIT_OBJECT_0;
        };
        EXPECT_FALSE(otherThreadGets());
        ASSERT_TRUE(ReleaseMutex(first));
        EXPECT_FALSE(otherThreadGets()) << "one release of two let another thread in";
        ASSERT_TRUE(ReleaseMutex(second));
        EXPECT_FALSE(ReleaseMutex(first));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
        EXPECT_TRUE(otherThreadGets());
        if (second != first) CloseHandle(second);
        CloseHandle(first);
    }
}

TEST_F(NamedMutex, WaitTimesOutAfterItsTimeWithoutOwnership) {
    HANDLE h = CreateMutexA(nullptr, TRUE, kName);
    ASSERT_NE(h, nullptr);
    for (DWORD ms : {0u, 120u}) {
        DWORD result = WAIT_FAILED;
        Clock::duration took{};
        std::thread([&] {
            const auto start = Clock::now();
            result = WaitForSingleObject(h, ms);
            took = Clock::now() - start;
        }).join();
        EXPECT_EQ(result, WAIT_TIMEOUT) << ms;
        EXPECT_GE(took, milliseconds(ms));
        EXPECT_LT(took, milliseconds(ms + 2000));
    }
    // The thread that timed out got nothing: we still own it alone, once.
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_FALSE(ReleaseMutex(h));
    CloseHandle(h);
}

TEST_F(NamedMutex, OpenFindsANameOnlyWhileSomeProcessHoldsAHandle) {
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kName), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    Child child = Fork([](int up, int down) {
        HANDLE h = CreateMutexA(nullptr, FALSE, kName);
        if (h == nullptr || GetLastError() != ERROR_SUCCESS) return 1;
        Say(up, 'c');
        char c = 0;
        if (read(down, &c, 1) != 1) return 2;
        CloseHandle(h);
        Say(up, 'x');
        pause();
        return 0;
    });
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(ReadByte(child.fromChild, 'c'));
    HANDLE h = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kName);
    EXPECT_NE(h, nullptr);
    CloseHandle(h);
    Say(child.toChild, 'g');
    ASSERT_TRUE(ReadByte(child.fromChild, 'x'));
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kName), nullptr) << "closed by its last holder";
    kill(child.pid, SIGKILL);
    ExitCodeOf(child.pid);

    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Without $XDG_RUNTIME_DIR the files go to a private folder below $TMPDIR, never to one that
// others can enter.
TEST_F(NamedMutex, FallbackFolderIsPrivateToTheUser) {
    qxtest::ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    qxtest::ScopedEnv tmp("TMPDIR", dir.path().c_str());
    const std::string folder = dir / ("qx-" + std::to_string(getuid()));

    HANDLE h = CreateMutexA(nullptr, FALSE, "Plain");
    ASSERT_NE(h, nullptr);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(qxtest::Exists(folder + "/qx-mutex-Plain.mutex"));
    CloseHandle(h);

    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Plain"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
