// Loading and unloading the Sybase client libraries. The CT library and the CS library are
// looked for by plain name through the system's library search, then in the "dll" folder of
// the install that HKEY_LOCAL_MACHINE\SOFTWARE\SYBASE\Setup names; a library that carries both
// (FreeTDS's libct.so.4) serves as either.
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <type_traits>

#include "backends/sybase/sybase_context.h"
#include "backends/sybase/sybase_globals.h"
#include "backends/sybase/sybase_messages.h"
#include "core/module/module.h"
#include "core/module/reg_key.h"
#include "platform/dynlib/dynlib.h"
#include "platform/msgbox/message_box.h"
#include "platform/win32/errors.h"
#include "platform/win32/immortal.h"

namespace {

// The names tried for each library, in order, by plain name and then in the install folder.
constexpr std::initializer_list<const char*> kCsNames = {"libcs.so", "libct.so.4"};
constexpr std::initializer_list<const char*> kCtNames = {"libct.so", "libct.so.4"};
constexpr char kInstallSubfolder[] = "\\dll\\";
constexpr DWORD kInstallFolderBytes = 500;
constexpr DWORD kLoadWithAlteredSearchPath = 0x00000008;
constexpr char kBoxCaption[] = "QuorvixDB";

template <auto Member>
void Assign(SybaseFunctionTable& table, FARPROC proc) {
    using Pointer = std::remove_reference_t<decltype(table.*Member)>;
    table.*Member = qx::ProcAs<Pointer>(proc);
}

struct EntryPoint {
    const char* name;
    bool required;
    void (*assign)(SybaseFunctionTable&, FARPROC);
};

#define QX_ENTRY(name, required) \
    { #name, required, &Assign < &SybaseFunctionTable::name> }
constexpr EntryPoint kEntryPoints[] = {
    QX_ENTRY(cs_ctx_alloc, true), QX_ENTRY(cs_ctx_drop, true),    QX_ENTRY(cs_config, true),
    QX_ENTRY(cs_loc_alloc, true), QX_ENTRY(cs_locale, true),      QX_ENTRY(cs_dt_info, true),
    QX_ENTRY(cs_dt_crack, true),  QX_ENTRY(cs_set_convert, true), QX_ENTRY(cs_convert, true),
    QX_ENTRY(ct_init, true),      QX_ENTRY(ct_config, true),      QX_ENTRY(ct_con_alloc, true),
    QX_ENTRY(ct_con_drop, true),  QX_ENTRY(ct_con_props, true),   QX_ENTRY(ct_connect, true),
    QX_ENTRY(ct_cmd_alloc, true), QX_ENTRY(ct_cancel, true),      QX_ENTRY(ct_cmd_drop, true),
    QX_ENTRY(ct_command, true),   QX_ENTRY(ct_send, true),        QX_ENTRY(ct_res_info, true),
    QX_ENTRY(ct_results, true),   QX_ENTRY(ct_cursor, true),      QX_ENTRY(ct_keydata, false),
    QX_ENTRY(ct_describe, true),  QX_ENTRY(ct_bind, true),        QX_ENTRY(ct_fetch, true),
    QX_ENTRY(ct_close, true),     QX_ENTRY(ct_exit, true),        QX_ENTRY(ct_param, true),
    QX_ENTRY(ct_callback, true),
};
#undef QX_ENTRY
static_assert(std::size(kEntryPoints) == 31);
constexpr size_t kFromCsLibrary = 9;

// Loading, unloading and asking whether loaded take turns; the connects that load run under
// the process-wide pool lock, taken before this one.
std::mutex& LoaderMutex() {
    static qx::Immortal<std::mutex> mutex;
    return mutex.get();
}

// The install folder, or empty: the three keys must open (else no load at all), and a value
// that is missing or does not fit its buffer leaves the folder empty.
bool ReadInstallFolder(std::string* folder) {
    RegKey software, sybase, setup;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, software.Out()) !=
            ERROR_SUCCESS ||
        RegOpenKeyExA(software.get(), "SYBASE", 0, KEY_READ, sybase.Out()) != ERROR_SUCCESS ||
        RegOpenKeyExA(sybase.get(), "Setup", 0, KEY_READ, setup.Out()) != ERROR_SUCCESS)
        return false;
    char buffer[kInstallFolderBytes] = {};
    DWORD type = 0;
    DWORD bytes = sizeof buffer;
    if (RegQueryValueExA(setup.get(), "SYBASE", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                         &bytes) == ERROR_SUCCESS &&
        bytes <= sizeof buffer && std::memchr(buffer, 0, bytes) != nullptr)
        *folder = buffer;
    return true;
}

HMODULE LoadByPlainName(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (HMODULE module = LoadDll(name)) return module;
    return nullptr;
}

