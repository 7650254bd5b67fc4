// qxdb: drives a QXDb object the way a script does: created by ProgID through COM and worked
// only by name through IDispatch.
//
//   qxdb [--component PATH] [--password] [NAME=VALUE ...] [--get NAME ...]
//
// NAME=VALUE sets a property by name. The password never comes from the command line: it is
// read from $QXDB_PASSWORD, or asked for at the terminal with --password.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/bstr/bstr.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/dynlib/dynlib.h"
#include "platform/variant/variant.h"
#include "platform/win32/errors.h"

namespace {

constexpr char16_t kProgId[] = u"QuorvixDb.QXDb";
const char* const kShownProperties[] = {
    "Type", "ConnectionString", "Server",  "Database",   "User",   "Charset", "Sql",     "Filter",
    "Sort", "Select",           "Silence", "FetchCount", "UseBdo", "BdoId",   "BdoName", "BdoAlias",
};

struct Options {
    std::string component;
    bool askPassword = false;
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::string> gets;
};

int Fail(const std::string& message) {
    std::cerr << "qxdb: " << message << "\n";
    return 1;
}

std::string HexHr(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

bool IsPassword(const std::string& name) {
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "password";
}

std::optional<Options> ParseArguments(int argc, char** argv, std::string* error) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--component" && i + 1 < argc) {
            options.component = argv[++i];
        } else if (arg == "--password") {
            options.askPassword = true;
        } else if (arg == "--get" && i + 1 < argc) {
            options.gets.push_back(argv[++i]);
        } else if (arg.find('=') != std::string::npos && arg.rfind("--", 0) != 0) {
            const size_t eq = arg.find('=');
            if (IsPassword(arg.substr(0, eq))) {
                *error =
                    "a password is never taken from the command line; set QXDB_PASSWORD "
                    "or use --password";
                return std::nullopt;
            }
            options.sets.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
        } else {
            *error =
                "unknown argument: " + arg +
                "\nusage: qxdb [--component PATH] [--password] [NAME=VALUE ...] [--get NAME ...]";
            return std::nullopt;
        }
    }
    return options;
}

std::string ReadPasswordFromTerminal() {
    std::cerr << "Password: " << std::flush;
    termios saved{};
    const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
    return line;
}

// The component beside this program, unless told otherwise.
std::string DefaultComponentPath() {
    std::string self = qx::ModuleFileName(nullptr);
    const size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) +
           "/libQuorvixDb.so";
}

HRESULT RegisterComponent(const std::string& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    using RegisterFn = HRESULT (*)();
    auto registerServer = qx::ProcAs<RegisterFn>(GetProcAddress(module, "DllRegisterServer"));
    HRESULT hr = registerServer ? registerServer() : E_FAIL;
    FreeLibrary(module);
    return hr;
}

class Client {
  public:
    explicit Client(IDispatch* object) : object_(object) {}

    HRESULT Put(const std::string& name, const std::string& utf8Value) {
        DISPID id;
        HRESULT hr = IdOf(name, &id);
        if (FAILED(hr)) return hr;
        qx::Variant value = qx::Variant::String(qx::Utf8ToWide(utf8Value));
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{value.ptr(), &named, 1, 1};
        return object_->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                               nullptr);
    }

    HRESULT Get(const std::string& name, std::string* utf8Value) {
        DISPID id;
        HRESULT hr = IdOf(name, &id);
        if (FAILED(hr)) return hr;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        qx::Variant result;
        hr = object_->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.ptr(), nullptr,
                             nullptr);
        if (FAILED(hr)) return hr;
        qx::Variant text;
        hr = VariantChangeType(text.ptr(), &result.get(), 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        *utf8Value = qx::WideToUtf8(qx::Bstr(text.get().bstrVal).view());
        return S_OK;
    }

  private:
    HRESULT IdOf(const std::string& name, DISPID* id) {
        std::u16string wide = qx::Utf8ToWide(name);
        LPOLESTR names[] = {wide.data()};
        return object_->GetIDsOfNames(GUID_NULL, names, 1, 0, id);
    }

    IDispatch* object_;
};

int Run(const Options& options) {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(kProgId, &clsid))) {
        const std::string path =
            options.component.empty() ? DefaultComponentPath() : options.component;
        const HRESULT hr = RegisterComponent(path);
        if (FAILED(hr)) return Fail("cannot register " + path + ": " + HexHr(hr));
        if (FAILED(CLSIDFromProgID(kProgId, &clsid)))
            return Fail("QuorvixDb.QXDb is not registered after registering " + path);
    }
    qx::ComPtr<IDispatch> object;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(object.Out()));
    if (FAILED(hr)) return Fail("cannot create QuorvixDb.QXDb: " + HexHr(hr));
    Client client(object.get());

    for (const auto& [name, value] : options.sets) {
        hr = client.Put(name, value);
        if (FAILED(hr)) return Fail("cannot set " + name + ": " + HexHr(hr));
    }
    std::optional<std::string> password;
    if (const char* fromEnvironment = std::getenv("QXDB_PASSWORD")) password = fromEnvironment;
    if (options.askPassword) password = ReadPasswordFromTerminal();
    if (password) {
        hr = client.Put("Password", *password);
        if (FAILED(hr)) return Fail("cannot set Password: " + HexHr(hr));
    }

    std::vector<std::string> names = options.gets;
    if (names.empty()) names.assign(std::begin(kShownProperties), std::end(kShownProperties));
    for (const std::string& name : names) {
        if (IsPassword(name)) return Fail("the password is never shown");
        std::string value;
        hr = client.Get(name, &value);
        if (FAILED(hr)) return Fail("cannot read " + name + ": " + HexHr(hr));
        std::cout << name << "=" << value << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    std::optional<Options> options = ParseArguments(argc, argv, &error);
    if (!options) return Fail(error);
    CoInitialize(nullptr);
    int status = Run(*options);
    CoUninitialize();
    return status;
}
