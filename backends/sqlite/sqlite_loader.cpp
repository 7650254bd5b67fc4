// Loads the SQLite engine, then the SQLite client module, once per process.
//
// The module (and wxSQLite3 within it) needs libsqlite3.so.0. Loading the engine first, with
// RTLD_GLOBAL, from the component's own folder and only then from the system's search, makes
// the module bind to the copy we found; a machine without SQLite still loads the component and
// gets the failure text instead.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "backends/sqlite/sqlite_client.h"
#include "core/module/module.h"
#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"

namespace {

constexpr char kSqliteLibrary[] = "libsqlite3.so.0";
constexpr char kClientModule[] = "libqxsqlite.so";
// wxSQLite3Exception's code for failures that SQLite did not report, and the name that its
// message gives the code (the dependency composes "<name>[<code>]: <text>").
constexpr int32_t kUnknownErrorCode = -1;
constexpr char kUnknownErrorPrefix[] = "unknown error[-1]: ";
constexpr char16_t kLoadFailedHead[] =
    u"装载 libsqlite3.so.0 失败，无法使用Sqlite数据源！\n\n提示:请将此文件复制到";
constexpr char16_t kLoadFailedTail[] = u"，可能要重启服务！";

// Never unloaded: once loaded, the engine and the module stay for the life of the process.
struct LoadedLibraries {
    std::mutex lock;
    void* sqlite = nullptr;
    QxCreateSqliteClientFn create = nullptr;
};

LoadedLibraries& Loaded() {
    static LoadedLibraries loaded;
    return loaded;
}

void Fail(SqliteFailure* failure, const std::string& text) {
    if (failure == nullptr) return;
    failure->code = kUnknownErrorCode;
    failure->message = kUnknownErrorPrefix + text;
}

// The component's folder as ANSI text, with its trailing separator.
std::string ComponentFolder() {
    const std::string self = qx::ModuleFileName(Module().ModuleInstance());
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

std::string LastDlError() {
    const char* text = dlerror();
    return text != nullptr ? text : "";
}

bool LoadSqlite(LoadedLibraries& loaded, const std::string& folder, SqliteFailure* failure) {
    if (loaded.sqlite != nullptr) return true;
    const int mode = RTLD_NOW | RTLD_GLOBAL;
    loaded.sqlite = dlopen((qx::AnsiToUtf8(folder) + kSqliteLibrary).c_str(), mode);
    if (loaded.sqlite == nullptr) loaded.sqlite = dlopen(kSqliteLibrary, mode);
    if (loaded.sqlite != nullptr) return true;
    Fail(failure, qx::WideToAnsi(kLoadFailedHead) + folder + qx::WideToAnsi(kLoadFailedTail));
    return false;
}

bool LoadClientModule(LoadedLibraries& loaded, const std::string& folder, SqliteFailure* failure) {
    if (loaded.create != nullptr) return true;
    const std::string path = qx::AnsiToUtf8(folder) + kClientModule;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        Fail(failure, qx::Utf8ToAnsi(LastDlError()));
        return false;
    }
    void* entry = dlsym(module, kCreateSqliteClientSymbol);
    if (entry == nullptr) {
        dlclose(module);
        Fail(failure, std::string("error getting symbol <") + kCreateSqliteClientSymbol + ">");
        return false;
    }
    loaded.create = reinterpret_cast<QxCreateSqliteClientFn>(entry);
    return true;
}

}  // namespace

std::unique_ptr<SqliteClient> CreateSqliteClient(SqliteFailure* failure) {
    LoadedLibraries& loaded = Loaded();
    QxCreateSqliteClientFn create = nullptr;
    {
        std::lock_guard<std::mutex> guard(loaded.lock);
        const std::string folder = ComponentFolder();
        if (!LoadSqlite(loaded, folder, failure) || !LoadClientModule(loaded, folder, failure))
            return nullptr;
        create = loaded.create;
    }
    std::unique_ptr<SqliteClient> client(create());
    if (client == nullptr) Fail(failure, "out of memory");
    return client;
}
