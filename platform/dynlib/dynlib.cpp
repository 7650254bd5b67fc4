/*
 * Implements the Win32 module calls on top of dlopen, dlsym and dlclose. A handle is the address
 * of a Module record in one table, keyed by the dlopen handle for shared objects and by the
 * record's own address for data modules. LoadLibraryExA first tries a path as a resource container
 * and only then gives it to the dynamic loader. The calls that take a handle look it up with Find
 * before they use the record. TableMutex guards the table, while the text of the last load error
 * belongs to the calling thread.
 */
#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/dynlib/elf_needed.h"
#include "platform/dynlib/module_table.h"
#include "platform/files/files.h"
#include "platform/resources/container.h"
#include "platform/win32/errors.h"
#include "platform/win32/immortal.h"

namespace qx::modules {

// Never held across dlopen or dlclose: a module's DllMain may call back into this table.
std::recursive_mutex& TableMutex() {
    // Recursive because FreeLibrary calls Find, which locks again, while it already holds the
    // mutex.
    static Immortal<std::recursive_mutex> m;
    return m.get();
}

namespace {

// The map owns records through unique_ptr, so a Module keeps its address while other entries come
// and go; handles depend on that. Hold TableMutex for any use.
std::map<void*, std::unique_ptr<Module>>& Table() {
    static Immortal<std::map<void*, std::unique_ptr<Module>>> table;
    return table.get();
}

// A successful load does not clear this, so the text is meaningful only after a failure on the
// same thread.
thread_local std::string t_lastLoadError;

// The loader gives the main program an empty name, and that case yields an empty string here. When
// realpath fails, the loader's own spelling is kept.
std::string PathOfHandle(void* dl) {
    link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) {
        char resolved[PATH_MAX];
        if (realpath(map->l_name, resolved)) return resolved;
        return map->l_name;
    }
    return {};
}

// readlink writes no terminator, so the string is built from the returned length.
std::string ExecutablePath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// dlopen returns the same handle for an object that is already loaded, so repeated loads share one
// record and the path counts only the first time. A new record starts with loads at 0;
// LoadLibraryExA does the counting.
Module& RecordFor(void* dl, const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(TableMutex());
    auto& slot = Table()[dl];
    if (!slot) {
        slot = std::make_unique<Module>();
        slot->dl = dl;
        slot->path = path;
    }
    return *slot;
}

// "C:mod.so" is a path because of its colon, "sub/mod.so" because of its separator; "libm.so.6"
// has neither and is a bare name.
bool IsPath(std::string_view name) {
    return name.find_first_of("/\\") != std::string_view::npos ||
           (name.size() >= 2 && name[1] == ':');
}

// A resource container is read whole; any other file is left to dlopen.
bool ReadContainerFile(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    char magic[5] = {};
    // A file shorter than five bytes fails the read and so is no container.
    if (!in.read(magic, sizeof magic) || !resources::LooksLikeContainer({magic, sizeof magic}))
        return false;
    // The stream has already moved past the magic, so it is put back in front of the rest.
    bytes->assign(magic, sizeof magic);
    bytes->append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// No dlopen here, so the table stays locked throughout: a second load of the same file
// finds the first record, and a container that does not parse leaves nothing behind.
HMODULE LoadDataModule(const std::string& name, std::string_view bytes) {
    char resolved[PATH_MAX];
    // Resolving links and relative parts lets two spellings of one file meet in the search below.
    const std::string path = realpath(name.c_str(), resolved) ? resolved : name;
    std::lock_guard<std::recursive_mutex> lock(TableMutex());
    // Data records are keyed by their own address, so a path can be found only by walking the
    // table.
    for (auto& [key, record] : Table()) {
        if (record->kind == ModuleKind::Data && record->path == path) {
            ++record->loads;
            return reinterpret_cast<HMODULE>(record.get());
        }
    }
    ContainerContents contents;
    std::string why;
    if (!resources::ParseContents(bytes, &contents, &why)) {
        t_lastLoadError = path + ": " + why;
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    auto record = std::make_unique<Module>();
    record->kind = ModuleKind::Data;
    record->path = path;
    record->loads = 1;
    record->dialogs = std::move(contents.dialogs);
    StringContainerEntries& entries = contents.strings;
    // Every text is in place before any pointer to it is taken.
    record->ownedTexts.reserve(entries.size());
    for (auto& entry : entries)
        record->ownedTexts.push_back(std::move(entry.second));
    record->ownedStrings.reserve(entries.size());
    // A short u16string may keep its characters inside the string object itself. Adding to or
    // reallocating ownedTexts after this point would leave these pointers dangling.
    for (size_t i = 0; i < entries.size(); ++i)
        record->ownedStrings.push_back({entries[i].first, record->ownedTexts[i].c_str()});
    record->strings = record->ownedStrings.data();
    record->stringCount = record->ownedStrings.size();
    // Taken before the move, which leaves record empty; the address serves as both key and handle.
    Module* raw = record.get();
    Table()[raw] = std::move(record);  // keyed by itself: a data module has no dlopen handle
    return reinterpret_cast<HMODULE>(raw);
}

// Loads, from folder, the libraries that file needs and that no loaded object answers to yet,
// each one's own needs first. The handles keep them loaded until the library that needs them
// holds them itself.
void PreloadFromFolder(const std::string& folder, const std::string& file,
                       std::set<std::string>* seen, std::vector<void*>* handles) {
    for (const std::string& name : NeededLibraries(file)) {
        // A name enters seen before its own needs are followed, so two libraries that need each
        // other do not recurse forever.
        if (name.find('/') != std::string::npos || !seen->insert(name).second) continue;
        const std::string path = folder + "/" + name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        // RTLD_NOLOAD loads nothing but does add a reference when the library is present, which
        // the dlclose gives back.
        if (void* loaded = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
            dlclose(loaded);
            continue;
        }
        // Going down first means that the needs are already loaded when dlopen resolves this
        // library.
        PreloadFromFolder(folder, path, seen, handles);
        // A failure here is passed over; if the library is really required, the final dlopen in
        // LoadLibraryExA reports it.
        if (void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) handles->push_back(dl);
    }
}

// Closes the preloaded handles: by then the library holds what it needs, or failed to load.
class Preloads {
  public:
    Preloads() = default;
    ~Preloads() {
        // Handles were added needs first, so closing backwards releases a library before the ones
        // it depends on.
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it)
            dlclose(*it);
    }
    // A copy would close the same handles a second time.
    Preloads(const Preloads&) = delete;
    Preloads& operator=(const Preloads&) = delete;

    void From(const std::string& library) {
        // The path must contain a slash, which LoadLibraryExA checks. "/opt/x/a.so" gives
        // "/opt/x", and "/a.so" gives "/" rather than an empty folder.
        const size_t slash = library.find_last_of('/');
        const std::string folder = slash == 0 ? "/" : library.substr(0, slash);
        std::set<std::string> seen;
        PreloadFromFolder(folder, library, &seen, &handles_);
    }

  private:
    std::vector<void*> handles_;
};

}  // namespace

// The handle is only compared, not dereferenced, so null or a value that matches no record gives
// null.
Module* Find(HMODULE module) {
    std::lock_guard<std::recursive_mutex> lock(TableMutex());
    for (auto& [dl, record] : Table())
        if (reinterpret_cast<HMODULE>(record.get()) == module) return record.get();
    return nullptr;
}

void SetLastLoadError(std::string text) {
    t_lastLoadError = std::move(text);
}

}  // namespace qx::modules

