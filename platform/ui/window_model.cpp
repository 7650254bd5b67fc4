// The table of the layer's windows and the dispatch of messages to them.
#include "platform/ui/window_model.h"

#include <map>
#include <mutex>

#include "platform/ui/window_api.h"
#include "platform/win32/errors.h"
#include "platform/win32/immortal.h"

namespace qx::ui::model {
namespace {

// One table serves all threads. The lock guards the map and the counter, not the contents of the
// windows, which rely on use by their own thread.
struct Table {
    std::mutex lock;
    std::map<HWND, std::unique_ptr<Window>> windows;
    uintptr_t next = 0x10000;  // handles are never addresses and never come back
};

Table& TheTable() {
    static Immortal<Table> table;
    return table.get();
}

}  // namespace

// The lock is released on return, so the pointer holds good only until Remove takes the window.
// Look a handle up again after sending a message that might lead to that.
Window* Find(HWND handle) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto hit = table.windows.find(handle);
    if (hit == table.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return hit->second.get();
}

// A non-null result has Kind::Dialog, which is why callers go straight on to window->dialog.
Window* FindDialog(HWND handle) {
    Window* window = Find(handle);
    return window != nullptr && window->kind == Kind::Dialog ? window : nullptr;
}

Window* DialogOf(Window& window) {
    return window.kind == Kind::Dialog ? &window : FindDialog(window.parent);
}

HWND Add(std::unique_ptr<Window> window) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    // The counter only rises, in steps of four: the first handle is 0x10004, the next 0x10008.
    table.next += 4;
    window->handle = reinterpret_cast<HWND>(table.next);
    // Copied out before the move below, which leaves `window` empty.
    const HWND handle = window->handle;
    table.windows.emplace(handle, std::move(window));
    return handle;
}

void Remove(HWND dialog) {
    Table& table = TheTable();
    // Declared before the guard and so destroyed after it: windows are freed once the lock is
    // released, and their destructors may use the table without a deadlock.
    std::vector<std::unique_ptr<Window>> gone;  // destroyed outside the lock
    std::lock_guard<std::mutex> guard(table.lock);
    const auto hit = table.windows.find(dialog);
    if (hit == table.windows.end()) return;
    // Controls go first, while the dialog's list of them can still be read. Erasing them leaves
    // `hit` valid, since a map erase affects only iterators to the erased element.
    if (hit->second->dialog) {
        for (HWND control : hit->second->dialog->controls) {
            const auto child = table.windows.find(control);
            if (child == table.windows.end()) continue;
            gone.push_back(std::move(child->second));
            table.windows.erase(child);
        }
    }
    gone.push_back(std::move(hit->second));
    table.windows.erase(hit);
}

// `change` selects which DialogView method to call with the window's handle. A dialog without a
// view is simply not told.
void Tell(Window& window, void (DialogView::*change)(HWND)) {
    Window* dialog = DialogOf(window);
    if (dialog == nullptr || dialog->dialog->view == nullptr) return;
    (dialog->dialog->view->*change)(window.handle);
}

// The procedure has run by the time this returns and may have ended the dialog, so callers should
// check before they send more.
void Notify(Window& control, WORD code) {
    if (control.parent == nullptr) return;
    SendMessageW(control.parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(control.id), code),
                 reinterpret_cast<LPARAM>(control.handle));
}

// Each thread has its own list; the last entry is the innermost modal run.
std::vector<HWND>& RunningDialogs() {
    thread_local std::vector<HWND> running;
    return running;
}

}  // namespace qx::ui::model

// Calls the handler directly, without a queue, and returns its answer. An unknown handle gives 0,
// with the error set by Find.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    qx::ui::model::Window* target = qx::ui::model::Find(window);
    if (target == nullptr) return 0;
    return target->kind == qx::ui::model::Kind::Dialog
               ? qx::ui::model::DialogMessage(*target, message, wParam, lParam)
               : qx::ui::model::ControlMessage(*target, message, wParam, lParam);
}

// A missing control also gives 0, the same value as LB_OKAY or a first index; GetDlgItem tells the
// cases apart.
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? SendMessageW(control, message, wParam, lParam) : 0;
}
