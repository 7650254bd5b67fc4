// A layer dialog as a wxDialog: widgets made from the model, kept in step with it both ways,
// and what a test may ask of the drawn window.
#include "platform/ui/gtk/dialog_window.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <exception>
#include <memory>
#include <utility>

#include "platform/codepage/codepage.h"
#include "platform/ui/window_api.h"

namespace qx::ui::gtk {
namespace {

// Run's timer ticks at this interval until the window has been drawn or the ticks below are used
// up: 250 ticks of 20 ms make 5000 ms.
constexpr int kShownCheckMs = 20;
constexpr int kShownChecksMost = 250;  // five seconds for the toolkit to map and draw

// wchar_t has 32 bits on Linux, so UTF-16 text cannot be handed to wxString as it stands; both
// directions go through UTF-8.
wxString ToWx(std::u16string_view text) {
    return wxString::FromUTF8(WideToUtf8(text));
}

// The buffer from utf8_str is a temporary that lives to the end of this expression, so its pointer
// must not be kept past the conversion.
std::u16string FromWx(const wxString& text) {
    return Utf8ToWide(text.utf8_str().data());
}

std::u16string ClassOf(HWND window) {
    // Room enough for the class names MakeWidget compares, the longest of which, "ComboBox", has 8
    // letters. The count returned leaves out the terminator.
    char16_t name[32];
    const int n = GetClassNameW(window, name, 32);
    return std::u16string(name, static_cast<size_t>(n));
}

DWORD StyleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
}

// A control's rectangle in its dialog's client pixels.
RECT ClientRectOf(HWND dialog, HWND control) {
    // The model gives window rectangles in screen coordinates. With the dialog's client origin at
    // (100, 50) on the screen, a control at (110, 60)-(160, 83) comes out as (10, 10)-(60, 33).
    RECT rect{};
    GetWindowRect(control, &rect);
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// The caption, system menu and close box are there whatever the style says; a maximize box also
// needs the resizable border.
long DialogStyle(DWORD style) {
    long wx = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    if (style & WS_THICKFRAME) wx |= wxRESIZE_BORDER;
    if ((style & WS_THICKFRAME) && (style & WS_MAXIMIZEBOX)) wx |= wxMAXIMIZE_BOX;
    return wx;
}

// Sets a flag for a scope and puts back what it was.
class QuietScope {
  public:
    // Scopes nest: ItemsChanged holds one while FillItems calls SelectionChanged, which opens
    // another. Putting back the old value, not false, keeps the outer scope quiet once the inner
    // one ends.
    explicit QuietScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~QuietScope() { flag_ = was_; }
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

  private:
    bool& flag_;
    bool was_;
};

// The two low bits are one field: CBS_SIMPLE is 1, CBS_DROPDOWN 2 and CBS_DROPDOWNLIST 3. Testing
// for a set bit would take the other two for a drop-down list, so the whole field is compared.
bool IsDropDownList(DWORD style) {
    return (style & 0x3) == CBS_DROPDOWNLIST;
}

}  // namespace

// Builds the window from the model as it stands, and only then registers as the dialog's view, so
// no change arrives before the widgets it concerns exist. The timer is owned by the frame, which
// is why its ticks come to the frame's wxEVT_TIMER handler.
DialogWindow::DialogWindow(HWND dialog, const wxFont& font, wxWindow* owner)
    : dialog_(dialog),
      frame_(owner, wxID_ANY, ToWx(WindowText(dialog)), wxDefaultPosition, wxDefaultSize,
             DialogStyle(StyleOf(dialog))),
      shownCheck_(&frame_) {
    frame_.SetFont(font);
    RECT client{};
    GetClientRect(dialog, &client);
    // The client size is set, not the outer one: the controls' rectangles count from the client
    // area, and the toolkit's borders need not match the model's frame. A client rectangle starts
    // at 0, 0, so right and bottom are its width and height.
    frame_.SetClientSize(client.right, client.bottom);
    // Widgets are made in the model's order, which wxWidgets then uses as the tab order.
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT))
        MakeWidget(control);
    frame_.Bind(wxEVT_CHAR_HOOK, &DialogWindow::OnKey, this);
    frame_.Bind(wxEVT_CLOSE_WINDOW, &DialogWindow::OnClose, this);
    frame_.Bind(wxEVT_SIZE, &DialogWindow::OnSize, this);
    frame_.Bind(wxEVT_TIMER, &DialogWindow::OnShownCheck, this);
    frame_.CentreOnParent();
    SetDialogView(dialog_, this);
}

