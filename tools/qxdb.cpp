// qxdb: drives a QXDb object the way a script does: created by ProgID through COM and worked
// only by name through IDispatch.
//
//   qxdb [--component PATH] [--password] [NAME=VALUE ...] [--get NAME ...]
//        [--open | --execute STATEMENT]
//
// NAME=VALUE sets a property by name (Type, ConnectionString, Sql, Filter, ...). --open runs
// Sql and prints the rows as a table; --execute runs a statement. A failure prints the
// component's error text and exits with 1. The password never comes from the command line:
// it is read from $QXDB_PASSWORD, or asked for at the terminal with --password.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/variant/safearray.h"
#include "platform/variant/variant.h"
#include "platform/win32/errors.h"

namespace {

// Parses the command line into Options, creates the object by ProgID and works it through Client.
// Run keeps a fixed order however the arguments were mixed: settings, password, statement, query,
// then the properties to print. If the ProgID is unknown, the component file is registered first.
// Failures become a line on standard error and exit code 1 through Fail.
constexpr char16_t kProgId[] = u"QuorvixDb.QXDb";
// Printed when the line asks for no action and no property. Password is left out because it is
// never shown.
const char* const kShownProperties[] = {
    "Type", "ConnectionString", "Server",  "Database",   "User",   "Charset", "Sql",     "Filter",
    "Sort", "Select",           "Silence", "FetchCount", "UseBdo", "BdoId",   "BdoName", "BdoAlias",
};

struct Options {
    std::string component;
    bool askPassword = false;
    bool open = false;
    // Optional, so that a statement given as empty text still differs from no statement.
    std::optional<std::string> execute;
    // A vector and not a map: settings are applied in the order given, and one name may come
    // twice.
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::string> gets;
};

// Returns the exit code, so callers can report and leave in one statement.
int Fail(const std::string& message) {
    std::cerr << "qxdb: " << message << "\n";
    return 1;
}

std::string HexHr(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

// Folds case so that "PASSWORD" and "Password" are refused alike, both for setting and for
// printing.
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
        // An option that needs a value but stands last fails its test here and ends up in the
        // branch for unknown arguments.
        if (arg == "--component" && i + 1 < argc) {
            options.component = argv[++i];
        } else if (arg == "--password") {
            options.askPassword = true;
        } else if (arg == "--get" && i + 1 < argc) {
            options.gets.push_back(argv[++i]);
        } else if (arg == "--open") {
            options.open = true;
        } else if (arg == "--execute" && i + 1 < argc) {
            // A second --execute replaces the first, while settings and gets add up.
            options.execute = argv[++i];
        } else if (arg.find('=') != std::string::npos && arg.rfind("--", 0) != 0) {
            // Splits at the first '=', so the value may contain others. Only a leading "--" keeps
            // an argument out of this branch; "-x=1" is a setting named "-x".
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
                "\nusage: qxdb [--component PATH] [--password] [NAME=VALUE ...] [--get NAME ...] "
                "[--open | --execute STATEMENT]";
            return std::nullopt;
        }
    }
    return options;
}

std::string ReadPasswordFromTerminal() {
    std::cerr << "Password: " << std::flush;
    termios saved{};
    // tcgetattr fails when standard input is not a terminal. A piped password is then read as it
    // comes, and no terminal mode is touched.
    const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        // Only ECHO is cleared, so line editing and Enter work as usual while the typing stays
        // hidden.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    // The terminal keeps its mode after the program ends, so without this the user's shell would
    // stay silent.
    if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The user's Enter was not echoed, so the line is ended here.
    std::cerr << "\n";
    return line;
}

// The component beside this program, unless told otherwise.
std::string DefaultComponentPath() {
    std::string self = qx::ModuleFileName(nullptr);
    // /opt/bin/qxdb gives /opt/bin/libQuorvixDb.so; a name without a slash falls back to the
    // current directory.
    const size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) +
           "/libQuorvixDb.so";
}

