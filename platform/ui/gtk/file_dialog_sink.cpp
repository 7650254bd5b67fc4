#include "platform/ui/gtk/file_dialog_sink.h"

#include <wx/filedlg.h>

#include "platform/codepage/codepage.h"
#include "platform/ui/gtk/window_runner.h"

namespace qx::ui::gtk {
namespace {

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
    if (dialog.ShowModal() != wxID_OK) return FALSE;
    *chosen = Utf8ToWide(dialog.GetPath().utf8_str().data());
    return TRUE;
}

}  // namespace qx::ui::gtk