DialogWindow::~DialogWindow() {
    // First of all, so that the model stops calling an object whose widgets are about to go.
    SetDialogView(dialog_, nullptr);
    quiet_ = true;             // for good
    frame_.DestroyChildren();  // while the handlers' object is whole
    // DestroyChildren has deleted the widgets, so the pointers in the map are dangling by now.
    widgets_.clear();
}

void DialogWindow::MakeWidget(HWND control) {
    const std::u16string kind = ClassOf(control);
    const DWORD style = StyleOf(control);
    const RECT r = ClientRectOf(dialog_, control);
    const wxPoint at(r.left, r.top);
    const wxSize size(r.right - r.left, r.bottom - r.top);
    const wxString text = ToWx(WindowText(control));
    // wxWidgets' children are made with new and owned by their parent window.
    wxWindow* widget = nullptr;
    // Group boxes share the class "Button" with push buttons, so the style must be tested before
    // the plain class name.
    if (kind == u"Button" && (style & BS_TYPEMASK) == BS_GROUPBOX) {
        widget = new wxStaticBox(&frame_, wxID_ANY, text, at, size);
    } else if (kind == u"Button") {
        auto* button = new wxButton(&frame_, wxID_ANY, text, at, size, wxBU_EXACTFIT);
        // The type is a number within the mask, not a flag: BS_DEFPUSHBUTTON is 1, a bit that
        // BS_AUTOCHECKBOX (3) has as well.
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) button->SetDefault();
        widget = button;
    } else if (kind == u"Edit") {
        long wx = 0;
        if (style & ES_MULTILINE) wx |= wxTE_MULTILINE;
        if (style & ES_PASSWORD) wx |= wxTE_PASSWORD;
        widget = new wxTextCtrl(&frame_, wxID_ANY, text, at, size, wx);
    } else if (kind == u"ListBox") {
        widget = new wxListBox(&frame_, wxID_ANY, at, size, 0, nullptr, wxLB_SINGLE);
    } else if (kind == u"ComboBox") {
        // A combo box's template height holds its drop-down list; the box keeps its own.
        const wxSize boxSize(size.x, wxDefaultCoord);
        if (IsDropDownList(style))
            widget = new wxChoice(&frame_, wxID_ANY, at, boxSize);
        else
            widget = new wxComboBox(&frame_, wxID_ANY, text, at, boxSize);
    } else {
        auto* label = new wxStaticText(&frame_, wxID_ANY, text, at, size, wxST_NO_AUTORESIZE);
        // A static wraps its words within its rectangle, as Windows' left-aligned one does; GTK
        // wraps at the width it allocates, so the text itself stays as the code set it.
        if (GTK_IS_LABEL(label->m_widget))
            gtk_label_set_line_wrap(GTK_LABEL(label->m_widget), TRUE);
        widget = label;
    }
    // The map entry must come before FillItems, which looks the widget up there. The handlers are
    // bound last, so that filling in the items and the selection is not reported as a user's pick.
    widgets_[control] = widget;
    widget->Enable(IsWindowEnabled(control) != FALSE);
    FillItems(control);
    BindUserActions(control, widget);
}

// Runs a call into the model from a toolkit event. An exception must not unwind through GTK's C
// frames, so it is kept in failure_ and the modal loop is ended; Run then hands it to its caller.
// Later calls return at once, so the first failure is the one kept.
template <typename Call>
void DialogWindow::Guarded(Call&& call) noexcept {
    if (quiet_ || failure_) return;  // echoes, or the run has already failed
    try {
        std::forward<Call>(call)();
    } catch (...) {
        failure_ = std::current_exception();
        if (frame_.IsModal()) frame_.EndModal(wxID_CANCEL);
    }
}

