// The open-file sink that the window module installs: the toolkit's file dialog.
#include "platform/ui/gtk/file_dialog_sink.h"

#include <gtk/gtk.h>
#include <wx/filedlg.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

#include "platform/codepage/codepage.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/gtk/drawn_signal.h"
#include "platform/ui/gtk/window_runner.h"

namespace qx::ui::gtk {
namespace {

constexpr int kShownCheckMs = 20;

wxString ToWx(const char16_t* text) {
    return text != nullptr ? wxString::FromUTF8(WideToUtf8(text)) : wxString();
}

// Windows' filter pairs ("text", NUL, "pattern", NUL, ..., NUL) as wxWidgets' "text|pattern|...".
wxString Wildcard(const char16_t* filter) {
    wxString wildcard;
    for (const char16_t* p = filter; p != nullptr && *p != 0;
         p += std::char_traits<char16_t>::length(p) + 1) {
        if (!wildcard.empty()) wildcard += "|";
        wildcard += ToWx(p);
    }
    return wildcard.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : wildcard;
}

class CallbackTimer final : public wxTimer {
  public:
    explicit CallbackTimer(std::function<void()> tick) : tick_(std::move(tick)) {}
    void Notify() override { tick_(); }

  private:
    std::function<void()> tick_;
};

// The GTK file chooser behind a wxFileDialog.
class ShownChooser final : public ShownFileDialog {
  public:
    explicit ShownChooser(GtkWidget* chooser) : chooser_(chooser) {}

    std::u16string Folder() const override {
        const std::unique_ptr<gchar, decltype(&g_free)> folder(
            gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser_)), &g_free);
        return folder ? Utf8ToWide(folder.get()) : std::u16string();
    }
    std::u16string FilterName() const override {
        GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser_));
        const char* name = filter != nullptr ? gtk_file_filter_get_name(filter) : nullptr;
        return name != nullptr ? Utf8ToWide(name) : std::u16string();
    }
    bool SaveScreenshot(const std::string& path) const override {
        GdkWindow* window = gtk_widget_get_window(chooser_);
        if (window == nullptr) return false;
        const std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> shot(
            gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                       gdk_window_get_height(window)),
            &g_object_unref);
        return shot != nullptr &&
               gdk_pixbuf_save(shot.get(), path.c_str(), "png", nullptr, nullptr) != FALSE;
    }
    void Cancel() override { gtk_dialog_response(GTK_DIALOG(chooser_), GTK_RESPONSE_CANCEL); }

  private:
    GtkWidget* chooser_;
};

}  // namespace

BOOL ToolkitOpenFile(void* context, const OPENFILENAMEW* record, std::u16string* chosen) {
    const auto* runner = static_cast<const WindowRunner*>(context);
    long style = wxFD_OPEN;
    if (record->Flags & OFN_FILEMUSTEXIST) style |= wxFD_FILE_MUST_EXIST;
    wxFileDialog dialog(
        runner->ActiveWindow(),
        record->lpstrTitle ? ToWx(record->lpstrTitle) : wxString(wxFileSelectorPromptStr),
        ToWx(record->lpstrInitialDir), ToWx(record->lpstrFile), Wildcard(record->lpstrFilter),
        style);
    if (record->nFilterIndex > 0) dialog.SetFilterIndex(static_cast<int>(record->nFilterIndex) - 1);
    // Tell a test once the chooser is drawn and shows its folder.
    GtkWidget* chooser = dialog.m_widget;
    const DrawnWatch drawn(chooser);
    std::unique_ptr<gchar, decltype(&g_free)> folder(nullptr, &g_free);
    CallbackTimer shownCheck([&] {
        folder.reset(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
        if (!drawn.drawn() || folder == nullptr) return;
        shownCheck.Stop();
        ShownChooser shown(chooser);
        ReportFileDialogShown(shown);
    });
    shownCheck.Start(kShownCheckMs);
    const int answer = dialog.ShowModal();
    shownCheck.Stop();
    if (answer != wxID_OK) return FALSE;
    *chosen = Utf8ToWide(dialog.GetPath().utf8_str().data());
    return TRUE;
}

}  // namespace qx::ui::gtk
