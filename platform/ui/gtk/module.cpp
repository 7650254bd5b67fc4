// The window module's entry: starts wxWidgets' GTK toolkit inside a host that is no wxWidgets
// program, and hands the layer its runner. The toolkit lives until the process ends.
#include <wx/app.h>
#include <wx/log.h>

#include <cstdio>

#include "platform/msgbox/open_file_name.h"
#include "platform/ui/gtk/file_dialog_sink.h"
#include "platform/ui/gtk/window_runner.h"
#include "platform/ui/window_module.h"

namespace {

// The application object wxWidgets needs; it opens no window of its own.
class HostApp final : public wxApp {
  public:
    bool OnInit() override { return true; }
};

// wxWidgets' failed checks go to standard error, never to a modal box of their own.
void ReportAssert(const wxString& file, int line, const wxString& /*function*/,
                  const wxString& condition, const wxString& message) {
    std::fprintf(stderr, "wxWidgets: %s:%d: %s %s\n", file.utf8_str().data(), line,
                 condition.utf8_str().data(), message.utf8_str().data());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) qx::ui::ModalRunner* QxCreateWindowRunner() {
    // wxWidgets takes the application object made with new and deletes it itself.
    wxApp::SetInstance(new HostApp);
    static int argc = 1;
    static char name[] = "qxui";
    static char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv)) return nullptr;
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return nullptr;
    }
    wxSetAssertHandler(ReportAssert);
    delete wxLog::SetActiveTarget(new wxLogStderr);  // wxWidgets owns its log targets
    static qx::ui::gtk::WindowRunner runner;
    // A host's own open-file sink stays; the default one gives way to the toolkit's dialog.
    QxReplaceDefaultOpenFileSink(qx::ui::gtk::ToolkitOpenFile, &runner);
    return &runner;
}
