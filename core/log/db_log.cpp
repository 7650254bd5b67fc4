/*
 * Appends text lines to one log file that several threads may share. Open and Reopen turn folder,
 * name, date and time into a path and put the new handle in place; Write filters by level, builds
 * the whole line in memory and hands it to WriteFile in one call under the lock. The handle is
 * atomic, so IsOpen and Close work without that lock. The path outlives the handle, which lets
 * ChangeExtension rename the file after Close.
 */
#include "core/log/db_log.h"

#include <cstdio>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/codepage/codepage.h"
#include "platform/files/files.h"
#include "platform/msgbox/message_box.h"

namespace {

constexpr char kErrorCaption[] = "Quorvix system error:";
constexpr size_t kMaxNameBytes = 259;

// Enters the writer's lock for a scope.
class LogLock {
  public:
    explicit LogLock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
    ~LogLock() { LeaveCriticalSection(cs_); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

  private:
    CRITICAL_SECTION* cs_;
};

// strchr also finds the terminating zero of the set, hence the extra test for 0.
bool IsForbiddenInName(char c) {
    return std::strchr("\"*/:<>?\\|", c) != nullptr && c != 0;
}

// A kind outside these three gives an empty mark; Write still puts a tab on both sides of it, so
// the text stays in the same column.
std::string MarkOf(int kind) {
    switch (kind) {
        case kLogTrace:
            return "i";
        case kLogWarning:
            return "!";
        case kLogError:
            return qx::WideToAnsi(u"\u00D7");  // A1 C1 under 936
        default:
            return {};
    }
}

}  // namespace

DbLog::DbLog() {
    InitializeCriticalSection(&lock_);
}

DbLog::~DbLog() {
    DeleteCriticalSection(&lock_);
    Close();
}

// Swapping in null hands the handle to one caller only, so two Close calls cannot close it twice.
void DbLog::Close() {
    HANDLE file = file_.exchange(nullptr);
    if (file != nullptr) CloseHandle(file);
}

int DbLog::IsOpen() const {
    return file_.load() != nullptr ? 1 : 0;
}

std::string DbLog::Path() {
    LogLock lock(&lock_);
    return path_;
}

std::string DbLog::DateString() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.wYear, t.wMonth, t.wDay);
    return buf;
}

std::string DbLog::TimeString() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %03d", t.wHour, t.wMinute, t.wSecond,
                  t.wMilliseconds);
    return buf;
}

std::string DbLog::SanitizeName(const char* name) {
    std::string out;
    if (name == nullptr) return out;
    // A double-byte character is one unit: its trail byte may be 0x5C or 0x7C.
    for (const char* p = name; *p != 0;) {
        const size_t n = qx::CharBytesAt(p);
        // The limit counts bytes and is tested before a character is added: with 258 bytes held, a
        // two-byte character ends the loop instead of being cut in half.
        if (out.size() + n > kMaxNameBytes) break;
        if (n == 1 && IsForbiddenInName(*p))
            out += '#';
        else
            out.append(p, n);
        p += n;
    }
    return out;
}

