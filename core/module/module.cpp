/*
 * Sets the component up when the loader attaches it and takes it down on detach, around two
 * process-wide objects, the configuration and the COM server module. Attach initialises the server
 * module first, because later steps ask it for the instance, then reads the registry, opens the
 * log, prepares the connection list and its lock, and last looks for a language satellite.
 * FreeIdleGlobalConnections needs that lock, so it may run only between attach and detach.
 */
#include "core/module/module.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/log/db_log.h"
#include "core/module/reg_key.h"
#include "core/object/backend.h"
#include "core/object/qxdb.h"
#include "core/object/type_library.h"
#include "core/pool/crit_sec_lock.h"
#include "core/pool/global_conn_list.h"
#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/locale/locale.h"
#include "platform/resources/dialog_template.h"
#include "resources/string_table.h"
#include "resources/texts.h"

namespace {

constexpr char kDefaultLogPath[] = "C:\\QXLogs\\DBLogs";
constexpr DWORD kNumberBufferBytes = 5;
constexpr DWORD kLogPathBufferBytes = 100;
constexpr UINT kIdReleased = 34504;
constexpr UINT kIdFreeingConnections = 34505;
constexpr int kStringBufferBytes = 1024;

// A value counts only when it fits its buffer together with a terminator.
bool ReadText(HKEY key, const char* name, char* buffer, DWORD size) {
    DWORD type = 0;
    DWORD bytes = size;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
        ERROR_SUCCESS)
        return false;
    // Registry text may be stored without a terminator; such a value is refused, so callers can
    // treat the buffer as a C string.
    return bytes <= size && std::memchr(buffer, 0, bytes) != nullptr;
}

// Five bytes hold four characters and the terminator: "1234" is read, while "12345" does not fit
// and yields the fallback. Text that does not start with a number counts as 0, not as the
// fallback.
int32_t ReadNumber(HKEY key, const char* name, int32_t fallback) {
    char buffer[kNumberBufferBytes] = {};
    return ReadText(key, name, buffer, sizeof buffer) ? std::atoi(buffer) : fallback;
}

// Written as a silent warning, so no message box can appear while the loader is attaching or
// detaching.
void WriteWarning(UINT id, HINSTANCE from) {
    char text[kStringBufferBytes];
    LoadStringA(from, id, text, sizeof text);
    TheLog().Write(nullptr, 1, text, 0, kLogWarning);
}

const qx::ObjectMapEntry kObjectMap[] = {
    {&CLSID_QXDb, &qx::CreateComObject<QXDb>},
};

void ProcessAttach(HINSTANCE instance) {
    Module().Init(kObjectMap, std::size(kObjectMap), instance, LIBID_QUORVIXDBLib);
    QxSetModuleStrings(instance, qx::resources::kComponentStrings,
                       qx::resources::kComponentStringCount);
    QxSetModuleDialogs(instance, reinterpret_cast<const char*>(qx::resources::kDialogTemplates),
                       qx::resources::kDialogTemplatesSize);
    // Must come before poolLock is initialised below, since this assignment overwrites the whole
    // structure.
    Config() = ModuleConfig{};
    ReadConfigFromRegistry();
    TheLog().SetLevel(Config().Debug);
    // Gives a file such as "Db 2024-05-06.txt" directly in logpath. Open does not create that
    // folder, so without it the log stays closed and loading goes on.
    if (Config().Debug > 0 && !Config().logpath.empty())
        TheLog().Open(Config().logpath.ToAnsi().c_str(), 0, "Db", 1);
    GlobalConnList_ResetHead();
    backend_table::ResetClientGlobals();
    InitializeCriticalSection(&Config().poolLock);
    DisableThreadLibraryCalls(instance);
    // This is the one lock that DllCanUnloadNow expects to find when the component is idle.
    Module().Lock();  // never released: the component stays loaded for the process's life
    LoadResourceDll();
}

void ProcessDetach() {
    DeleteCriticalSection(&Config().poolLock);
    // From our own table: a satellite may already be gone at process end.
    WriteWarning(kIdReleased, Module().ModuleInstance());
    Module().Term();
}

}  // namespace

ModuleConfig& Config() {
    static ModuleConfig config;
    return config;
}

qx::ServerModule& Module() {
    static qx::ServerModule module;
    return module;
}

