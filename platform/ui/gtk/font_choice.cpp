// Template fonts on this machine, and their base units measured as Windows measures them.
#include "platform/ui/gtk/font_choice.h"

#include <wx/dcscreen.h>
#include <wx/fontenum.h>
#include <wx/settings.h>

#include "platform/codepage/codepage.h"
#include "platform/ui/window_messages.h"

namespace qx::ui::gtk {
namespace {

// Faces that carry Chinese text, in the order they are tried for a face this machine lacks.
constexpr const char* kCjkFaces[] = {"WenQuanYi Zen Hei", "Noto Sans CJK SC", "Droid Sans Fallback",
                                     "AR PL UMing CN"};

wxString InstalledFace(const wxString& wanted) {
    if (!wanted.empty() && wxFontEnumerator::IsValidFacename(wanted)) return wanted;
    for (const char* face : kCjkFaces)
        if (wxFontEnumerator::IsValidFacename(face)) return face;
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName();
}

}  // namespace

wxFont TemplateFont(const DialogTemplate& dialog) {
    if ((dialog.style & DS_SETFONT) == 0 || dialog.pointSize == 0)
        return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const wxString face = InstalledFace(wxString::FromUTF8(WideToUtf8(dialog.fontName)));
    return wxFont(wxFontInfo(dialog.pointSize).FaceName(face));
}

BaseUnits MeasureBaseUnits(const wxFont& font) {
    wxScreenDC dc;
    dc.SetFont(font);
    wxCoord width = 0;
    wxCoord height = 0;
    dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &width, &height);
    return {(width / 26 + 1) / 2, dc.GetCharHeight()};
}

}  // namespace qx::ui::gtk
