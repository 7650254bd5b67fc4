// The headless driver: runs dialogs' modal loops with no display, and lets a test play the
// user through each one (type into an edit, pick a list or combo item, press a button, close)
// and read every control's state. While it lives it is the runner of every dialog.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog_runner.h"
#include "platform/ui/window_messages.h"

namespace qx::ui {

// One running dialog as a user sees it; controls by id (the first one for a repeated id).
class QX_EXPORT DialogSession {
  public:
    explicit DialogSession(HWND dialog) : dialog_(dialog) {}

    HWND Window() const { return dialog_; }
    UINT TemplateId() const;
    HWND Control(int id) const;
    std::u16string Caption() const;
    std::u16string Text(int id) const;
    bool Enabled(int id) const;
    bool Focused(int id) const;
    std::vector<std::u16string> Items(int id) const;
    int Selection(int id) const;
    // In the dialog's client pixels.
    RECT Rect(int id) const;
    RECT ClientRect() const;
    bool Ended() const;
    INT_PTR Result() const;

    bool Type(int id, std::u16string_view text) const;
    bool Pick(int id, int index) const;
    // The first item with this text; false when there is none.
    bool Pick(int id, std::u16string_view item) const;
    bool DoubleClick(int id, int index) const;
    bool Click(int id) const;
    bool Close() const;
    bool PressEnter() const;
    bool PressEscape() const;
    bool PressF1() const;
    bool Resize(int clientWidth, int clientHeight) const;

  private:
    HWND dialog_;
};

class QX_EXPORT HeadlessDriver final : public ModalRunner {
  public:
    using Play = std::function<void(DialogSession&)>;
    struct RunRecord {
        UINT templateId;
        bool played;  // a play of Expect ran it; else it was closed as it started
        INT_PTR result;
    };

    // Installs itself as the runner of every dialog; the destructor puts back the one it
    // replaced.
    HeadlessDriver();
    ~HeadlessDriver();
    HeadlessDriver(const HeadlessDriver&) = delete;
    HeadlessDriver& operator=(const HeadlessDriver&) = delete;

    // The next dialog made from this template is played by `play`, in the order given; a
    // dialog whose template is not the next expected one is closed as it starts. A play that
    // returns with its dialog still open has it closed (WM_CLOSE), then cancelled.
    void Expect(UINT templateId, Play play);
    // Every dialog this driver ran, in the order they ended.
    const std::vector<RunRecord>& Runs() const { return runs_; }
    // Plays not yet used.
    size_t Unplayed() const { return plays_.size(); }

    BaseUnits MeasureFont(const DialogTemplate& dialog) override;
    RECT Frame(const DialogTemplate& dialog) override;
    void Run(HWND dialog) override;

  private:
    ModalRunner* previous_;
    std::deque<std::pair<UINT, Play>> plays_;
    std::vector<RunRecord> runs_;
};

}  // namespace qx::ui