void DialogWindow::BindUserActions(HWND control, wxWindow* widget) {
    // The handlers outlive this call, so they copy the handle. The inner lambda may capture by
    // reference, because Guarded runs it before returning.
    auto pick = [this, control](wxCommandEvent& e) {
        Guarded([&] { user::Pick(control, e.GetSelection()); });
    };
    if (auto* button = dynamic_cast<wxButton*>(widget)) {
        button->Bind(wxEVT_BUTTON,
                     [this, control](wxCommandEvent&) { Guarded([&] { user::Click(control); }); });
    } else if (auto* list = dynamic_cast<wxListBox*>(widget)) {
        list->Bind(wxEVT_LISTBOX, pick);
        list->Bind(wxEVT_LISTBOX_DCLICK, [this, control](wxCommandEvent& e) {
            Guarded([&] { user::DoubleClick(control, e.GetSelection()); });
        });
    } else if (auto* choice = dynamic_cast<wxChoice*>(widget)) {
        choice->Bind(wxEVT_CHOICE, pick);
    } else if (auto* combo = dynamic_cast<wxComboBox*>(widget)) {
        combo->Bind(wxEVT_COMBOBOX, pick);
    } else if (auto* edit = dynamic_cast<wxTextCtrl*>(widget)) {
        // The model gets the whole text after a change, not the single key.
        edit->Bind(wxEVT_TEXT, [this, control, edit](wxCommandEvent&) {
            Guarded([&] { user::TypeText(control, FromWx(edit->GetValue())); });
        });
    }
    widget->Bind(wxEVT_SET_FOCUS, [this, control](wxFocusEvent& e) {
        Guarded([&] { user::Focus(control); });
        // Without Skip the toolkit's own focus handling would not run.
        e.Skip();
    });
}

// Replaces a list's items with the model's. The lookup yields null for a handle without a widget,
// and the cast yields null for a widget that holds no items; both end here.
void DialogWindow::FillItems(HWND control) {
    auto* items = dynamic_cast<wxItemContainer*>(widgets_[control]);
    if (items == nullptr) return;
    wxArrayString texts;
    for (int i = 0; i < ItemCount(control); ++i)
        texts.Add(ToWx(ItemText(control, i)));
    items->Set(texts);
    // Set drops the widget's selection, so it is taken from the model again.
    SelectionChanged(control);
}

void DialogWindow::TextChanged(HWND window) {
    const QuietScope quiet(quiet_);
    if (window == dialog_) {
        frame_.SetTitle(ToWx(WindowText(window)));
    } else if (auto* edit = dynamic_cast<wxTextCtrl*>(widgets_[window])) {
        // The user's own typing comes back here: setting it again would move the caret.
        const wxString text = ToWx(WindowText(window));
        // ChangeValue, unlike SetValue, sends no wxEVT_TEXT.
        if (edit->GetValue() != text) edit->ChangeValue(text);
    } else if (widgets_[window] != nullptr &&
               dynamic_cast<wxChoice*>(widgets_[window]) == nullptr) {
        widgets_[window]->SetLabel(ToWx(WindowText(window)));
    }
}

void DialogWindow::ItemsChanged(HWND control) {
    const QuietScope quiet(quiet_);
    FillItems(control);
}

void DialogWindow::SelectionChanged(HWND control) {
    auto* items = dynamic_cast<wxItemContainer*>(widgets_[control]);
    if (items == nullptr) return;
    const QuietScope quiet(quiet_);
    const int selected = Selection(control);
    // No selection is -1 in the model. A list box is cleared with DeselectAll; the other item
    // widgets take wxNOT_FOUND.
    if (auto* list = dynamic_cast<wxListBox*>(widgets_[control]); list && selected < 0)
        list->DeselectAll();
    else
        items->SetSelection(selected < 0 ? wxNOT_FOUND : selected);
}

void DialogWindow::EnabledChanged(HWND window) {
    wxWindow* widget = window == dialog_ ? &frame_ : widgets_[window];
    if (widget != nullptr) widget->Enable(IsWindowEnabled(window) != FALSE);
}

// For the dialog itself only the client size is carried over; its place on the screen stays with
// the toolkit. The quiet scope keeps the resulting size event from being reported as the user's
// resize.
void DialogWindow::Moved(HWND window) {
    const QuietScope quiet(quiet_);
    if (window == dialog_) {
        RECT client{};
        GetClientRect(dialog_, &client);
        frame_.SetClientSize(client.right, client.bottom);
    } else {
        PlaceWidget(window);
    }
}

void DialogWindow::PlaceWidget(HWND control) {
    wxWindow* widget = widgets_[control];
    if (widget == nullptr) return;
    const RECT r = ClientRectOf(dialog_, control);
    const bool combo = dynamic_cast<wxChoice*>(widget) || dynamic_cast<wxComboBox*>(widget);
    // As in MakeWidget, a combo box's height in the model includes its drop-down list, so the
    // widget chooses its own height.
    widget->SetSize(r.left, r.top, r.right - r.left, combo ? wxDefaultCoord : r.bottom - r.top);
}

void DialogWindow::FocusChanged(HWND control) {
    wxWindow* widget = widgets_[control];
    if (widget == nullptr) return;
    const QuietScope quiet(quiet_);
    widget->SetFocus();
}