// Any key that cannot be opened or created ends the reading early and leaves the configuration as
// the caller set it. Once the last key is open, each value falls back on its own.
void ReadConfigFromRegistry() {
    ModuleConfig& config = Config();
    RegKey software, maker, product;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, software.Out()) != ERROR_SUCCESS)
        return;
    DWORD disposition = 0;
    if (RegCreateKeyExA(software.get(), "Quorvix", 0, nullptr, 0, KEY_READ, nullptr, maker.Out(),
                        &disposition) != ERROR_SUCCESS)
        return;
    if (RegCreateKeyExA(maker.get(), "QuorvixDb", 0, nullptr, 0, KEY_READ, nullptr, product.Out(),
                        &disposition) != ERROR_SUCCESS)
        return;

    config.Debug = ReadNumber(product.get(), "Debug", 0);
    config.connection_max = ReadNumber(product.get(), "connection_max", 20);
    config.connection_per_apps = ReadNumber(product.get(), "connection_per_apps", 10);
    char logpath[kLogPathBufferBytes] = {};
    // A path over 99 characters does not fit with its terminator and is replaced by the default,
    // not cut short.
    if (!ReadText(product.get(), "logpath", logpath, sizeof logpath))
        std::strcpy(logpath, kDefaultLogPath);
    config.logpath = qx::Bstr::FromAnsi(logpath);
    // RegKey closes product, maker and software in that order.
}

// Unlike LoadSatellite, this loads the library as code, so its own DllMain runs.
HMODULE LoadDll(const char* path) {
    return LoadLibraryA(path);
}

namespace {

// Satellites are data: a file that is not a resource container is passed over, never run.
HMODULE LoadSatellite(const std::string& path) {
    // As a data file it runs no entry point, which matters because attach calls this while the
    // loader is still at work.
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

// The component's folder with its separator: cut after the last "\", else the last "/".
std::string ModuleFolder() {
    const std::string self = qx::ModuleFileName(Module().ModuleInstance());
    const auto* text = reinterpret_cast<const unsigned char*>(self.c_str());
    // The search goes by characters of the multibyte code page, so a trail byte of 0x5C inside a
    // folder name is not taken for a separator. "C:\App\QuorvixDb.dll" gives "C:\App\".
    const unsigned char* cut = _mbsrchr(text, '\\');
    if (cut == nullptr) cut = _mbsrchr(text, '/');
    return cut ? self.substr(0, static_cast<size_t>(cut - text) + 1) : std::string();
}

}  // namespace

// Tries the system's language, then the user's, then ENU, and stops at the first file that loads.
// A German system looks for "QuorvixDb_DEU.dll" first. Returns 0 when none is found, which attach
// ignores.
int LoadResourceDll() {
    ModuleConfig& config = Config();
    const std::string folder = ModuleFolder();
    config.satellite = nullptr;
    for (LCID locale : {LOCALE_SYSTEM_DEFAULT, LOCALE_USER_DEFAULT}) {
        // Room for a three-letter abbreviation and its terminator; a failed query moves on to the
        // next locale.
        char abbreviation[4];
        if (GetLocaleInfoA(locale, LOCALE_SABBREVLANGNAME, abbreviation, sizeof abbreviation) == 0)
            continue;
        config.satellite = LoadSatellite(folder + "QuorvixDb_" + abbreviation + ".dll");
        if (config.satellite != nullptr) return 1;
    }
    config.satellite = LoadSatellite(folder + "QuorvixDb_ENU.dll");
    return config.satellite != nullptr ? 1 : 0;
}

// Thread notifications are ignored here and switched off during attach. The result is TRUE in
// every case, so a missing configuration, log or satellite does not stop the module from loading.
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH)
        ProcessAttach(instance);
    else if (reason == DLL_PROCESS_DETACH)
        ProcessDetach();
    return TRUE;
}

// Under the pool lock: an object may be in the making on another thread.
void FreeIdleGlobalConnections() {
    {
        CritSecLock poolLock(&Config().poolLock);
        if (!GlobalConnList_IsEmpty()) {
            WriteWarning(kIdFreeingConnections, Module().ResourceInstance());
            GlobalConnList_FreeAll(GlobalConnList_Head());
            // Resetting the head under the same lock keeps another thread from starting at an
            // entry that was just freed.
            GlobalConnList_ResetHead();
        }
    }
    // Runs even when the list was empty, and only after the connections are freed and the pool
    // lock is released.
    backend_table::UnloadClientLibraries();
}