HRESULT RegisterComponent(const std::string& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    // The error code is read at once, before another call can overwrite it.
    if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    using RegisterFn = HRESULT (*)();
    auto registerServer = qx::ProcAs<RegisterFn>(GetProcAddress(module, "DllRegisterServer"));
    HRESULT hr = registerServer ? registerServer() : E_FAIL;
    // Must follow the call above, as registerServer points into the module.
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
        // COM wants the value of a property put as an argument with this special name, hence the
        // two counts of 1.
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
        // Numbers and other types are turned into text here, so the caller can print what it gets.
        // On a failure *utf8Value is left as it was.
        hr = VariantChangeType(text.ptr(), &result.get(), 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        *utf8Value = qx::WideToUtf8(qx::Bstr(text.get().bstrVal).view());
        return S_OK;
    }

    // Calls a method with positional arguments (given in order) and takes its result.
    HRESULT Call(const std::string& name, std::vector<qx::Variant> args, qx::Variant* result) {
        DISPID id;
        HRESULT hr = IdOf(name, &id);
        if (FAILED(hr)) return hr;
        // IDispatch takes the last argument first. The copies share their strings with args, which
        // therefore has to live until Invoke returns.
        std::vector<VARIANT> reversed;
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            reversed.push_back(it->get());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        // Receives the result when the caller passed null for it.
        qx::Variant ignored;
        return object_->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                               result ? result->Out() : ignored.Out(), nullptr, nullptr);
    }

    // The component's error text after a failure.
    std::string ErrorText() {
        LONG code = 0;
        BSTR text = nullptr;
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = VT_BYREF | VT_BSTR;  // reversed: ErrDesc, then ErrCode
        args[0].pbstrVal = &text;
        args[1].vt = VT_BYREF | VT_I4;
        args[1].plVal = &code;
        DISPID id;
        if (FAILED(IdOf("GetError", &id))) return "(no error text)";
        DISPPARAMS params{args, nullptr, 2, 0};
        // The result is not tested: text and code keep their null and 0 unless the object writes
        // to them.
        object_->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        // Takes over the string the object allocated, so that it is freed on return.
        qx::Bstr owned = qx::Bstr::Adopt(text);
        std::string out = qx::WideToUtf8(owned.view());
        if (code != 0) out += " (code " + std::to_string(code) + ")";
        return out.empty() ? "(no error text)" : out;
    }

  private:
    HRESULT IdOf(const std::string& name, DISPID* id) {
        std::u16string wide = qx::Utf8ToWide(name);
        LPOLESTR names[] = {wide.data()};
        return object_->GetIDsOfNames(GUID_NULL, names, 1, 0, id);
    }

    // Holds no reference of its own; the ComPtr in Run does, and must outlive the Client.
    IDispatch* object_;
};

std::string AsText(const qx::Variant& value) {
    if (value.vt() == VT_EMPTY) return "";
    // A NULL cannot be converted to a BSTR, so it has to be caught before the general conversion
    // below.
    if (value.vt() == VT_NULL) return "NULL";
    if (value.vt() == (VT_ARRAY | VT_UI1)) {  // binary, as a hexadecimal literal
        static const char digits[] = "0123456789ABCDEF";
        const SAFEARRAY* bytes = value.get().parray;
        const auto* data = static_cast<const unsigned char*>(bytes->pvData);
        std::string hex = "0x";
        // The length comes from the first bound alone, so the array is taken to have one
        // dimension.
        for (ULONG i = 0; i < bytes->rgsabound[0].cElements; ++i) {
            // The high half goes first: byte 63 gives 63 >> 4 = 3 and 63 & 15 = 15, so "3F".
            hex += digits[data[i] >> 4];
            hex += digits[data[i] & 15];
        }
        return hex;
    }
    qx::Variant text;
    // One value that has no text form shows as "?" instead of ending the whole query.
    if (FAILED(VariantChangeType(text.ptr(), &value.get(), 0, VT_BSTR))) return "?";
    return qx::WideToUtf8(qx::Bstr(text.get().bstrVal).view());
}