// Ends the modal loop, if it is running. Narrowing the result to int costs the dialog's caller
// nothing: Run ignores what ShowModal returns, and RunDialog reads the full result from the model.
void DialogWindow::Ended(HWND /*dialog*/) {
    INT_PTR result = 0;
    DialogEnded(dialog_, &result);
    if (frame_.IsModal()) frame_.EndModal(static_cast<int>(result));
}

// The frame sees a key here before the focused widget does. A key handled without Skip goes no
// further, so wxDialog's own handling of Escape and Enter does not act on it a second time.
void DialogWindow::OnKey(wxKeyEvent& event) {
    if (quiet_ || failure_) return event.Skip();
    switch (event.GetKeyCode()) {
        case WXK_ESCAPE:
            Guarded([&] { user::PressEscape(dialog_); });
            return;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            // A multi-line edit takes its line break itself; its text comes back as typing.
            if (auto* edit = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
                edit && edit->IsMultiLine())
                return event.Skip();
            Guarded([&] { user::PressEnter(dialog_); });
            return;
        case WXK_F1:
            Guarded([&] { user::PressF1(dialog_); });
            return;
        default:
            event.Skip();
    }
}

bool DialogWindow::WantsReturn(wxWindow* focused) const {
    for (const auto& [control, widget] : widgets_) {
        if (widget != focused) continue;
        const DWORD style = StyleOf(control);
        return (style & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN);
    }
    return false;
}

void DialogWindow::OnClose(wxCloseEvent& event) {
    // The model decides: the window closes when the dialog's code ends the dialog.
    if (event.CanVeto()) event.Veto();
    // Close sends WM_CLOSE, which by default becomes an IDCANCEL command. If the dialog's code
    // answers with EndDialog, the model calls Ended, and that ends the modal loop. A disabled
    // Cancel button leaves the window open.
    Guarded([&] { user::Close(dialog_); });
}

void DialogWindow::OnSize(wxSizeEvent& event) {
    event.Skip();
    Guarded([&] {
        const wxSize client = frame_.GetClientSize();
        RECT now{};
        GetClientRect(dialog_, &now);
        // A size event may also follow a size the model itself set, after the quiet scope has
        // closed. With the model at 300 x 200, an event at 300 x 200 is dropped, while one at 320
        // x 200 is reported.
        if (client.x != now.right || client.y != now.bottom)
            user::Resize(dialog_, client.x, client.y);
    });
}

std::exception_ptr DialogWindow::Run() {
    if (failure_) return failure_;  // a handler's call threw while the widgets were made
    // The watch and the timer must be set up first, because ShowModal returns only when the modal
    // loop ends, through Ended or a failure in Guarded.
    drawn_ = std::make_unique<DrawnWatch>(frame_.m_wxwindow);
    shownCheck_.Start(kShownCheckMs);
    frame_.ShowModal();
    shownCheck_.Stop();
    return failure_;
}

void DialogWindow::OnShownCheck(wxTimerEvent& /*event*/) {
    const bool drawn = drawn_ != nullptr && drawn_->drawn();
    // Only ticks that find the window undrawn are counted. The first 249 of them return here; the
    // 250th goes on, stops the timer and reports nothing.
    if (!drawn && ++shownChecks_ < kShownChecksMost) return;
    // Timer and watch are done with before the report, since the hook may play actions that end
    // this dialog or run another one's event loop.
    shownCheck_.Stop();
    drawn_.reset();
    if (drawn) Guarded([&] { ReportDialogShown(dialog_, *this); });
}

bool DialogWindow::AllocatedRect(HWND control, RECT* rect) const {
    const auto hit = widgets_.find(control);
    if (hit == widgets_.end() || rect == nullptr) return false;
    GtkWidget* widget = hit->second->m_widget;
    int x = 0;
    int y = 0;
    // Fails while the widgets are not realized or share no common ancestor; the caller's rectangle
    // is then left as it was.
    if (!gtk_widget_translate_coordinates(widget, frame_.m_wxwindow, 0, 0, &x, &y)) return false;
    *rect = {x, y, x + gtk_widget_get_allocated_width(widget),
             y + gtk_widget_get_allocated_height(widget)};
    return true;
}

bool DialogWindow::AllocatedClientSize(int* width, int* height) const {
    if (width == nullptr || height == nullptr) return false;
    *width = gtk_widget_get_allocated_width(frame_.m_wxwindow);
    *height = gtk_widget_get_allocated_height(frame_.m_wxwindow);
    return true;
}

