// The open-file sink that the window module installs: the toolkit's file dialog.
#include "platform/ui/gtk/file_dialog_sink.h"

#include <gtk/gtk.h>
#include <wx/filedlg.h>
#include <wx/timer.h>

#include <exception>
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

// The chooser checks a typed name in its own time (it loads the name's folder first) and
// ignores Open until it has: Open is pressed again, a quarter second apart, until the chooser
// answers or goes away, as a user would press it again. The press state belongs to the GLib
// timeout that does the pressing.
struct PressState {
    GtkWidget* chooser;
    GtkWidget* open;
    gulong handler = 0;
    bool answered = false;
    int presses = 0;
};

constexpr guint kPressAgainMs = 250;
constexpr int kPressesMost = 40;

void PressOpenUntilAnswered(GtkWidget* chooser, GtkWidget* open) {
    auto state = std::make_unique<PressState>();
    state->chooser = GTK_WIDGET(g_object_ref(chooser));
    state->open = GTK_WIDGET(g_object_ref(open));
    state->handler = g_signal_connect_after(chooser, "response",
                                            G_CALLBACK(+[](GtkDialog*, gint, gpointer pressing) {
                                                static_cast<PressState*>(pressing)->answered = true;
                                            }),
                                            state.get());
    gtk_button_clicked(GTK_BUTTON(open));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kPressAgainMs,
        [](gpointer pressing) -> gboolean {
            auto* s = static_cast<PressState*>(pressing);
            if (s->answered || !gtk_widget_get_visible(s->chooser) || ++s->presses > kPressesMost)
                return G_SOURCE_REMOVE;
            gtk_button_clicked(GTK_BUTTON(s->open));
            return G_SOURCE_CONTINUE;
        },
        state.release(),
        [](gpointer pressing) {
            const std::unique_ptr<PressState> s(static_cast<PressState*>(pressing));
            // A chooser destroyed before the last press has dropped its handlers already.
            if (g_signal_handler_is_connected(s->chooser, s->handler))
                g_signal_handler_disconnect(s->chooser, s->handler);
            g_object_unref(s->open);
            g_object_unref(s->chooser);
        });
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
    bool TypeNameAndOpen(std::u16string_view name) override {
        if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser_)) != GTK_FILE_CHOOSER_ACTION_SAVE)
            return false;
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser_), WideToUtf8(name).c_str());
        GtkWidget* open =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser_), GTK_RESPONSE_ACCEPT);
        if (open == nullptr || !GTK_IS_BUTTON(open)) return false;
        PressOpenUntilAnswered(chooser_, open);
        return true;
    }

  private:
    GtkWidget* chooser_;
};

}  // namespace

BOOL ToolkitOpenFile(void* context, const OPENFILENAMEW* record, std::u16string* chosen) {
    const auto* runner = static_cast<const WindowRunner*>(context);
    // Without OFN_FILEMUSTEXIST Windows takes a typed name of a file that is not there yet (a
    // database to be made); GTK's open chooser takes existing files only, its save chooser
    // takes typed names, so that one serves, with an Open button.
    const bool mustExist = (record->Flags & OFN_FILEMUSTEXIST) != 0;
    const long style = mustExist ? wxFD_OPEN | wxFD_FILE_MUST_EXIST : wxFD_SAVE;
    wxFileDialog dialog(
        runner->ActiveWindow(),
        record->lpstrTitle ? ToWx(record->lpstrTitle) : wxString(wxFileSelectorPromptStr),
        ToWx(record->lpstrInitialDir), ToWx(record->lpstrFile), Wildcard(record->lpstrFilter),
        style);
    if (record->nFilterIndex > 0) dialog.SetFilterIndex(static_cast<int>(record->nFilterIndex) - 1);
    GtkWidget* chooser = dialog.m_widget;
    if (!mustExist && GTK_IS_DIALOG(chooser)) {
        GtkWidget* accept =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        if (accept != nullptr && GTK_IS_BUTTON(accept))
            gtk_button_set_label(GTK_BUTTON(accept), g_dgettext("gtk30", "_Open"));
    }
    // Tell a test once the chooser is drawn and shows its folder. What the test's hook throws
    // must not unwind through GTK's C frames: it ends the chooser and is rethrown after it.
    const DrawnWatch drawn(chooser);
    std::unique_ptr<gchar, decltype(&g_free)> folder(nullptr, &g_free);
    std::exception_ptr failure;
    CallbackTimer shownCheck([&] {
        folder.reset(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
        if (!drawn.drawn() || folder == nullptr) return;
        shownCheck.Stop();
        try {
            ShownChooser shown(chooser);
            ReportFileDialogShown(shown);
        } catch (...) {
            failure = std::current_exception();
            if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
        }
    });
    shownCheck.Start(kShownCheckMs);
    const int answer = dialog.ShowModal();
    shownCheck.Stop();
    if (failure) std::rethrow_exception(failure);
    if (answer != wxID_OK) return FALSE;
    *chosen = Utf8ToWide(dialog.GetPath().utf8_str().data());
    return TRUE;
}

}  // namespace qx::ui::gtk
