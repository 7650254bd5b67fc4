// qxdb, the host tool: works a QXDb object the way a script does, created by ProgID through
// COM and worked only by name through IDispatch. qxdb --help tells how to use it.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/dynlib/dynlib.h"
#include "tools/command_line.h"
#include "tools/component_registration.h"
#include "tools/dispatch_client.h"
#include "tools/hresult_words.h"
#include "tools/session.h"
#include "tools/standard_input.h"
#include "tools/tool_failure.h"
#include "tools/usage.h"

namespace {

// Every line of a failure starts with the program's name, as the first one does.
void PrintFailure(const std::string& message) {
    std::cout.flush();
    std::string text = "qxdb: ";
    for (const char c : message) {
        text += c;
        if (c == '\n') text += "qxdb: ";
    }
    std::cerr << text << "\n";
}

// CoInitialize for the life of the run; every interface is released before it ends.
class ComApartment {
  public:
    ComApartment() { CoInitialize(nullptr); }
    ~ComApartment() { CoUninitialize(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
};

qx::ComPtr<IDispatch> CreateComponent(const std::string& path) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(u"QuorvixDb.QXDb", &clsid);
    qx::ComPtr<IDispatch> object;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(object.Out()));
    if (FAILED(hr)) {
        std::string text = "cannot create QuorvixDb.QXDb from " + path + ": " + HresultWords(hr);
        if (hr == CO_E_DLLNOTFOUND && !qx::LastLoadError().empty())
            text += "\n" + qx::LastLoadError();
        throw DatabaseFailure(text);
    }
    return object;
}

// The password of the run: asked for with --password, else $QXDB_PASSWORD, else none.
std::optional<std::string> RunPassword(const CommandLine& line) {
    if (line.askPassword) {
        std::optional<std::string> password = ReadPasswordLine();
        if (!password)
            throw UsageError("--password: standard input ended before the password line");
        return password;
    }
    if (const char* fromEnvironment = std::getenv("QXDB_PASSWORD")) return fromEnvironment;
    return std::nullopt;
}

int Run(CommandLine line) {
    if (line.help) {
        std::cout << UsageText();
        return 0;
    }
    const std::optional<std::string> password = RunPassword(line);
    if (Step* step = line.StandardInputStep()) {
        step->text = ReadRemainingInput();
        if (step->kind == Step::Kind::kExecute && step->text.empty())
            throw UsageError("--execute -: standard input holds no statement");
    }

    ComApartment apartment;
    const std::string component = ComponentPath(line.componentPath);
    const std::string note = EnsureRegistered(component, line.registerComponent);
    if (line.registerComponent)
        std::cout << note << "\n";
    else if (!note.empty())
        std::cerr << "qxdb: " << note << "\n";
    if (line.registerComponent && line.steps.empty()) return 0;

    Session session(DispatchClient(CreateComponent(component)), std::cout);
    if (password) session.SetPassword(*password);
    for (const Step& step : line.steps)
        session.Run(step);
    if (!line.HasAction()) session.PrintListedProperties();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(ParseCommandLine(argc, argv));
    } catch (const ToolFailure& failure) {
        PrintFailure(failure.what());
        if (failure.code() == ExitCode::kUsageError) std::cerr << "qxdb --help shows the usage.\n";
        return static_cast<int>(failure.code());
    } catch (const std::exception& error) {
        PrintFailure(error.what());
        return static_cast<int>(ExitCode::kDatabaseFailure);
    }
}
