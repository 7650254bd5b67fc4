// The headless driver and the sessions through which a test plays a dialog.
#include "platform/ui/headless_driver.h"

#include "platform/ui/window_api.h"

namespace qx::ui {

// Plays the user's part in modal dialogs with no display. Run compares each dialog with the front
// of the queue that Expect fills and hands a session to the matching play; a dialog still open
// afterwards is closed, and the outcome is recorded. A session holds only the dialog's handle, so
// its queries ask the model afresh on each call, and its actions go through the user functions of
// the layer.
UINT DialogSession::TemplateId() const {
    return DialogTemplateId(dialog_);
}

HWND DialogSession::Control(int id) const {
    return GetDlgItem(dialog_, id);
}

std::u16string DialogSession::Caption() const {
    return WindowText(dialog_);
}

std::u16string DialogSession::Text(int id) const {
    return WindowText(Control(id));
}

bool DialogSession::Enabled(int id) const {
    return IsWindowEnabled(Control(id)) != FALSE;
}

bool DialogSession::Focused(int id) const {
    const HWND control = Control(id);
    // Without the null test, an id with no control would count as focused whenever GetFocus
    // returns null.
    return control != nullptr && GetFocus() == control;
}

std::vector<std::u16string> DialogSession::Items(int id) const {
    const HWND control = Control(id);
    std::vector<std::u16string> items;
    for (int i = 0; i < ItemCount(control); ++i)
        items.push_back(ItemText(control, i));
    return items;
}

int DialogSession::Selection(int id) const {
    return ui::Selection(Control(id));
}

RECT DialogSession::Rect(int id) const {
    RECT rect{};
    const HWND control = Control(id);
    if (GetWindowRect(control, &rect)) {
        // GetWindowRect answers in screen pixels, so both corners are converted to the dialog's
        // client area.
        POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
        ScreenToClient(dialog_, &corners[0]);
        ScreenToClient(dialog_, &corners[1]);
        rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
    return rect;
}

RECT DialogSession::ClientRect() const {
    RECT rect{};
    GetClientRect(dialog_, &rect);
    return rect;
}

bool DialogSession::Ended() const {
    return DialogEnded(dialog_, nullptr);
}

INT_PTR DialogSession::Result() const {
    INT_PTR result = 0;
    DialogEnded(dialog_, &result);
    return result;
}

bool DialogSession::Type(int id, std::u16string_view text) const {
    return user::TypeText(Control(id), text);
}

bool DialogSession::Pick(int id, int index) const {
    return user::Pick(Control(id), index);
}

bool DialogSession::Pick(int id, std::u16string_view item) const {
    const HWND control = Control(id);
    for (int i = 0; i < ItemCount(control); ++i)
        if (ItemText(control, i) == item) return user::Pick(control, i);
    return false;
}

bool DialogSession::DoubleClick(int id, int index) const {
    return user::DoubleClick(Control(id), index);
}

bool DialogSession::Click(int id) const {
    return user::Click(Control(id));
}

bool DialogSession::Close() const {
    return user::Close(dialog_);
}

bool DialogSession::PressEnter() const {
    return user::PressEnter(dialog_);
}

bool DialogSession::PressEscape() const {
    return user::PressEscape(dialog_);
}

bool DialogSession::PressF1() const {
    return user::PressF1(dialog_);
}

bool DialogSession::Resize(int clientWidth, int clientHeight) const {
    return user::Resize(dialog_, clientWidth, clientHeight);
}

// SetModalRunner returns the runner it replaced. Drivers may therefore nest, but must be destroyed
// in reverse order, or a destroyed one is put back.
HeadlessDriver::HeadlessDriver() : previous_(SetModalRunner(this)) {}

HeadlessDriver::~HeadlessDriver() {
    SetModalRunner(previous_);
}

void HeadlessDriver::Expect(UINT templateId, Play play) {
    plays_.emplace_back(templateId, std::move(play));
}

BaseUnits HeadlessDriver::MeasureFont(const DialogTemplate& dialog) {
    return NominalBaseUnits(dialog);
}

RECT HeadlessDriver::Frame(const DialogTemplate& dialog) {
    return NominalFrame(dialog);
}

void HeadlessDriver::Run(HWND dialog) {
    const UINT templateId = DialogTemplateId(dialog);
    DialogSession session(dialog);
    bool played = false;
    // Only the front counts: with plays queued for templates 5 and 7, a 7 that comes first runs
    // unplayed and both plays stay queued.
    if (!plays_.empty() && plays_.front().first == templateId) {
        // Taken off the queue before it is called, since a play may open a nested dialog, which
        // re-enters Run and must find the next play in front.
        Play play = std::move(plays_.front().second);
        plays_.pop_front();
        played = true;
        play(session);
    }
    // WM_CLOSE lets the dialog's own code choose its result; EndDialog forces IDCANCEL on one that
    // stays open.
    if (!session.Ended()) SendMessageW(dialog, WM_CLOSE, 0, 0);
    if (!session.Ended()) EndDialog(dialog, IDCANCEL);
    runs_.push_back({templateId, played, session.Result()});
}

}  // namespace qx::ui
