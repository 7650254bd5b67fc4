// The component's one log writer: appends lines "[name TAB] date time TAB mark TAB text CRLF"
// to one file, filtered by the level read from the registry at load.
#pragma once

#include <atomic>
#include <string>

#include "platform/sync/sync.h"
#include "platform/win32/types.h"

enum DbLogKind : int {
    kLogTrace = 0,    // "i", written when the level equals the line level or is 9
    kLogWarning = 1,  // "!", always written while open
    kLogError = 9,    // "×", always written while open; a message box unless silent
};

class DbLog {
  public:
    DbLog();
    ~DbLog();
    DbLog(const DbLog&) = delete;
    DbLog& operator=(const DbLog&) = delete;

    void Close();
    int IsOpen() const;
    // folder and name are ANSI; perDay adds a folder per date; mode 1 adds " " + date to the
    // name, mode 2 " " + the time. 1 when the file is open.
    int Open(const char* folder, int perDay, const char* name, int mode);
    void Write(const char* name, int silent, const char* message, int lineLevel, int kind);
    void WriteW(const char* name, const OLECHAR* message, int lineLevel, int kind);
    int Reopen(const char* folder, int perDay, const char* name, int mode);
    int ChangeExtension(const char* extension);

    // Internal steps, public for their own tests.
    bool BuildPath(const char* folder, int perDay, const char* name, int mode, std::string* path);
    static std::string DateString();
    static std::string TimeString();
    static std::string SanitizeName(const char* name);

    int32_t Level() const { return level_.load(std::memory_order_relaxed); }
    void SetLevel(int32_t level) { level_.store(level, std::memory_order_relaxed); }
    std::string Path();

  private:
    std::atomic<HANDLE> file_{nullptr};
    std::string path_;
    CRITICAL_SECTION lock_;
    std::atomic<int32_t> level_{9};
};

// The process-wide instance. The loader's detach (a module destructor) runs before the
// module's statics are destroyed, so the last line of an unload is still written.
DbLog& TheLog();