// Terminal columns of a UTF-8 text: East Asian wide characters take two.
size_t DisplayWidth(const std::string& utf8) {
    size_t width = 0;
    // The loop sees UTF-16 units, so a character outside the basic plane comes as two. The second
    // is skipped, which makes the pair count one column.
    for (char32_t c : qx::Utf8ToWide(utf8)) {
        if ((c & 0xFC00) == 0xDC00) continue;  // second half of a pair
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

void PrintTable(const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return;
    // The first row holds the headings and fixes the number of columns; extra cells in later rows
    // are ignored.
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    auto print = [&](const std::vector<std::string>& row) {
        std::string line;
        for (size_t i = 0; i < widths.size(); ++i) {
            // A row with too few cells is filled up with empty ones.
            const std::string cell = i < row.size() ? row[i] : "";
            line += cell;
            // Pads by display width, not bytes, plus a gap of two: "ab" in a column of width 5
            // gets 5 spaces. The subtraction cannot go below zero, since widths holds the maximum
            // over all rows.
            if (i + 1 < widths.size()) line += std::string(widths[i] - DisplayWidth(cell) + 2, ' ');
        }
        // An empty last cell would otherwise leave the padding of the column before it at the end
        // of the line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::cout << line << "\n";
    };
    print(rows[0]);
    std::string rule;
    for (size_t i = 0; i < widths.size(); ++i)
        rule += std::string(widths[i], '-') + (i + 1 < widths.size() ? "  " : "");
    std::cout << rule << "\n";
    for (size_t r = 1; r < rows.size(); ++r)
        print(rows[r]);
}

int RunQuery(Client& client) {
    if (FAILED(client.Call("Open", {}, nullptr))) return Fail(client.ErrorText());
    // Some sources build their field records at the first GetValues, even for no row.
    if (FAILED(client.Call("GetValues", {}, nullptr))) return Fail(client.ErrorText());
    std::string count;
    if (FAILED(client.Get("FieldCount", &count))) return Fail(client.ErrorText());
    // Get returns text whatever the property's type, so the count is read back as a number.
    const LONG columns = std::atoi(count.c_str());
    // Starts with one row, which receives the column names.
    std::vector<std::vector<std::string>> rows(1);
    for (LONG i = 0; i < columns; ++i) {
        qx::Variant name;
        if (FAILED(client.Call("FieldName", {qx::Variant::Int(i)}, &name)))
            return Fail(client.ErrorText());
        rows[0].push_back(AsText(name));
    }
    // GetValues has to come before the FieldValue calls of each row, and MoveNext after them. The
    // first row is fetched twice, as no MoveNext follows the early GetValues above.
    for (;;) {
        qx::Variant eof;
        if (FAILED(client.Call("IsEOF", {}, &eof))) return Fail(client.ErrorText());
        // VARIANT_TRUE is -1, so the test is for nonzero and not for 1.
        if (eof.get().boolVal) break;
        if (FAILED(client.Call("GetValues", {}, nullptr))) return Fail(client.ErrorText());
        // The reference lasts only until rows grows again, so it must not be kept beyond this
        // pass.
        std::vector<std::string>& values = rows.emplace_back();
        for (LONG i = 0; i < columns; ++i) {
            qx::Variant value;
            if (FAILED(client.Call("FieldValue", {qx::Variant::Int(i)}, &value)))
                return Fail(client.ErrorText());
            values.push_back(AsText(value));
        }
        if (FAILED(client.Call("MoveNext", {}, nullptr))) return Fail(client.ErrorText());
    }
    // The widths depend on every row, so the whole result is held in memory first; a failure on
    // the way prints no table.
    PrintTable(rows);
    // The heading row is not counted, so a size of 2 means one row.
    std::cout << "(" << rows.size() - 1 << (rows.size() == 2 ? " row)\n" : " rows)\n");
    // The result is ignored because the rows are already printed.
    client.Call("Close", {}, nullptr);
    return 0;
}

int Run(const Options& options) {
    CLSID clsid;
    // Registration is tried only when this look-up fails, and the look-up is then repeated to get
    // the CLSID.
    if (FAILED(CLSIDFromProgID(kProgId, &clsid))) {
        const std::string path =
            options.component.empty() ? DefaultComponentPath() : options.component;
        const HRESULT hr = RegisterComponent(path);
        if (FAILED(hr)) return Fail("cannot register " + path + ": " + HexHr(hr));
        if (FAILED(CLSIDFromProgID(kProgId, &clsid)))
            return Fail("QuorvixDb.QXDb is not registered after registering " + path);
    }
    // Released when Run returns, which is before main calls CoUninitialize.
    qx::ComPtr<IDispatch> object;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(object.Out()));
    if (FAILED(hr)) return Fail("cannot create QuorvixDb.QXDb: " + HexHr(hr));
    Client client(object.get());

    for (const auto& [name, value] : options.sets) {
        hr = client.Put(name, value);
        if (FAILED(hr)) return Fail("cannot set " + name + ": " + HexHr(hr));
    }
    // The password goes in after the other settings, and one typed at the prompt replaces the one
    // from the environment. A variable that is set but empty still counts and puts an empty
    // password.
    std::optional<std::string> password;
    if (const char* fromEnvironment = std::getenv("QXDB_PASSWORD")) password = fromEnvironment;
    if (options.askPassword) password = ReadPasswordFromTerminal();
    if (password) {
        hr = client.Put("Password", *password);
        if (FAILED(hr)) return Fail("cannot set Password: " + HexHr(hr));
    }

    // Runs before the query, so one command line can change data and then show it.
    if (options.execute) {
        if (FAILED(client.Call("Execute", {qx::Variant::String(qx::Utf8ToWide(*options.execute))},
                               nullptr)))
            return Fail(client.ErrorText());
        std::cout << "done\n";
    }
    if (options.open) {
        const int status = RunQuery(client);
        // With --get names the run goes on, so properties can be read after the query.
        if (status != 0 || options.gets.empty()) return status;
    } else if (options.execute && options.gets.empty()) {
        return 0;
    }
    // Reached when names were asked for, or when there was neither a statement nor a query; the
    // latter without names prints the whole list.
    std::vector<std::string> names = options.gets;
    if (names.empty()) names.assign(std::begin(kShownProperties), std::end(kShownProperties));
    for (const std::string& name : names) {
        // Refused before Get is called, so the value is never fetched.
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
    // A bad command line ends here, before COM is started.
    if (!options) return Fail(error);
    CoInitialize(nullptr);
    // Run is a function of its own so that its COM objects are gone before CoUninitialize.
    int status = Run(*options);
    CoUninitialize();
    return status;
}