// The base folder must exist already, or the result is false; the date folder is created on
// demand. Folder "D:\Logs", perDay 1, name "Db" and mode 2 give "D:\Logs\2024-05-06\Db 14-03-09
// 027.txt".
bool DbLog::BuildPath(const char* folder, int perDay, const char* name, int mode,
                      std::string* path) {
    if (folder == nullptr) return false;
    const DWORD attributes = GetFileAttributesA(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const std::string cleanName = SanitizeName(name);
    const std::string date = DateString();
    std::string time = TimeString();
    for (char& c : time)
        if (c == ':') c = '-';  // file names may not hold ":" on Windows

    std::string dir = folder;
    CreateDirectoryA(dir.c_str(), nullptr);
    if (perDay == 1) {
        dir += "\\" + date;
        CreateDirectoryA(dir.c_str(), nullptr);
    }
    std::string file = cleanName;
    if (mode == 1) file += " " + date;
    if (mode == 2) file += " " + time;
    file += ".txt";
    *path = dir + "\\" + file;
    return true;
}

// A folder that BuildPath rejects returns 0 and leaves the current file open, while a failed
// CreateFileA closes it. This takes no lock itself; Reopen calls it with the lock held.
int DbLog::Open(const char* folder, int perDay, const char* name, int mode) {
    if (folder == nullptr || *folder == 0) return 0;
    std::string path;
    if (!BuildPath(folder, perDay, name, mode, &path)) return 0;
    // Append mode: another process logging to the same file never overwrites our lines.
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Close();
        return 0;
    }
    path_ = path;
    // The new handle is in place before the old one is closed, so IsOpen reports no gap during the
    // change.
    HANDLE previous = file_.exchange(file);
    if (previous != nullptr) CloseHandle(previous);
    return 1;
}

void DbLog::Write(const char* name, int silent, const char* message, int lineLevel, int kind) {
    const int32_t level = Level();
    if (!IsOpen() || level == 0) return;
    // Levels select, they do not accumulate: level 3 passes traces of line level 3 but not those
    // of 1 or 2, and 9 passes them all.
    if (kind == kLogTrace && level != lineLevel && level != 9) return;
    const char* text = message ? message : "";
    {
        LogLock lock(&lock_);
        HANDLE file = file_.load();
        // Read again under the lock, because a Reopen on another thread may have closed the file
        // since the first test.
        if (file == nullptr) return;
        const std::string date = DateString();
        const std::string time = TimeString();
        const std::string mark = MarkOf(kind);
        const size_t textLength = std::strlen(text);
        std::string line;
        // The 5 covers the space after the date, the tabs around the mark, and CR LF; the name
        // brings its own tab.
        line.reserve((name ? std::strlen(name) + 1 : 0) + date.size() + time.size() + mark.size() +
                     textLength + 5);
        if (name != nullptr) {
            line += name;
            line += '\t';
        }
        line += date;
        line += ' ';
        line += time;
        line += '\t';
        line += mark;
        line += '\t';
        line.append(text, textLength);
        line += "\r\n";
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    // Comes after the lock is released, so a box waiting for the user does not hold up other
    // threads' lines. The early returns skip it too: with the log closed or at level 0, an error
    // shows no box.
    if (kind == kLogError && silent == 0) MessageBoxA(nullptr, text, kErrorCaption, MB_ICONHAND);
}

// A null message writes nothing here, whereas Write logs it as an empty text. Errors sent this way
// are not silent and raise the box.
void DbLog::WriteW(const char* name, const OLECHAR* message, int lineLevel, int kind) {
    if (message == nullptr) return;
    const std::string ansi = qx::WideToAnsi(message);
    Write(name, 0, ansi.c_str(), lineLevel, kind);
}

int DbLog::Reopen(const char* folder, int perDay, const char* name, int mode) {
    std::string path;
    if (folder != nullptr && *folder != 0 && BuildPath(folder, perDay, name, mode, &path) &&
        path == Path())
        return 1;
    // Held across Close and Open, so a Write that waits for it finds either the new file or none.
    LogLock lock(&lock_);
    Close();
    return Open(folder, perDay, name, mode);
}

int DbLog::ChangeExtension(const char* extension) {
    if (IsOpen() || extension == nullptr) return 0;
    LogLock lock(&lock_);
    const size_t dot = path_.rfind('.');
    if (dot == std::string::npos) return 0;
    // The dot is kept, so the extension is passed without one: "Db 2024-05-06.txt" with "bak"
    // becomes "Db 2024-05-06.bak".
    const std::string renamed = path_.substr(0, dot + 1) + extension;
    if (!MoveFileA(path_.c_str(), renamed.c_str())) return 0;
    path_ = renamed;
    return 1;
}

DbLog& TheLog() {
    static DbLog log;
    return log;
}
