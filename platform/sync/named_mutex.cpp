#include "platform/sync/named_mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/errors.h"
#include "platform/win32/immortal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Byte 0 of the owner file says whether an owner holds it; a new owner that still finds '1'
// knows the last one died holding it.
constexpr char kOwned = '1';
constexpr char kFree = '0';
constexpr size_t kLongestFileName = 200;
constexpr auto kPollInterval = std::chrono::milliseconds(2);

// One per mutex and process: every handle to the same name shares it, so a thread that
// owns the mutex through one handle owns it through all of them.
struct MutexState {
    std::mutex lock;
    std::condition_variable freed;
    bool taken = false;  // a thread owns it, or is getting the file lock for it
    std::thread::id owner;
    DWORD count = 0;
    pid_t pid = getpid();
    int ownerFd = -1;    // flock'ed LOCK_EX while a thread of this process owns it
    int handlesFd = -1;  // flock'ed LOCK_SH while this process holds a handle

    MutexState() = default;
    MutexState(const MutexState&) = delete;
    MutexState& operator=(const MutexState&) = delete;
    ~MutexState() {
        if (ownerFd >= 0) close(ownerFd);
        if (handlesFd >= 0) close(handlesFd);
    }
};

class MutexHandle final : public qx::KernelObject {
  public:
    explicit MutexHandle(std::shared_ptr<MutexState> state) : state_(std::move(state)) {}
    MutexState& state() const { return *state_; }

  private:
    std::shared_ptr<MutexState> state_;
};

// The named mutexes this process has handles to.
struct Registry {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<MutexState>> byName;
};

Registry& TheRegistry();

// A forked child must not share its parent's lock files: their open file descriptions (and
// so their flocks) would be common to both, and a parent that dies would stay the owner
// while the child lives. The child closes them; the parent's handles are dead in the child.
void LockForFork() {
    TheRegistry().lock.lock();
}
void UnlockAfterFork() {
    TheRegistry().lock.unlock();
}
void ForgetParentsMutexes() {
    Registry& registry = TheRegistry();
    for (auto& [name, weak] : registry.byName) {
        if (std::shared_ptr<MutexState> state = weak.lock()) {
            if (state->ownerFd >= 0) close(state->ownerFd);
            if (state->handlesFd >= 0) close(state->handlesFd);
            state->ownerFd = state->handlesFd = -1;
        }
    }
    registry.byName.clear();
    registry.lock.unlock();
}

Registry& TheRegistry() {
    // Never destroyed: a module unloaded at exit may still open or close mutexes.
    static qx::Immortal<Registry> registry;
    static const bool forkHandled =
        pthread_atfork(LockForFork, UnlockAfterFork, ForgetParentsMutexes) == 0;
    (void)forkHandled;
    return registry.get();
}

DWORD LastErrno() {
    return qx::Win32ErrorFromErrno(errno);
}

// The session's runtime folder; the fallback is made private to the user.
bool RuntimeFolder(std::string* folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != 0) {
        *folder = runtime;
        return true;
    }
    const char* tmp = std::getenv("TMPDIR");
    *folder =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/qx-" + std::to_string(getuid());
    if (mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastError(LastErrno());
        return false;
    }
    struct stat info {};
    if (lstat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);  // someone else's folder: never share locks with it
        return false;
    }
    return true;
}

// A file-name form of a mutex name: bytes other than letters, digits, "_", "-" and "." as
// %XX; an overlong form keeps its start and a hash of the whole name.
std::string FileNameOf(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xF];
        }
    }
    if (encoded.size() > kLongestFileName) {
        uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
        for (unsigned char c : name)
            hash = (hash ^ c) * 0x100000001b3ull;
        encoded.resize(kLongestFileName - 17);
        encoded += '~';
        for (int shift = 60; shift >= 0; shift -= 4)
            encoded += kHex[(hash >> shift) & 0xF];
    }
    return "qx-mutex-" + encoded;
}

