/*
 * Finds the OCI client library at run time, resolves its entry points and publishes them to the
 * whole process as one table. LoadOciLibrary searches under g_loadLock and fills a local table, so
 * a failed attempt leaves the shared one untouched. Readers come in through LoadedOci or oci
 * without taking the lock; a non-null g_published is their sign that the table is complete.
 * Loading has to succeed before oci is called, because oci throws while nothing is published. The
 * default fetch count is an atomic of its own, independent of the loading.
 */
#include "oraclient/oci_library.h"

#include <atomic>
#include <mutex>

#include "oraclient/error.h"
#include "oraclient/registry_search.h"
#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/files/files.h"
#include "platform/msgbox/message_box.h"
#include "platform/registry/registry.h"
#include "platform/win32/immortal.h"

namespace {

// Trivially destructible, so the table outlives every static destructor that might still
// close a connection at exit.
std::mutex g_loadLock;
// Written only under g_loadLock and only while g_published is null; readers reach it through that
// pointer.
OciFunctionTable g_table;
// The release store pairs with the acquire loads, so a thread that sees the pointer also sees
// every slot filled.
std::atomic<const OciFunctionTable*> g_published{nullptr};
std::atomic<uint16_t> g_fetchCount{0};

// Why the last search found a library but did not keep it; guarded by g_loadLock.
std::string& Refusal() {
    static qx::Immortal<std::string> refusal;
    return refusal.get();
}

// Writes the name only while missing is still empty, so later failures do not replace the first.
template <class Function>
bool Resolve(HMODULE module, const char* name, Function& slot, std::string* missing) {
    slot = qx::ProcAs<Function>(GetProcAddress(module, name));
    if (slot == nullptr && missing->empty()) *missing = name;
    return slot != nullptr;
}

// Every entry point by name, in the table's order; false naming the first one missing.
bool ResolveAll(HMODULE module, OciFunctionTable* t, std::string* missing) {
    // The &= does not short-circuit: every slot is tried even after a miss. If OCIAttrSet and
    // OCIStmtFetch are both absent, the name reported is OCIAttrSet.
    bool all = true;
    all &= Resolve(module, "OCIEnvCreate", t->OCIEnvCreate, missing);
    all &= Resolve(module, "OCIEnvNlsCreate", t->OCIEnvNlsCreate, missing);
    all &= Resolve(module, "OCIHandleFree", t->OCIHandleFree, missing);
    all &= Resolve(module, "OCINumberToInt", t->OCINumberToInt, missing);
    all &= Resolve(module, "OCIHandleAlloc", t->OCIHandleAlloc, missing);
    all &= Resolve(module, "OCINumberToReal", t->OCINumberToReal, missing);
    all &= Resolve(module, "OCIServerAttach", t->OCIServerAttach, missing);
    all &= Resolve(module, "OCIAttrSet", t->OCIAttrSet, missing);
    all &= Resolve(module, "OCISessionBegin", t->OCISessionBegin, missing);
    all &= Resolve(module, "OCISessionEnd", t->OCISessionEnd, missing);
    all &= Resolve(module, "OCIServerDetach", t->OCIServerDetach, missing);
    all &= Resolve(module, "OCINumberSetZero", t->OCINumberSetZero, missing);
    all &= Resolve(module, "OCIDateSysDate", t->OCIDateSysDate, missing);
    all &= Resolve(module, "OCIBindByName", t->OCIBindByName, missing);
    all &= Resolve(module, "OCINumberFromReal", t->OCINumberFromReal, missing);
    all &= Resolve(module, "OCINumberFromInt", t->OCINumberFromInt, missing);
    all &= Resolve(module, "OCIAttrGet", t->OCIAttrGet, missing);
    all &= Resolve(module, "OCIParamGet", t->OCIParamGet, missing);
    all &= Resolve(module, "OCIDescriptorFree", t->OCIDescriptorFree, missing);
    all &= Resolve(module, "OCIDefineByPos", t->OCIDefineByPos, missing);
    all &= Resolve(module, "OCIStmtFetch", t->OCIStmtFetch, missing);
    all &= Resolve(module, "OCIStmtPrepare", t->OCIStmtPrepare, missing);
    all &= Resolve(module, "OCIStmtExecute", t->OCIStmtExecute, missing);
    all &= Resolve(module, "OCIErrorGet", t->OCIErrorGet, missing);
    return all;
}

// A library that loads but lacks an entry point is let go again and counts as not found.
bool TryLoad(const std::string& file, OciFunctionTable* table, std::string* refusal) {
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return false;
    OciFunctionTable resolved;
    std::string missing;
    if (!ResolveAll(module, &resolved, &missing)) {
        *refusal = qx::ModuleFileName(module) + " has no " + missing;
        // Freed only now, because the message needs the module to name its file.
        FreeLibrary(module);
        return false;
    }
    // The handle travels with the entry points so that FreeOciLibrary can release it.
    resolved.module = module;
    *table = resolved;
    return true;
}

std::string FileIn(const std::string& folder) {
    return folder + "\\" + kOciLibraryName;
}

// NothingFound means the last candidate file does not exist and is the only outcome that shows the
// message box; NotLoaded means it exists but could not be used.
enum class Search { Loaded, NothingFound, NotLoaded };

// The first candidate that loads ends the search. A refused one leaves its reason in refusal and
// the search goes on, so the last refusal is the one kept.
Search SearchAndLoad(OciFunctionTable* table, std::string* refusal) {
    std::string dir;
    // A key without the value leaves no folder: nothing is loaded from the drive's root.
    if (FindRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORACLE", "API", dir) == 1 &&
        !dir.empty()) {
        // For the folder "D:\ora" this tries D:\ora\libclntsh.so and, only if that fails,
        // D:\ora\bin\libclntsh.so.
        if (TryLoad(FileIn(dir), table, refusal) || TryLoad(FileIn(dir + "\\bin"), table, refusal))
            return Search::Loaded;
    }
    if (TryLoad(kOciLibraryName, table, refusal)) return Search::Loaded;

    // "Path" ends with its separator; without one, the folder's name runs into "Db".
    std::string path;
    if (FindRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix\\Common", "Path", path) == 1 &&
        !path.empty())
        path += std::string("Db\\") + kOciLibraryName;
    // Mode 0 tests for existence alone, which separates an absent file from one that will not
    // load.
    if (path.empty() || _access(path.c_str(), 0) != 0) return Search::NothingFound;
    return TryLoad(path, table, refusal) ? Search::Loaded : Search::NotLoaded;
}

// Tells the user that connecting failed because the library was not found and that the registry
// entries should be checked.
void ShowNothingFound() {
    const std::u16string text = u"连接Oracle失败！\n\n原因：" + qx::AnsiToWide(kOciLibraryName) +
                                u"没有找到，请检查注册表项。";
    MessageBoxA(nullptr, qx::WideToAnsi(text).c_str(), "QuorvixDb", MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

int LoadOciLibrary() {
    if (g_published.load(std::memory_order_acquire) != nullptr) return 1;
    Search outcome;
    {
        std::lock_guard<std::mutex> lock(g_loadLock);
        // Another thread may have finished loading while this one waited; the lock already orders
        // the read, so relaxed is enough.
        if (g_published.load(std::memory_order_relaxed) != nullptr) return 1;
        OciFunctionTable table;
        std::string refusal;
        outcome = SearchAndLoad(&table, &refusal);
        // Stored even when empty, so a new search clears the reason left by an earlier one.
        Refusal() = refusal;
        if (outcome == Search::Loaded) {
            // The copy must come before the store, or lock-free readers could call through
            // unfilled slots.
            g_table = table;
            g_published.store(&g_table, std::memory_order_release);
            return 1;
        }
    }
    // Shown outside the lock: a sink that waits does not hold up other connections.
    if (outcome == Search::NothingFound) ShowNothingFound();
    // Failure is not remembered: the next call searches again.
    return 0;
}

void FreeOciLibrary() {
    std::lock_guard<std::mutex> lock(g_loadLock);
    if (g_published.load(std::memory_order_relaxed) == nullptr) return;
    // Withdrawn before the unload so that new readers get null. Callers already holding the table
    // must have finished with it.
    g_published.store(nullptr, std::memory_order_release);
    FreeLibrary(g_table.module);
    g_table = OciFunctionTable{};
}

const OciFunctionTable* LoadedOci() {
    return g_published.load(std::memory_order_acquire);
}

namespace oraclient {

const OciFunctionTable& oci() {
    if (const OciFunctionTable* table = LoadedOci()) return *table;
    std::string refusal;
    {
        // Copied under the lock, since a concurrent search may replace the text.
        std::lock_guard<std::mutex> lock(g_loadLock);
        refusal = Refusal();
    }
    if (refusal.empty()) throw error(EC_ENV_CREATE_FAILED, __FILE__, __LINE__);
    // The reason goes through "%s" so that a percent sign in a path is not read as a format.
    throw error(EC_ENV_CREATE_FAILED, __FILE__, __LINE__, "%s", refusal.c_str());
}

void set_fetch_count(uint16_t count) {
    // Relaxed is enough because no other data depends on the count.
    g_fetchCount.store(count, std::memory_order_relaxed);
}

uint16_t get_fetch_count() {
    return g_fetchCount.load(std::memory_order_relaxed);
}

}  // namespace oraclient
