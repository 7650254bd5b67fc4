// The choice of runner: one that a host or a test sets, the real windows of the window module
// when there is a display, or, with neither, a runner that tells standard error and closes.
#include "platform/ui/modal_runners.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/ui/window_api.h"
#include "platform/ui/window_module.h"

namespace qx::ui {
namespace {

// Decides who runs a modal dialog: the runner set in this pointer, else the window module's when a
// display variable is set and the module loads, else one that only writes a line. The choice is
// made at each call, but loading is tried once. Beside it stand font and frame measures that need
// no toolkit, and the hooks through which shown dialogs are reported.
std::atomic<ModalRunner*> g_runner{nullptr};

// Nobody to show the dialog to: a line on standard error, then the layer closes it.
class ClosingRunner final : public ModalRunner {
  public:
    BaseUnits MeasureFont(const DialogTemplate& dialog) override {
        return NominalBaseUnits(dialog);
    }
    RECT Frame(const DialogTemplate& dialog) override { return NominalFrame(dialog); }
    void Run(HWND dialog) override {
        const std::string line =
            WideToUtf8(WindowText(dialog)) + ": no display to show this dialog on; closed\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
};

// Reads the environment only and opens no connection, so the toolkit can still fail later. A
// variable set to an empty string counts as absent.
bool DisplayPresent() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != 0) return true;
    }
    return false;
}

// The folder of libqxplatform.so, where the window module sits beside it.
std::string PlatformFolder() {
    Dl_info info{};
    // dladdr finds the file that holds a given address; a function of this library serves as that
    // address.
    if (dladdr(reinterpret_cast<const void*>(&DisplayPresent), &info) == 0 ||
        info.dli_fname == nullptr)
        return {};
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    // The slash is kept so that the module's name can be appended: "/opt/qx/lib.so" gives
    // "/opt/qx/".
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

// Loaded once, on the first dialog that finds a display; never unloaded (a toolkit cannot be).
ModalRunner* WindowModuleRunner() {
    static std::once_flag once;
    static ModalRunner* runner = nullptr;
    // Threads that arrive together wait for the first. A failure is remembered as well: runner
    // stays null and later calls neither retry nor print again.
    std::call_once(once, [] {
        const std::string path = PlatformFolder() + kWindowModuleName;
        // RTLD_NOW makes unresolved functions fail here, where the reason can be reported, not at
        // a later call; RTLD_LOCAL keeps the toolkit's symbols out of the global scope.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        std::string why;
        if (module == nullptr) {
            const char* text = dlerror();
            why = text ? text : "cannot load " + path;
        } else if (auto create = reinterpret_cast<QxCreateWindowRunnerFn>(
                       dlsym(module, kCreateWindowRunnerSymbol));
                   create == nullptr) {
            why = path + ": no " + kCreateWindowRunnerSymbol;
        } else if ((runner = create()) == nullptr) {
            why = path + ": the toolkit could not open the display";
        }
        if (runner == nullptr) {
            const std::string line = "dialogs: no real windows (" + why + ")\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
    });
    return runner;
}

std::mutex g_hookLock;
ShownDialogHook g_hook = nullptr;
void* g_hookContext = nullptr;
ShownFileDialogHook g_fileHook = nullptr;
void* g_fileHookContext = nullptr;

}  // namespace

ModalRunner& ChosenRunner() {
    if (ModalRunner* set = g_runner.load()) return *set;
    if (DisplayPresent()) {
        if (ModalRunner* windows = WindowModuleRunner()) return *windows;
    }
    static ClosingRunner closing;
    return closing;
}

// A null runner restores the automatic choice. Ownership is not taken: the runner must outlive its
// time in this slot.
ModalRunner* SetModalRunner(ModalRunner* runner) {
    return g_runner.exchange(runner);
}

BaseUnits NominalBaseUnits(const DialogTemplate& dialog) {
    if ((dialog.style & DS_SETFONT) == 0 || dialog.pointSize == 0) return {8, 16};
    // Points to pixels at 96 per inch: 9 points give a height of 12 and a width of (12 + 1) / 2 =
    // 6.
    const int height = MulDiv(dialog.pointSize, 96, 72);
    return {(height + 1) / 2, height};
}

RECT NominalFrame(const DialogTemplate& dialog) {
    const LONG border = (dialog.style & WS_THICKFRAME) ? 8 : 3;
    // WS_CAPTION is made of two bits, so the whole mask is compared; a plain border has just one
    // of them. The result holds the thickness of each side, not corners: a caption without a thick
    // frame gives 3, 26, 3, 3.
    const LONG caption = (dialog.style & WS_CAPTION) == WS_CAPTION ? 23 : 0;
    return {border, border + caption, border, border};
}

void SetShownDialogHook(ShownDialogHook hook, void* context) {
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_hook = hook;
    g_hookContext = hook ? context : nullptr;
}

void ReportDialogShown(HWND dialog, ShownDialog& shown) {
    ShownDialogHook hook;
    void* context;
    {
        // The pair is copied under the lock and called outside it, so a hook may set hooks or open
        // another dialog without deadlock. A hook just replaced may still be running, so its
        // context must outlive that call.
        std::lock_guard<std::mutex> guard(g_hookLock);
        hook = g_hook;
        context = g_hookContext;
    }
    if (hook != nullptr) hook(context, dialog, shown);
}

void SetShownFileDialogHook(ShownFileDialogHook hook, void* context) {
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_fileHook = hook;
    g_fileHookContext = hook ? context : nullptr;
}

void ReportFileDialogShown(ShownFileDialog& shown) {
    ShownFileDialogHook hook;
    void* context;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        hook = g_fileHook;
        context = g_fileHookContext;
    }
    if (hook != nullptr) hook(context, shown);
}

}  // namespace qx::ui