bool FlockRetrying(int fd, int operation) {
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool CheckName(LPCSTR name) {
    if (std::strlen(name) > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

HANDLE NewHandle(std::shared_ptr<MutexState> state) {
    return std::make_unique<MutexHandle>(std::move(state)).release();  // CloseHandle frees it
}

// The process's state for a name it already has a handle to; registry locked by the caller.
std::shared_ptr<MutexState> Known(Registry& registry, const std::string& name) {
    auto found = registry.byName.find(name);
    if (found == registry.byName.end()) return nullptr;
    std::shared_ptr<MutexState> state = found->second.lock();
    if (state == nullptr) registry.byName.erase(found);
    return state;
}

enum class Presence { Failed, New, Existing, Absent };

// Opens the name's files and joins the processes that hold handles to it. Whether another
// process holds one shows in an exclusive try of the handles file.
Presence Join(const std::string& name, bool create, MutexState* state) {
    std::string folder;
    if (!RuntimeFolder(&folder)) return Presence::Failed;
    const std::string base = folder + "/" + FileNameOf(name);
    const int openFlags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    state->handlesFd = open((base + ".handles").c_str(), openFlags, 0600);
    if (state->handlesFd < 0) {
        if (errno == ENOENT && !create) return Presence::Absent;
        SetLastError(LastErrno());
        return Presence::Failed;
    }
    Presence presence = Presence::Existing;
    if (flock(state->handlesFd, LOCK_EX | LOCK_NB) == 0) {
        if (!create) return Presence::Absent;  // a file that no one holds: the mutex is gone
        presence = Presence::New;
    } else if (errno != EWOULDBLOCK) {
        SetLastError(LastErrno());
        return Presence::Failed;
    }
    if (!FlockRetrying(state->handlesFd, LOCK_SH)) {
        SetLastError(LastErrno());
        return Presence::Failed;
    }
    state->ownerFd = open((base + ".mutex").c_str(), O_RDWR | O_CLOEXEC | O_CREAT, 0600);
    if (state->ownerFd < 0) {
        SetLastError(LastErrno());
        return Presence::Failed;
    }
    return presence;
}

// The file lock of a named mutex, taken with the state's lock free and state.taken set by
// the caller: WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT or WAIT_FAILED.
DWORD LockFile(MutexState& state, DWORD milliseconds, Clock::time_point deadline) {
    if (state.ownerFd < 0) return WAIT_OBJECT_0;
    if (milliseconds == INFINITE) {
        if (!FlockRetrying(state.ownerFd, LOCK_EX)) {
            SetLastError(LastErrno());
            return WAIT_FAILED;
        }
    } else {
        while (flock(state.ownerFd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                SetLastError(LastErrno());
                return WAIT_FAILED;
            }
            if (Clock::now() >= deadline) return WAIT_TIMEOUT;
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    char mark = kFree;
    const bool abandoned = pread(state.ownerFd, &mark, 1, 0) == 1 && mark == kOwned;
    if (pwrite(state.ownerFd, &kOwned, 1, 0) != 1) {
        // Without the mark a death would go unnoticed, which is no reason to refuse the lock.
    }
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

void UnlockFile(MutexState& state) {
    if (state.ownerFd < 0) return;
    if (pwrite(state.ownerFd, &kFree, 1, 0) != 1) {
        // The next owner may then be told WAIT_ABANDONED; it still gets the mutex.
    }
    flock(state.ownerFd, LOCK_UN);
}

MutexState* StateOf(HANDLE handle) {
    auto* mutex = dynamic_cast<MutexHandle*>(qx::ObjectOf(handle));
    if (mutex == nullptr || mutex->state().pid != getpid()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &mutex->state();
}

DWORD Acquire(MutexState& state, DWORD milliseconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(state.lock);
    if (state.count > 0 && state.owner == self) {
        ++state.count;
        return WAIT_OBJECT_0;
    }
    if (milliseconds == INFINITE) {
        state.freed.wait(guard, [&] { return !state.taken; });
    } else if (!state.freed.wait_until(guard, deadline, [&] { return !state.taken; })) {
        return WAIT_TIMEOUT;
    }
    state.taken = true;
    guard.unlock();
    const DWORD result = LockFile(state, milliseconds, deadline);
    guard.lock();
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        state.taken = false;
        state.freed.notify_one();
        return result;
    }
    state.owner = self;
    state.count = 1;
    return result;
}

}  // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL initialOwner, LPCSTR name) {
    if (name == nullptr || *name == 0) {
        auto state = std::make_shared<MutexState>();
        if (initialOwner) {
            state->taken = true;
            state->owner = std::this_thread::get_id();
            state->count = 1;
        }
        SetLastError(ERROR_SUCCESS);
        return NewHandle(std::move(state));
    }
    if (!CheckName(name)) return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (std::shared_ptr<MutexState> known = Known(registry, name)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return NewHandle(std::move(known));
    }
    auto state = std::make_shared<MutexState>();
    const Presence presence = Join(name, true, state.get());
    if (presence == Presence::Failed) return nullptr;
    // No other process holds a handle, so the file lock is free and the try cannot wait.
    if (presence == Presence::New && initialOwner &&
        flock(state->ownerFd, LOCK_EX | LOCK_NB) == 0) {
        if (pwrite(state->ownerFd, &kOwned, 1, 0) != 1) {
            // As in LockFile: the mark only serves to report a death.
        }
        state->taken = true;
        state->owner = std::this_thread::get_id();
        state->count = 1;
    }
    registry.byName[name] = state;
    SetLastError(presence == Presence::New ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return NewHandle(std::move(state));
}

HANDLE OpenMutexA(DWORD /*desiredAccess*/, BOOL /*inheritHandle*/, LPCSTR name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!CheckName(name)) return nullptr;
    if (*name == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (std::shared_ptr<MutexState> known = Known(registry, name)) {
        SetLastError(ERROR_SUCCESS);
        return NewHandle(std::move(known));
    }
    auto state = std::make_shared<MutexState>();
    switch (Join(name, false, state.get())) {
        case Presence::Failed:
            return nullptr;
        case Presence::Absent:
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        case Presence::New:
        case Presence::Existing:
            break;
    }
    registry.byName[name] = state;
    SetLastError(ERROR_SUCCESS);
    return NewHandle(std::move(state));
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    MutexState* state = StateOf(handle);
    return state != nullptr ? Acquire(*state, milliseconds) : WAIT_FAILED;
}

BOOL ReleaseMutex(HANDLE mutex) {
    MutexState* state = StateOf(mutex);
    if (state == nullptr) return FALSE;
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->count == 0 || state->owner != std::this_thread::get_id()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--state->count == 0) {
        UnlockFile(*state);
        state->owner = std::thread::id();
        state->taken = false;
        state->freed.notify_one();
    }
    return TRUE;
}
