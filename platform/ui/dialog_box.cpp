// Modal dialogs: a dialog and its controls made from a template, WM_INITDIALOG, the runner's
// modal run, the default dialog handling of the messages a procedure leaves, and the end.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "platform/codepage/codepage.h"
#include "platform/ui/modal_runners.h"
#include "platform/ui/window_api.h"
#include "platform/ui/window_model.h"
#include "platform/win32/errors.h"

namespace qx::ui::model {
namespace {

Kind KindOf(const ControlTemplate& control) {
    if (control.className == u"Button")
        return (control.style & BS_TYPEMASK) == BS_GROUPBOX ? Kind::GroupBox : Kind::PushButton;
    if (control.className == u"Edit") return Kind::Edit;
    if (control.className == u"ListBox") return Kind::ListBox;
    if (control.className == u"ComboBox") return Kind::ComboBox;
    return Kind::Static;
}

RECT ToPixels(BaseUnits base, int16_t x, int16_t y, int16_t cx, int16_t cy) {
    const LONG left = MulDiv(x, base.width, 4);
    const LONG top = MulDiv(y, base.height, 8);
    return {left, top, left + MulDiv(cx, base.width, 4), top + MulDiv(cy, base.height, 8)};
}

// The dialog and its controls, in the table; their handles live until Remove.
HWND Build(const DialogTemplate& source, HWND parent, DLGPROC proc, ModalRunner& runner) {
    auto dialog = std::make_unique<Window>();
    dialog->kind = Kind::Dialog;
    dialog->className = u"#32770";
    dialog->style = source.style;
    dialog->text = source.caption;
    dialog->parent = parent;
    dialog->dialog = std::make_unique<DialogState>();
    DialogState& state = *dialog->dialog;
    state.source = source;
    state.proc = proc;
    state.base = runner.MeasureFont(source);
    state.frame = runner.Frame(source);
    // The template's position counts from the owner's client area, when the owner is ours.
    POINT origin{0, 0};
    if (FindDialog(parent) != nullptr) ClientToScreen(parent, &origin);
    const RECT client = ToPixels(state.base, source.x, source.y, source.cx, source.cy);
    dialog->rect = {origin.x + client.left, origin.y + client.top,
                    origin.x + client.right + state.frame.left + state.frame.right,
                    origin.y + client.bottom + state.frame.top + state.frame.bottom};
    const HWND handle = Add(std::move(dialog));
    Window* made = Find(handle);
    for (const ControlTemplate& control : source.controls) {
        auto child = std::make_unique<Window>();
        child->kind = KindOf(control);
        child->className = control.className;
        child->id = control.id;
        child->style = control.style;
        child->text = control.text;
        child->rect = ToPixels(state.base, control.x, control.y, control.cx, control.cy);
        child->parent = handle;
        made->dialog->controls.push_back(Add(std::move(child)));
    }
    return handle;
}

// The control that WM_INITDIALOG offers the focus: the first enabled one with WS_TABSTOP.
HWND FirstTabStop(const Window& dialog) {
    for (HWND control : dialog.dialog->controls) {
        const Window* child = Find(control);
        if (child != nullptr && (child->style & WS_TABSTOP) && child->enabled()) return control;
    }
    return nullptr;
}

bool Ended(HWND dialog) {
    return DialogEnded(dialog, nullptr);
}

// Takes the dialog out of the running ones and out of the table, however the run ends.
class RunScope {
  public:
    explicit RunScope(HWND dialog) : dialog_(dialog) { RunningDialogs().push_back(dialog); }
    ~RunScope() {
        auto& running = RunningDialogs();
        if (!running.empty() && running.back() == dialog_) running.pop_back();
        Remove(dialog_);
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

  private:
    HWND dialog_;
};

INT_PTR RunDialog(const DialogTemplate& source, HWND parent, DLGPROC proc, LPARAM initParam) {
    ModalRunner& runner = ChosenRunner();
    const HWND dialog = Build(source, parent, proc, runner);
    RunScope scope(dialog);
    const HWND first = FirstTabStop(*FindDialog(dialog));
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam) != 0 &&
        first != nullptr && !Ended(dialog))
        SetFocus(first);
    if (!Ended(dialog)) runner.Run(dialog);
    if (!Ended(dialog)) SendMessageW(dialog, WM_CLOSE, 0, 0);
    if (!Ended(dialog)) EndDialog(dialog, IDCANCEL);
    INT_PTR result = 0;
    DialogEnded(dialog, &result);
    SetDialogView(dialog, nullptr);
    SendMessageW(dialog, WM_DESTROY, 0, 0);
    SendMessageW(dialog, WM_NCDESTROY, 0, 0);
    return result;
}

}  // namespace

LRESULT DialogMessage(Window& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState& state = *dialog.dialog;
    if (state.proc != nullptr) {
        const INT_PTR handled = state.proc(dialog.handle, message, wParam, lParam);
        // WM_INITDIALOG answers with its return value; other handled messages with the result
        // the procedure left in DWLP_MSGRESULT.
        if (message == WM_INITDIALOG) return handled;
        if (handled != 0) return state.msgResult;
    }
    switch (message) {
        case WM_CLOSE: {
            // The close box is Cancel: nothing when the dialog's Cancel button is disabled.
            const HWND cancel = GetDlgItem(dialog.handle, IDCANCEL);
            if (cancel != nullptr && !IsWindowEnabled(cancel)) return 0;
            SendMessageW(dialog.handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case WM_SETTEXT: {
            const auto* text = reinterpret_cast<LPCWSTR>(lParam);
            dialog.text = text != nullptr ? text : u"";
            Tell(dialog, &DialogView::TextChanged);
            return TRUE;
        }
        case WM_GETTEXT: {
            auto* out = reinterpret_cast<LPWSTR>(lParam);
            if (out == nullptr || wParam == 0) return 0;
            const size_t n = std::min<size_t>(dialog.text.size(), wParam - 1);
            std::copy_n(dialog.text.data(), n, out);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(dialog.text.size());
        default:
            return 0;
    }
}

}  // namespace qx::ui::model

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC dialogProc,
                        LPARAM initParam) {
    if (templateName == nullptr || !IS_INTRESOURCE(templateName)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);  // templates are named by number only
        return -1;
    }
    const auto id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(templateName));
    const std::optional<qx::DialogTemplate> source = qx::FindDialogTemplate(instance, id);
    if (!source) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    // An exception must not cross this C boundary: the run fails instead, its windows gone.
    try {
        return qx::ui::model::RunDialog(*source, parent, dialogProc, initParam);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dialog %u: %s\n", id, e.what());
        SetLastError(ERROR_INVALID_DATA);
    } catch (...) {
        std::fprintf(stderr, "dialog %u: unknown exception\n", id);
        SetLastError(ERROR_INVALID_DATA);
    }
    return -1;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    qx::ui::model::Window* found = qx::ui::model::FindDialog(dialog);
    if (found == nullptr) return FALSE;
    qx::ui::model::DialogState& state = *found->dialog;
    const bool first = !state.ended;
    state.ended = true;
    state.result = result;  // as on Windows, a second call's result wins
    if (first && state.view != nullptr) state.view->Ended(dialog);
    return TRUE;
}