using qx::modules::Module;

// With flags of 0 a path to a container still loads as data, but the library's own folder gets no
// preference.
HMODULE LoadLibraryA(LPCSTR fileName) {
    return LoadLibraryExA(fileName, nullptr, 0);
}

HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE /*reserved*/, DWORD flags) {
    if (fileName == nullptr || *fileName == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool isPath = qx::modules::IsPath(fileName);
    const std::string name = isPath ? qx::MapPath(fileName) : qx::AnsiToUtf8(fileName);
    std::string container;
    // Tested before the flags, so a container becomes a data module whether or not
    // LOAD_LIBRARY_AS_DATAFILE is set.
    if (isPath && qx::modules::ReadContainerFile(name, &container))
        return qx::modules::LoadDataModule(name, container);
    if (flags & LOAD_LIBRARY_AS_DATAFILE) {
        // Data only: code is never mapped, so nothing in the file runs.
        std::error_code ec;
        // A bare name is not looked up here, so with this flag it ends in ERROR_MOD_NOT_FOUND.
        const bool exists = isPath && std::filesystem::exists(name, ec);
        qx::modules::t_lastLoadError =
            name + (exists ? ": not a resource container" : ": not found");
        SetLastError(exists ? ERROR_BAD_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Must outlive the dlopen below: its destructor drops the extra references once the library
    // holds its own, or has failed to load.
    qx::modules::Preloads preloads;
    if ((flags & LOAD_WITH_ALTERED_SEARCH_PATH) && isPath && name.find('/') != std::string::npos)
        preloads.From(name);
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call.
    // RTLD_LOCAL keeps the module's symbols out of the lookups of libraries loaded later.
    void* dl = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
        const char* why = dlerror();
        qx::modules::t_lastLoadError = why ? why : "cannot load " + name;
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // A module using QX_DLL_ENTRY_POINT has by now asked for its own handle from inside dlopen, so
    // the record may already exist with loads at 0; the same one is found again.
    Module& record = qx::modules::RecordFor(dl, qx::modules::PathOfHandle(dl));
    {
        std::lock_guard<std::recursive_mutex> lock(qx::modules::TableMutex());
        // One count stands for one dlopen reference, and FreeLibrary pairs each decrement with one
        // dlclose.
        ++record.loads;
    }
    return reinterpret_cast<HMODULE>(&record);
}

BOOL FreeLibrary(HMODULE module) {
    {
        std::lock_guard<std::recursive_mutex> lock(qx::modules::TableMutex());
        Module* data = qx::modules::Find(module);
        if (data != nullptr && data->kind == qx::modules::ModuleKind::Data) {
            // The last free destroys the record and with it the strings it owns, so pointers to
            // those texts end here.
            if (--data->loads == 0) qx::modules::Table().erase(data);
            return TRUE;
        }
    }
    Module* record = qx::modules::Find(module);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    void* dl = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(qx::modules::TableMutex());
        if (record->loads == 0) return TRUE;  // a module we did not load stays
        --record->loads;
        // Copied out so that dlclose runs without the lock, since the module's detach code may
        // call back into the table.
        dl = record->dl;
    }
    dlclose(dl);
    std::lock_guard<std::recursive_mutex> lock(qx::modules::TableMutex());
    // After two loads, the first free takes the count from 2 to 1 and the record stays; the second
    // takes it to 0 and reaches the probe below.
    if (record->loads == 0) {
        // Still mapped when another dlopen holds it: keep the record for QxModuleFromAddress.
        void* again = dlopen(record->path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        // Returns the reference that the probe itself added.
        if (again)
            dlclose(again);
        else
            qx::modules::Table().erase(dl);
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    Module* record = qx::modules::Find(module);
    // An unknown handle is reported ahead of a null name when both are wrong.
    if (record == nullptr || procName == nullptr) {
        SetLastError(record ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (record->kind == qx::modules::ModuleKind::Data) {  // no code to look into
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(record->dl, procName);
    // A symbol whose address is null is treated the same as a missing one.
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

namespace qx {

// An unknown handle gives an empty string, while null gives the executable's path.
std::string ModuleFileName(HMODULE module) {
    if (module == nullptr) return Utf8ToAnsi(modules::ExecutablePath());
    Module* record = modules::Find(module);
    return record ? Utf8ToAnsi(record->path) : std::string();
}

std::string LastLoadError() {
    return modules::t_lastLoadError;
}

}  // namespace qx

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    // Checked first because ModuleFileName reports an unknown handle only as empty text, without
    // an error code.
    if (module != nullptr && qx::modules::Find(module) == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::string path = qx::ModuleFileName(module);
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs a place too. A path of 10 characters fits a size of 11 and returns 10;
    // with a size of 10 it is cut to 9 characters plus the terminator and returns 10 as well, so
    // only the last error tells the two apart.
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

BOOL DisableThreadLibraryCalls(HMODULE module) {
    Module* record = qx::modules::Find(module);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    record->threadCallsOff = true;
    return TRUE;
}

HMODULE QxModuleFromAddress(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The executable's dli_fname is its argv[0], which may be relative; compare real paths.
    char resolved[PATH_MAX];
    std::string path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    void* dl = nullptr;
    // A name still without a slash could not be resolved by realpath, and is taken to be the
    // executable's argv[0].
    if (path == qx::modules::ExecutablePath() || path.find('/') == std::string::npos) {
        // A null name gives the handle of the main program.
        dl = dlopen(nullptr, RTLD_LAZY);
        path = qx::modules::ExecutablePath();
    } else {
        // Finds the object that is already mapped and does not load a second one.
        dl = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    }
    if (dl == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    dlclose(dl);  // the module stays mapped while it runs; the handle value stays good
    // A record made here has loads at 0, so FreeLibrary leaves the module alone unless
    // LoadLibraryExA has counted it too.
    return reinterpret_cast<HMODULE>(&qx::modules::RecordFor(dl, path));
}
