// Finding the tool's component and keeping the registry's class pointed at it.
#include "tools/component_registration.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/codepage/codepage.h"
#include "platform/com/com_runtime.h"
#include "platform/dynlib/dynlib.h"
#include "platform/registry/registry.h"
#include "tools/hresult_words.h"
#include "tools/tool_failure.h"

#ifndef QX_TOOL_LIBDIR_FROM_BINDIR
// Settles which component file the tool works and makes the registry name it. ComponentPath gives
// a canonical path; EnsureRegistered compares it with the file found through the ProgID and its
// CLSID, and when they differ, or when forced, loads the component and calls its
// DllRegisterServer. The old entry is read before that call, because the returned words describe
// it. Paths are UTF-8 here and are converted to and from the ANSI code page at the loader and the
// registry.
#define QX_TOOL_LIBDIR_FROM_BINDIR "../lib"
#endif

namespace {

namespace fs = std::filesystem;

constexpr char16_t kProgId[] = u"QuorvixDb.QXDb";
constexpr char kComponentFile[] = "libQuorvixDb.so";

// The registry file as the platform layer chooses it, for the words only.
std::string RegistryFileName() {
    // A variable that is set but empty counts as unset, so the next choice is tried.
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != 0 ? value : nullptr;
    };
    if (const char* file = set("QX_REGISTRY_FILE")) return file;
    if (const char* config = set("XDG_CONFIG_HOME"))
        return std::string(config) + "/qxplatform/registry";
    if (const char* home = set("HOME")) return std::string(home) + "/.config/qxplatform/registry";
    return "the registry";
}

// Empty when the key is missing, the value is not REG_SZ or a read fails; callers cannot tell
// these apart.
std::optional<std::string> DefaultValue(const std::string& keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::string> result;
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and learns only type and size; the second fills a buffer of
    // that size.
    if (RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        std::string text(size, '\0');
        if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                             &size) == ERROR_SUCCESS) {
            // The stored size may include the terminating null, which would otherwise stay in the
            // string and spoil the path.
            text.resize(size);
            while (!text.empty() && text.back() == '\0')
                text.pop_back();
            result = qx::AnsiToUtf8(text);
        }
    }
    RegCloseKey(key);
    return result;
}

// The file that the registry's class names, if it names one.
std::optional<std::string> RegisteredPath() {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(kProgId, &clsid))) return std::nullopt;
    return DefaultValue("CLSID\\" + qx::GuidToString(clsid) + "\\InprocServer32");
}

bool SameFile(const std::string& a, const std::string& b) {
    // With an error code, equivalent returns false instead of throwing, so an entry whose file is
    // gone counts as a different file. Two paths to one file, such as a link and its target, count
    // as the same.
    std::error_code error;
    return fs::equivalent(a, b, error);
}

void Register(const std::string& path) {
    HMODULE module = LoadLibraryA(qx::Utf8ToAnsi(path).c_str());
    if (module == nullptr)
        throw DatabaseFailure("cannot load the component " + path + ": " + qx::LastLoadError());
    using RegisterFunction = HRESULT (*)();
    const auto registerServer =
        qx::ProcAs<RegisterFunction>(GetProcAddress(module, "DllRegisterServer"));
    // E_FAIL only fills the gap when the entry point is missing; that case is reported first,
    // below.
    const HRESULT hr = registerServer != nullptr ? registerServer() : E_FAIL;
    // Unloading comes before the checks so that both throws leave the module released. After this
    // line registerServer may be compared with null but not called.
    FreeLibrary(module);
    if (registerServer == nullptr)
        throw DatabaseFailure(path + " has no DllRegisterServer: it is not the component");
    if (FAILED(hr))
        throw DatabaseFailure("cannot register " + path + " in " + RegistryFileName() + ": " +
                              HresultWords(hr));
}

}  // namespace

std::string ComponentPath(const std::string& explicitPath) {
    std::error_code error;
    if (!explicitPath.empty()) {
        // canonical fails for a missing file and makes the path absolute, so what gets registered
        // does not depend on the current directory.
        const fs::path found = fs::canonical(explicitPath, error);
        if (error)
            throw DatabaseFailure("no component at " + explicitPath + ": " + error.message());
        return found.string();
    }
    const fs::path self = qx::AnsiToUtf8(qx::ModuleFileName(nullptr));
    const fs::path beside = self.parent_path() / kComponentFile;
    // With the default "../lib", a tool at /usr/bin/qxdb looks for
    // /usr/bin/../lib/libQuorvixDb.so, which canonical turns into a path without the "..".
    const fs::path installed = self.parent_path() / QX_TOOL_LIBDIR_FROM_BINDIR / kComponentFile;
    // The file beside the tool wins when both exist.
    for (const fs::path& candidate : {beside, installed}) {
        const fs::path found = fs::canonical(candidate, error);
        if (!error) return found.string();
    }
    throw DatabaseFailure("cannot find the component of this qxdb: looked for " + beside.string() +
                          " and " + installed.lexically_normal().string());
}

std::string EnsureRegistered(const std::string& path, bool force) {
    const std::optional<std::string> registered = RegisteredPath();
    const bool current = registered && SameFile(*registered, path);
    if (current && !force) return {};
    Register(path);
    // When current is true here, the run was forced and the same file was registered again, so
    // there is no other file to mention.
    if (!registered || current) return "registered " + path + " in " + RegistryFileName();
    std::error_code error;
    // Only the wording depends on this test; the new registration is already done.
    if (!fs::exists(*registered, error))
        return "the registry named " + *registered + ", which does not exist; registered " + path +
               " in its place";
    return "the registry named another component, " + *registered + "; registered " + path +
           ", the one this qxdb works";
}