// The fallbacks in the install folder. An empty folder names no file (its paths would start at
// the root of the file system), so nothing is loaded from it. The CS library's load counts as
// failed when the thread's last error says "module not found" right after the call.
HMODULE LoadFromInstall(const std::string& folder, std::initializer_list<const char*> names,
                        bool csLibrary, std::string* tried) {
    for (const char* name : names) {
        const std::string path = folder + kInstallSubfolder + name;
        *tried += (tried->empty() ? "" : "\n") + path;
        if (folder.empty()) continue;
        SetLastError(ERROR_SUCCESS);
        HMODULE module = csLibrary
                             ? LoadDll(path.c_str())
                             : LoadLibraryExA(path.c_str(), nullptr, kLoadWithAlteredSearchPath);
        const bool notFound = csLibrary && (GetLastError() & 0xFFFF) == ERROR_MOD_NOT_FOUND;
        if (module != nullptr && notFound) {
            FreeLibrary(module);
            module = nullptr;
        }
        if (module != nullptr) return module;
    }
    return nullptr;
}

void ShowLoadFailure(const char* library, const std::string& paths) {
    const std::string text = std::string("Sybase ") + library + " load fail!\n\n" + paths;
    MessageBoxA(nullptr, text.c_str(), kBoxCaption, MB_ICONINFORMATION);
}

void FreeBoth(SybaseModules& modules) {
    if (modules.cs != nullptr) FreeLibrary(modules.cs);
    if (modules.ct != nullptr) FreeLibrary(modules.ct);
    modules = {};
}

int Load() {
    SybaseModules& modules = SybaseLibraryModules();
    if (modules.cs != nullptr && modules.ct != nullptr) return 1;
    SybaseFunctionTable& table = SybaseFunctions();
    table = {};
    std::string folder;
    if (!ReadInstallFolder(&folder)) return 0;

    modules.cs = LoadByPlainName(kCsNames);
    modules.ct = LoadByPlainName(kCtNames);
    if (modules.cs == nullptr) {
        std::string tried;
        modules.cs = LoadFromInstall(folder, kCsNames, true, &tried);
        if (modules.cs == nullptr) {
            ShowLoadFailure(*kCsNames.begin(), tried);
            FreeBoth(modules);
            return 0;
        }
    }
    if (modules.ct == nullptr) {
        std::string tried;
        modules.ct = LoadFromInstall(folder, kCtNames, false, &tried);
        if (modules.ct == nullptr) {
            ShowLoadFailure(*kCtNames.begin(), tried);
            FreeBoth(modules);
            return 0;
        }
    }

    for (size_t i = 0; i < std::size(kEntryPoints); ++i) {
        const EntryPoint& entry = kEntryPoints[i];
        HMODULE from = i < kFromCsLibrary ? modules.cs : modules.ct;
        FARPROC proc = GetProcAddress(from, entry.name);
        if (proc == nullptr && entry.required) {
            // Loaded but incomplete counts as not loaded: nothing may call an empty slot.
            SybaseWarning(std::string("Sybase client library ") + qx::ModuleFileName(from) +
                          " lacks the entry point " + entry.name);
            FreeBoth(modules);
            table = {};
            return 0;
        }
        entry.assign(table, proc);
    }
    SybaseWarning("load librarys of Sybase ...OK");
    return 1;
}

}  // namespace

void ResetSybaseGlobals() {
    std::lock_guard<std::mutex> lock(LoaderMutex());
    SybaseSharedContext() = nullptr;
    SybaseLibraryModules() = {};
}

int LoadSybaseLibrarys() {
    std::lock_guard<std::mutex> lock(LoaderMutex());
    try {
        return Load();
    } catch (...) {
        // No memory for a path or a line: nothing stays half loaded.
        FreeBoth(SybaseLibraryModules());
        SybaseFunctions() = {};
        return 0;
    }
}

bool SybaseLibrariesLoaded() {
    std::lock_guard<std::mutex> lock(LoaderMutex());
    const SybaseModules& modules = SybaseLibraryModules();
    return modules.cs != nullptr && modules.ct != nullptr;
}

void UnloadSybaseLibrarys() {
    std::lock_guard<std::mutex> lock(LoaderMutex());
    SybaseModules& modules = SybaseLibraryModules();
    if (modules.cs == nullptr || modules.ct == nullptr) return;
    SybaseWarning("unload librarys of SYBASE ...");
    EndReplacedSybaseContexts();
    if (CS_CONTEXT*& context = SybaseSharedContext(); context != nullptr) {
        EndSybaseContext(context);
        context = nullptr;
    }
    if (FreeLibrary(modules.cs)) {
        SybaseWarning("unload SYBASE cs librarys ok");
        modules.cs = nullptr;
    }
    if (FreeLibrary(modules.ct)) {
        SybaseWarning("unload SYBASE ct librarys ok");
        modules.ct = nullptr;
    }
}