bool DialogWindow::SaveScreenshot(const std::string& path) const {
    // Null until the window is realized, so there is nothing to save before that.
    GdkWindow* window = gtk_widget_get_window(frame_.m_widget);
    if (window == nullptr) return false;
    // The pixbuf is a new reference that must be released; unique_ptr does not call the deleter
    // for a null result.
    const std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> shot(
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                   gdk_window_get_height(window)),
        &g_object_unref);
    return shot != nullptr &&
           gdk_pixbuf_save(shot.get(), path.c_str(), "png", nullptr, nullptr) != FALSE;
}

}  // namespace qx::ui::gtk

namespace qx::ui::gtk {

// Uses find where the view's callbacks use operator[], which would add a null entry for an unknown
// handle and cannot be called on a const map.
wxWindow* DialogWindow::WidgetOf(HWND control) const {
    const auto hit = widgets_.find(control);
    return hit != widgets_.end() ? hit->second : nullptr;
}

std::u16string DialogWindow::ShownText(HWND control) const {
    wxWindow* widget = WidgetOf(control);
    if (widget == nullptr) return {};
    if (auto* edit = dynamic_cast<wxTextCtrl*>(widget)) return FromWx(edit->GetValue());
    if (auto* items = dynamic_cast<wxItemContainer*>(widget))
        return FromWx(items->GetStringSelection());
    // GetLabel keeps the '&' mnemonic marks, as the model's text has them; GetLabelText would
    // strip them.
    return FromWx(widget->GetLabel());
}

int DialogWindow::ShownSelection(HWND control) const {
    auto* items = dynamic_cast<wxItemContainer*>(WidgetOf(control));
    // The -1 stands for an unknown control and one without items, and equals wxNOT_FOUND, which
    // GetSelection gives when nothing is selected.
    return items != nullptr ? items->GetSelection() : -1;
}

bool DialogWindow::ToolkitClick(HWND button) {
    auto* widget = dynamic_cast<wxButton*>(WidgetOf(button));
    if (widget == nullptr || !GTK_IS_BUTTON(widget->m_widget)) return false;
    // Emits GTK's own "clicked" signal, so the click takes the user's path: wxEVT_BUTTON, Guarded,
    // user::Click. True means that the signal was sent, not that the model accepted the click.
    gtk_button_clicked(GTK_BUTTON(widget->m_widget));
    return true;
}

bool DialogWindow::ToolkitSelect(HWND listOrCombo, int index) {
    wxWindow* widget = WidgetOf(listOrCombo);
    if (auto* choice = dynamic_cast<wxChoice*>(widget);
        choice && GTK_IS_COMBO_BOX(choice->m_widget)) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(choice->m_widget), index);
        return true;
    }
    auto* list = dynamic_cast<wxListBox*>(widget);
    if (list == nullptr || !GTK_IS_BIN(list->m_widget)) return false;
    // A list box's outer widget is a scrolled window; the tree view that holds the rows is its
    // child.
    GtkWidget* tree = gtk_bin_get_child(GTK_BIN(list->m_widget));
    if (tree == nullptr || !GTK_IS_TREE_VIEW(tree)) return false;
    // The -1 ends the list of indices, so the path names a top-level row. The path stays ours and
    // is freed after the selection.
    const std::unique_ptr<GtkTreePath, decltype(&gtk_tree_path_free)> path(
        gtk_tree_path_new_from_indices(index, -1), &gtk_tree_path_free);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), path.get());
    return true;
}

bool DialogWindow::ToolkitType(HWND edit, std::u16string_view text) {
    auto* widget = dynamic_cast<wxTextCtrl*>(WidgetOf(edit));
    if (widget == nullptr) return false;
    const std::string utf8 = WideToUtf8(text);
    if (GTK_IS_ENTRY(widget->m_widget)) {
        gtk_entry_set_text(GTK_ENTRY(widget->m_widget), utf8.c_str());
        return true;
    }
    // A multi-line edit is a text view inside a scrolled window.
    GtkWidget* view =
        GTK_IS_BIN(widget->m_widget) ? gtk_bin_get_child(GTK_BIN(widget->m_widget)) : nullptr;
    if (view == nullptr || !GTK_IS_TEXT_VIEW(view)) return false;
    // The buffer wants the length in bytes, not characters: "宋体" is 2 characters but 6 bytes in
    // UTF-8. The entry above reads up to the terminator instead.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), utf8.c_str(),
                             static_cast<gint>(utf8.size()));
    return true;
}

}  // namespace qx::ui::gtk
