// The dialog framework's class: a C++ object behind a modal dialog. A class derived from it
// handles the dialog's messages in ProcessWindowMessage and runs with DoModal; m_hWnd is the
// dialog window while it runs. Its virtual operations, in slot order: ProcessWindowMessage,
// GetDialogProc, OnFinalMessage.
#pragma once

#include "platform/ui/window_api.h"

namespace qx::ui {

class DialogImpl {
  public:
    HWND m_hWnd = nullptr;

    // True when the message was handled, with its result in `result`.
    virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      LRESULT& result, DWORD mapId) = 0;
    // The procedure the dialog runs with.
    virtual DLGPROC GetDialogProc() { return &StartDialogProc; }
    // After the dialog's last message (WM_NCDESTROY); m_hWnd is already null.
    virtual void OnFinalMessage(HWND /*window*/) {}

    // Runs template `templateId` of `resources` modally over `parent`: EndDialog's result, or
    // -1 when the template is missing.
    INT_PTR DoModal(HINSTANCE resources, UINT templateId, HWND parent = GetActiveWindow(),
                    LPARAM initParam = 0) {
        Creating() = this;
        const INT_PTR result =
            DialogBoxParamW(resources, MAKEINTRESOURCEW(static_cast<WORD>(templateId)), parent,
                            GetDialogProc(), initParam);
        Creating() = nullptr;
        return result;
    }
    BOOL EndDialog(INT_PTR result) { return ::EndDialog(m_hWnd, result); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

  protected:
    DialogImpl() = default;
    ~DialogImpl() = default;
    DialogImpl(const DialogImpl&) = delete;
    DialogImpl& operator=(const DialogImpl&) = delete;

    // The first message binds the window to the object being run; later ones find it in
    // DWLP_USER.
    static INT_PTR StartDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<DialogImpl*>(GetWindowLongPtrW(window, DWLP_USER));
        if (self == nullptr) {
            self = Creating();
            if (self == nullptr) return FALSE;
            Creating() = nullptr;
            self->m_hWnd = window;
            SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        }
        LRESULT result = 0;
        const BOOL handled = self->ProcessWindowMessage(window, message, wParam, lParam, result, 0);
        if (message == WM_NCDESTROY) {
            self->m_hWnd = nullptr;
            self->OnFinalMessage(window);
            return handled;
        }
        if (!handled) return FALSE;
        if (message == WM_INITDIALOG) return static_cast<INT_PTR>(result);
        SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
        return TRUE;
    }

  private:
    // The object whose DoModal is making its dialog on this thread.
    static DialogImpl*& Creating() {
        thread_local DialogImpl* creating = nullptr;
        return creating;
    }
};

}  // namespace qx::ui
