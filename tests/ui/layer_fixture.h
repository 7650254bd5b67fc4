// A dialog of the layer's own tests: a template with one control of each kind, registered for
// this test program's module, a procedure that records what it hears, and the headless
// driver.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dynlib/dynlib.h"
#include "platform/resources/dialog_template.h"
#include "platform/ui/dialog_impl.h"
#include "platform/ui/headless_driver.h"
#include "tests/support/test_env.h"

// Rectangles compare and print field by field (found by argument lookup: RECT is global).
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const RECT& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace qxtest {

inline constexpr UINT kLayerDialog = 900;
inline constexpr UINT kPlainDialog = 901;  // a fixed frame, no font
inline constexpr int kSingleEdit = 10, kMultiEdit = 11, kNotifyList = 12, kSortedList = 13,
                     kCombo = 14, kGroup = 15, kDisabledButton = 16, kLabel = 17;

inline const char kLayerTemplates[] =
    "QXRC 1\n"
    "DIALOG\t900\t10\t20\t200\t100\t0x80CD0040\tSimSun\t9\tLayer test\n"
    "CONTROL\t10\tEdit\t0x50810080\t5\t5\t80\t12\tfirst\n"
    "CONTROL\t1\tButton\t0x50010001\t90\t80\t50\t14\tOK\n"
    "CONTROL\t2\tButton\t0x50010000\t145\t80\t50\t14\tCancel\n"
    "CONTROL\t11\tEdit\t0x508110C4\t5\t20\t80\t30\t\n"
    "CONTROL\t12\tListBox\t0x50A10101\t90\t5\t50\t40\t\n"
    "CONTROL\t13\tListBox\t0x50A10002\t145\t5\t50\t40\t\n"
    "CONTROL\t14\tComboBox\t0x50210103\t5\t55\t80\t60\t\n"
    "CONTROL\t15\tButton\t0x50000007\t90\t50\t100\t25\tGroup\n"
    "CONTROL\t16\tButton\t0x58010000\t5\t80\t50\t14\tOff\n"
    "CONTROL\t17\tStatic\t0x50020000\t95\t60\t60\t8\tLabel\n"
    "END\n"
    "DIALOG\t901\t0\t0\t40\t16\t0x80C80080\t\t0\tPlain\n"
    "CONTROL\t1\tButton\t0x50010000\t0\t0\t40\t16\tOK\n"
    "END\n";

// A resource module carrying the templates above, loaded once for the process.
inline HMODULE LayerModule() {
    static HMODULE module = [] {
        TempDir dir;  // the loaded module keeps its templates when the file is gone
        WriteFile(dir / "layer.dll", kLayerTemplates);
        return LoadLibraryA((dir / "layer.dll").c_str());
    }();
    return module;
}

struct Heard {
    UINT message;
    int id;     // WM_COMMAND: the control's id
    WORD code;  // WM_COMMAND: the notification
    friend bool operator==(const Heard&, const Heard&) = default;
};

// Ends with the id on BN_CLICKED from IDOK or IDCANCEL; `react` may take a message first.
class RecordingDialog final : public qx::ui::DialogImpl {
  public:
    BOOL ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD) override {
        heard.push_back(message == WM_COMMAND ? Heard{message, LOWORD(wParam), HIWORD(wParam)}
                                              : Heard{message, 0, 0});
        if (react && react(message, wParam, lParam)) return TRUE;
        if (message == WM_INITDIALOG) {
            result = TRUE;
            return TRUE;
        }
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED &&
            (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            EndDialog(LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    }
    void OnFinalMessage(HWND window) override { finalWindow = window; }

    // The WM_COMMAND notifications heard, in order.
    std::vector<Heard> Commands() const {
        std::vector<Heard> commands;
        for (const Heard& h : heard)
            if (h.message == WM_COMMAND) commands.push_back(h);
        return commands;
    }
    INT_PTR Run(UINT templateId = kLayerDialog) {
        return DoModal(LayerModule(), templateId, nullptr);
    }

    std::vector<Heard> heard;
    std::function<bool(UINT, WPARAM, LPARAM)> react;
    HWND finalWindow = nullptr;
};

class LayerTest : public ::testing::Test {
  protected:
    ScopedEnv noDisplay{"DISPLAY", nullptr};
    ScopedEnv noWayland{"WAYLAND_DISPLAY", nullptr};
    qx::ui::HeadlessDriver driver;
    RecordingDialog dialog;
};

}  // namespace qxtest
