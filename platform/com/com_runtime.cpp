/*
 * Creates COM objects from two sources: factories registered inside the process and in-process
 * servers found through the registry. CoCreateInstance asks CoGetClassObject for a factory, uses
 * it once and releases it. CoGetClassObject refuses to work until the calling thread has raised
 * its own initialisation count. Registered factories and loaded modules sit in two process-wide
 * tables, each behind its own mutex, and neither mutex is held while a library loads or a factory
 * creates an object.
 */
#include "platform/com/com_runtime.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bstr/bstr.h"
#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/registry/registry.h"
#include "platform/win32/immortal.h"

namespace {

// Depth of CoInitialize calls on this thread. CoGetClassObject requires it to be above 0, so one
// thread's initialisation does not serve another.
thread_local int t_initCount = 0;

struct ProcessClass {
    CLSID clsid;
    std::u16string progId;
    IClassFactory* factory;  // one reference held
};

std::mutex g_classMutex;
std::vector<ProcessClass>& ProcessClasses() {
    static qx::Immortal<std::vector<ProcessClass>> classes;
    return classes.get();
}

std::mutex g_serverMutex;
std::map<std::string, HMODULE>& LoadedServers() {
    static qx::Immortal<std::map<std::string, HMODULE>> servers;
    return servers.get();
}

// Folds only A-Z, so 'Q' (81) compares as 'q' (113), while characters outside ASCII must match
// exactly.
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char16_t>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The default value of HKEY_CLASSES_ROOT\<path>, or false.
bool ReadClassesRootText(const std::string& path, std::string* text) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    // The first query passes no buffer and only learns the type and size. Values that aren't text
    // are refused before anything is allocated.
    bool ok = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
    if (ok) {
        std::string buffer(size, '\0');
        ok = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                              &size) == ERROR_SUCCESS;
        buffer.resize(ok ? size : 0);
        // Stored strings usually count their terminator in the size; trimming it keeps it out of
        // paths and GUID text built from the result.
        while (!buffer.empty() && buffer.back() == '\0')
            buffer.pop_back();
        *text = buffer;
    }
    RegCloseKey(key);
    return ok;
}

IClassFactory* FindProcessClass(REFCLSID clsid) {
    std::lock_guard<std::mutex> lock(g_classMutex);
    for (const ProcessClass& c : ProcessClasses())
        if (c.clsid == clsid) {
            // The caller's reference is taken under the lock, so a revoke on another thread can't
            // drop the last one between the look-up and the use. The caller must release it.
            c.factory->AddRef();
            return c.factory;
        }
    return nullptr;
}

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);

HRESULT GetInprocClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    std::string path;
    if (!ReadClassesRootText("CLSID\\" + qx::GuidToString(clsid) + "\\InprocServer32", &path) ||
        path.empty())
        return REGDB_E_CLASSNOTREG;
    HMODULE module = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_serverMutex);
        auto it = LoadedServers().find(path);
        if (it != LoadedServers().end()) module = it->second;
    }
    if (module == nullptr) {
        module = LoadLibraryA(path.c_str());
        if (module == nullptr) return CO_E_DLLNOTFOUND;
        std::lock_guard<std::mutex> lock(g_serverMutex);
        auto [it, added] = LoadedServers().emplace(path, module);
        // Loading happens outside the lock, so two threads may both load the same path. The one
        // that finds an entry already there gives back its extra load count and uses the stored
        // handle.
        if (!added) {
            FreeLibrary(module);
            module = it->second;
        }
    }
    auto getClassObject = qx::ProcAs<GetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
    if (getClassObject == nullptr) return CO_E_ERRORINDLL;
    return getClassObject(clsid, iid, object);
}

}  // namespace

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID /*reserved*/, DWORD /*coInit*/) {
    // The old count decides the answer: 0 gives S_OK, 1 or more gives S_FALSE. Both raise the
    // count, so both need a matching CoUninitialize.
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize(void) {
    // Surplus calls stop at 0 rather than going negative, which would make a later CoInitialize
    // look nested. Registered classes and loaded servers are not touched.
    if (t_initCount > 0) --t_initCount;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
    if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
    const std::u16string_view name(progId);
    {
        std::lock_guard<std::mutex> lock(g_classMutex);
        for (const ProcessClass& c : ProcessClasses())
            if (!c.progId.empty() && EqualsIgnoringAsciiCase(c.progId, name)) {
                *clsid = c.clsid;
                return S_OK;
            }
    }
    std::string text;
    if (!ReadClassesRootText(qx::WideToAnsi(name) + "\\CLSID", &text) ||
        !qx::ParseGuid(text, clsid))
        return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID /*serverInfo*/, REFIID iid,
                         LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (t_initCount == 0) return CO_E_NOTINITIALIZED;
    // A registered class is served whatever clsContext says; the context is only checked before
    // turning to the registry.
    if (IClassFactory* factory = FindProcessClass(clsid)) {
        HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    }
    if (!(clsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    return GetInprocClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID iid,
                         LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, iid, object);
    // Only the factory reference is dropped here; the caller keeps the one that CreateInstance
    // returned in object.
    factory->Release();
    return hr;
}

LPVOID CoTaskMemAlloc(SIZE_T bytes) {
    // Zero bytes become one, so a null result means that memory ran out.
    return std::malloc(bytes ? bytes : 1);
}

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
    // With size 0, realloc may free the block, so at least one byte is requested. A null block
    // acts as a fresh allocation.
    return std::realloc(block, bytes ? bytes : 1);
}

void CoTaskMemFree(LPVOID block) {
    std::free(block);
}

HRESULT QxRegisterProcessClass(REFCLSID clsid, LPCOLESTR progId, IClassFactory* factory) {
    if (factory == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(g_classMutex);
    // A CLSID may be registered once. ProgIDs are not compared here; when two classes share one,
    // CLSIDFromProgID finds the earlier.
    for (const ProcessClass& c : ProcessClasses())
        if (c.clsid == clsid) return E_INVALIDARG;
    factory->AddRef();
    ProcessClasses().push_back(
        {clsid, progId ? std::u16string(progId) : std::u16string(), factory});
    return S_OK;
}

HRESULT QxRevokeProcessClass(REFCLSID clsid) {
    IClassFactory* factory = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_classMutex);
        auto& classes = ProcessClasses();
        for (auto it = classes.begin(); it != classes.end(); ++it)
            if (it->clsid == clsid) {
                factory = it->factory;
                classes.erase(it);
                break;
            }
    }
    if (factory == nullptr) return E_INVALIDARG;
    // Released after the lock is gone: the last Release can run the factory's destructor, which
    // would deadlock on the non-recursive mutex if it called back into the class table.
    factory->Release();
    return S_OK;
}
