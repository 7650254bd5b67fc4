// The dialog layer headless: windows made from a template, the messages of controls, what the
// dialog's code hears from the program and from the user, modal runs and their ends.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/ui/window_api.h"
#include "platform/win32/errors.h"
#include "tests/support/vtable_slot.h"
#include "tests/ui/layer_fixture.h"

namespace {

using qx::ui::DialogSession;
using qxtest::Heard;
using qxtest::LayerTest;
using namespace qxtest;

// Each test here queues a play with driver.Expect and then calls dialog.Run, which builds the
// windows, sends WM_INITDIALOG to the dialog's code, hands the play a DialogSession, and returns
// once the dialog has ended. Checks on a live window therefore belong inside the play, and checks
// on the outcome after Run. This test follows template units into pixels: across, units times 6 /
// 4, down, units times 12 / 8, so 200 x 100 units become a client area of 300 x 150.
TEST_F(LayerTest, TemplateBecomesWindowsInTheFontsDialogUnits) {
    driver.Expect(kLayerDialog, [](DialogSession& s) {
        // SimSun 9 point: 6 x 12 base units. The dialog sits at (10, 20) units, 200 x 100.
        const qx::ui::BaseUnits base = qx::ui::DialogBaseUnits(s.Window());
        EXPECT_EQ(base.width, 6);
        EXPECT_EQ(base.height, 12);
        EXPECT_EQ(s.ClientRect(), (RECT{0, 0, 300, 150}));
        RECT window{};
        GetWindowRect(s.Window(), &window);
        // The template's size is that of the client area, and the frame is added around it: 8
        // pixels left, right and below, 31 above with the caption. The corner (10, 20) units gives
        // 15 and 30.
        EXPECT_EQ(window, (RECT{15, 30, 15 + 8 + 300 + 8, 30 + 31 + 150 + 8}));  // thick frame
        EXPECT_EQ(s.Rect(kSingleEdit), (RECT{8, 8, 128, 26}));  // 5, 5, 80, 12 rounded
        RECT edit{};
        GetWindowRect(s.Control(kSingleEdit), &edit);
        // On the screen the control's client position is shifted by the window's corner and the
        // frame, so left is 15 + 8 + 8 and top is 30 + 31 + 8.
        EXPECT_EQ(edit, (RECT{15 + 8 + 8, 30 + 31 + 8, 15 + 8 + 128, 30 + 31 + 26}));
        RECT units{5, 5, 85, 17};
        MapDialogRect(s.Window(), &units);
        // MapDialogRect must round the same way as the layout did: 5 becomes 7.5 and then 8, 85
        // becomes 127.5 and then 128, 17 becomes 25.5 and then 26. Code that places controls by it
        // would otherwise be a pixel off.
        EXPECT_EQ(units, (RECT{8, 8, 128, 26}));

        EXPECT_EQ(s.Caption(), u"Layer test");
        EXPECT_EQ(s.Text(kSingleEdit), u"first");
        EXPECT_EQ(s.Text(IDOK), u"OK");
        EXPECT_EQ(s.Text(kLabel), u"Label");
        EXPECT_FALSE(s.Enabled(kDisabledButton));
        EXPECT_EQ(GetDlgCtrlID(s.Control(kCombo)), kCombo);
        char16_t name[16];
        GetClassNameW(s.Control(kNotifyList), name, 16);
        EXPECT_EQ(std::u16string(name), u"ListBox");
        // Template order is the tab order, and the first enabled tab stop has the focus.
        EXPECT_EQ(GetWindow(s.Window(), GW_CHILD), s.Control(kSingleEdit));
        EXPECT_EQ(GetWindow(s.Control(kSingleEdit), GW_HWNDNEXT), s.Control(IDOK));
        EXPECT_TRUE(s.Focused(kSingleEdit));
        EXPECT_EQ(GetActiveWindow(), s.Window());
    });
    dialog.Run();
    ASSERT_EQ(driver.Runs().size(), 1u);
    // The play runs inside Run, so a play that was never reached would let its checks pass unseen;
    // the played flag rules that out.
    EXPECT_TRUE(driver.Runs()[0].played);

    // No font: the system font's 8 x 16.
    driver.Expect(kPlainDialog, [](DialogSession& s) {
        // 40 x 16 units at 8 x 16 base units: 40 * 8 / 4 = 80 and 16 * 16 / 8 = 32.
        EXPECT_EQ(s.ClientRect(), (RECT{0, 0, 80, 32}));
        EXPECT_EQ(s.Rect(IDOK), (RECT{0, 0, 80, 32}));
    });
    dialog.Run(kPlainDialog);
}

TEST_F(LayerTest, ListBoxKeepsItemsDataAndSelectionAsWindowsDoes) {
    driver.Expect(kLayerDialog, [](DialogSession& s) {
        const HWND list = s.Control(kNotifyList);
        auto send = [&](UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(list, m, w, l); };
        auto text = [](const char16_t* t) { return reinterpret_cast<LPARAM>(t); };
        EXPECT_EQ(send(LB_ADDSTRING, 0, text(u"b")), 0);
        EXPECT_EQ(send(LB_ADDSTRING, 0, text(u"a")), 1);  // not sorted: at the end
        EXPECT_EQ(send(LB_INSERTSTRING, 0, text(u"c")), 0);
        // An index past the end is refused and adds nothing, which the item list on the next line
        // confirms.
        EXPECT_EQ(send(LB_INSERTSTRING, 9, text(u"x")), LB_ERR);
        EXPECT_EQ(s.Items(kNotifyList), (std::vector<std::u16string>{u"c", u"b", u"a"}));
        EXPECT_EQ(send(LB_SETITEMDATA, 2, 77), LB_OKAY);
        EXPECT_EQ(send(LB_GETITEMDATA, 2), 77);
        EXPECT_EQ(send(LB_GETITEMDATA, 3), LB_ERR);
        EXPECT_EQ(send(LB_GETCURSEL), LB_ERR);
        EXPECT_EQ(send(LB_SETCURSEL, 2), 2);
        EXPECT_EQ(send(LB_GETTEXTLEN, 2), 1);
        char16_t item[4];
        EXPECT_EQ(send(LB_GETTEXT, 0, reinterpret_cast<LPARAM>(item)), 1);
        EXPECT_EQ(std::u16string(item), u"c");
        // Inserting above the selection moves it; deleting above it too; deleting it clears it.
        send(LB_INSERTSTRING, 0, text(u"d"));
        EXPECT_EQ(send(LB_GETCURSEL), 3);
        // LB_DELETESTRING returns how many items remain, not the index. Four items were left after
        // the insert, so 3 remain, and the selected "a" slides from index 3 back to 2.
        EXPECT_EQ(send(LB_DELETESTRING, 0), 3);
        EXPECT_EQ(send(LB_GETCURSEL), 2);
        // The search starts after the given index, so -1 covers the list from its first item. The
        // comparison ignores case: "A" finds "a" at 2.
        EXPECT_EQ(send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text(u"A")), 2);
        EXPECT_EQ(send(LB_FINDSTRINGEXACT, 2, text(u"c")), 0);  // searches on from the top
        EXPECT_EQ(send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text(u"z")), LB_ERR);
        EXPECT_EQ(send(LB_DELETESTRING, 2), 2);
        EXPECT_EQ(send(LB_GETCURSEL), LB_ERR);
        // Out of range, or -1: LB_ERR, and no selection is left.
        send(LB_SETCURSEL, 1);
        EXPECT_EQ(send(LB_SETCURSEL, 5), LB_ERR);
        EXPECT_EQ(send(LB_GETCURSEL), LB_ERR);
        send(LB_SETCURSEL, 1);
        EXPECT_EQ(send(LB_SETCURSEL, static_cast<WPARAM>(-1)), LB_ERR);
        EXPECT_EQ(send(LB_GETCURSEL), LB_ERR);
        EXPECT_EQ(send(LB_RESETCONTENT), LB_OKAY);
        EXPECT_EQ(send(LB_GETCOUNT), 0);
    });
    dialog.Run();
    // The program's own list work told the dialog nothing; only the closing came.
    EXPECT_EQ(dialog.Commands(), (std::vector<Heard>{{WM_COMMAND, IDCANCEL, BN_CLICKED}}));
}

// Sorting comes from the style bits in the template: LBS_SORT in 0x50A10002 and CBS_SORT in
// 0x50210103. Items that differ only in case count as equal and keep the order they were added in,
// so "Alpha" stays before "alpha".
TEST_F(LayerTest, SortedBoxesKeepCaseInsensitiveOrderAndAComboShowsItsSelection) {
    driver.Expect(kLayerDialog, [](DialogSession& s) {
        for (const char16_t* t :
             {u"beta", u"Alpha", u"alpha", u"Gamma", u"5 - MySQL", u"0 - OLE DB"})
            SendMessageW(s.Control(kSortedList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        EXPECT_EQ(s.Items(kSortedList),
                  (std::vector<std::u16string>{u"0 - OLE DB", u"5 - MySQL", u"Alpha", u"alpha",
                                               u"beta", u"Gamma"}));
        const HWND combo = s.Control(kCombo);
        for (const char16_t* t : {u"1 - Oracle", u"0 - OLE DB"})
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        // "1 - Oracle" was added first but sorts behind "0 - OLE DB", so it sits at index 1. Code
        // that remembers an index from before a later insert would pick the wrong item.
        EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
        EXPECT_EQ(s.Text(kCombo), u"1 - Oracle");
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
        // A drop-down list's text is its selected item's.
        EXPECT_EQ(SendMessageW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")), CB_ERR);
        EXPECT_FALSE(SetWindowTextW(combo, u"x"));
        EXPECT_EQ(s.Text(kCombo), u"1 - Oracle");
        // An index past the end is an error that also clears the selection, and with no selected
        // item the combo's text is empty.
        EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 7, 0), CB_ERR);
        EXPECT_EQ(s.Text(kCombo), u"");
    });
    dialog.Run();
}

TEST_F(LayerTest, TextsCopyAtMostTheBufferAndReadWholeThroughWindowText) {
    driver.Expect(kLayerDialog, [](DialogSession& s) {
        const HWND edit = s.Control(kMultiEdit);
        const std::u16string longText(5000, u'字');
        SetWindowTextW(edit, (longText + u"𠮷").c_str());
        // Lengths count UTF-16 units, not characters: 5000 units plus a surrogate pair of two make
        // 5002.
        EXPECT_EQ(GetWindowTextLengthW(edit), 5002);
        EXPECT_EQ(qx::ui::WindowText(edit), longText + u"𠮷");
        char16_t small[4];
        // The buffer size includes the terminator, so a size of 4 gives three characters and a
        // size of 1 gives an empty string with a result of 0.
        EXPECT_EQ(GetWindowTextW(edit, small, 4), 3);
        EXPECT_EQ(std::u16string(small), u"字字字");
        EXPECT_EQ(GetDlgItemTextW(s.Window(), kMultiEdit, small, 1), 0u);
        EXPECT_EQ(small[0], 0);
        // The A forms convert through the ANSI code page and never split a double-byte one.
        QxSetAnsiCodePage(936);
        SetDlgItemTextA(s.Window(), kSingleEdit, "\xD7\xD6\xB7\xFB");  // 字符
        EXPECT_EQ(s.Text(kSingleEdit), u"字符");
        char ansi[4];
        // Each of the two characters takes two bytes in code page 936. A buffer of 4 leaves 3
        // bytes beside the terminator, so the second character does not fit whole and is dropped,
        // giving 2 instead of half a character.
        EXPECT_EQ(GetWindowTextA(s.Control(kSingleEdit), ansi, 4), 2);
        EXPECT_EQ(std::string(ansi), "\xD7\xD6");
        SetWindowTextW(s.Control(kSingleEdit), u"한");  // not in the code page
        char replaced[8];
        GetWindowTextA(s.Control(kSingleEdit), replaced, 8);
        EXPECT_EQ(std::string(replaced), "?");
        EXPECT_EQ(s.Text(kSingleEdit), u"한");  // the control itself keeps it
        // The code page is not a setting of this window, so it goes back to 0 once the checks that
        // rely on 936 are done.
        QxSetAnsiCodePage(0);
    });
    dialog.Run();
}

TEST_F(LayerTest, ProgramChangesNotifyOnlyWhereWindowsDoes) {
    driver.Expect(kLayerDialog, [&](DialogSession& s) {
        // Drops what the dialog heard while it started, so that the list below holds only what the
        // following calls caused. The check must also stay inside the play, since closing the
        // dialog afterwards adds an IDCANCEL command.
        dialog.heard.clear();
        SetDlgItemTextW(s.Window(), kSingleEdit, u"typed by code");
        SetDlgItemTextW(s.Window(), kMultiEdit, u"multi-line: no EN_CHANGE");
        SendMessageW(s.Control(kNotifyList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
        SendMessageW(s.Control(kNotifyList), LB_SETCURSEL, 0, 0);
        EnableWindow(s.Control(IDOK), FALSE);
        EXPECT_EQ(dialog.Commands(), (std::vector<Heard>{{WM_COMMAND, kSingleEdit, EN_CHANGE}}));
        // Disabled windows take no user action.
        EXPECT_FALSE(s.Click(IDOK));
        EXPECT_FALSE(s.Click(kDisabledButton));
        EXPECT_EQ(EnableWindow(s.Control(IDOK), TRUE), TRUE);  // it was disabled
        // EnableWindow reports the earlier state and not success: TRUE means the window was
        // disabled before the call, so the second call in a row gives FALSE.
        EXPECT_EQ(EnableWindow(s.Control(IDOK), TRUE), FALSE);
    });
    dialog.Run();
}

// The counterpart to changes made by the program: the same controls do send notifications when a
// user works them. Typing into the multi-line edit sends EN_CHANGE, although setting its text from
// code does not.
TEST_F(LayerTest, UserActionsNotifyAsWindowsTellsThem) {
    driver.Expect(kLayerDialog, [&](DialogSession& s) {
        for (const char16_t* t : {u"one", u"two"}) {
            SendMessageW(s.Control(kNotifyList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
            SendMessageW(s.Control(kSortedList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
            SendMessageW(s.Control(kCombo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        }
        dialog.heard.clear();
        EXPECT_TRUE(s.Type(kMultiEdit, u"typed"));
        EXPECT_TRUE(s.Pick(kNotifyList, 1));
        EXPECT_TRUE(s.Pick(kSortedList, u"two"));  // no LBS_NOTIFY: selected, nobody told
        // A double click on another item first selects it, so the dialog hears LBN_SELCHANGE and
        // then LBN_DBLCLK. This is why LBN_SELCHANGE appears twice in the expected list and the
        // selection ends at 0.
        EXPECT_TRUE(s.DoubleClick(kNotifyList, 0));
        EXPECT_TRUE(s.Pick(kCombo, 0));
        EXPECT_FALSE(s.Pick(kNotifyList, 2));  // past the items
        EXPECT_FALSE(s.Click(kGroup));
        EXPECT_FALSE(s.Click(kLabel));
        EXPECT_FALSE(s.Type(kLabel, u"x"));
        EXPECT_EQ(dialog.Commands(), (std::vector<Heard>{{WM_COMMAND, kMultiEdit, EN_CHANGE},
                                                         {WM_COMMAND, kNotifyList, LBN_SELCHANGE},
                                                         {WM_COMMAND, kNotifyList, LBN_SELCHANGE},
                                                         {WM_COMMAND, kNotifyList, LBN_DBLCLK},
                                                         {WM_COMMAND, kCombo, CBN_SELCHANGE}}));
        EXPECT_EQ(s.Text(kMultiEdit), u"typed");
        EXPECT_EQ(s.Selection(kSortedList), 1);
        EXPECT_EQ(s.Selection(kNotifyList), 0);
        EXPECT_EQ(s.Text(kCombo), u"one");
        EXPECT_TRUE(s.Focused(kCombo));  // the last control the user worked
    });
    dialog.Run();
}

// Each way of ending the dialog gets its own play and its own run of the same dialog object, which
// also shows that the object can be run again after it ended. The result is the id that the
// dialog's code passes to EndDialog when it hears BN_CLICKED from IDOK or IDCANCEL.
TEST_F(LayerTest, KeysAndTheCloseBoxEndTheDialogAsWindowsDoes) {
    struct Case {
        const char* what;
        std::function<bool(DialogSession&)> act;
        INT_PTR result;
    };
    const Case cases[] = {
        {"close box", [](DialogSession& s) { return s.Close(); }, IDCANCEL},
        {"escape", [](DialogSession& s) { return s.PressEscape(); }, IDCANCEL},
        {"enter in an edit: the default button", [](DialogSession& s) { return s.PressEnter(); },
         IDOK},
        {"enter on a focused button clicks it",
         [](DialogSession& s) {
             // Focus outranks the default button: IDOK is the template's default, yet Enter goes
             // to the focused Cancel button and the run gives IDCANCEL.
             qx::ui::user::Focus(s.Control(IDCANCEL));
             return s.PressEnter();
         },
         IDCANCEL},
        {"click", [](DialogSession& s) { return s.Click(IDOK); }, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver.Expect(kLayerDialog, [&](DialogSession& s) {
            EXPECT_TRUE(c.act(s));
            EXPECT_TRUE(s.Ended());
            EXPECT_FALSE(s.Click(IDOK));  // an ended dialog takes nothing more
        });
        EXPECT_EQ(dialog.Run(), c.result);
    }
    // Enter in a multi-line edit that wants it is the edit's.
    driver.Expect(kLayerDialog, [](DialogSession& s) {
        // The edit's style 0x508110C4 contains ES_WANTRETURN, so Enter inserts a line break as
        // "\r\n" and never reaches the default button.
        qx::ui::user::Focus(s.Control(kMultiEdit));
        EXPECT_TRUE(s.PressEnter());
        EXPECT_FALSE(s.Ended());
        EXPECT_EQ(s.Text(kMultiEdit), u"\r\n");
    });
    dialog.Run();
}

TEST_F(LayerTest, NoRunWaitsForEverWhateverThePlayOrTheProcedureDoes) {
    // A play that ends nothing: the dialog is closed for it.
    driver.Expect(kLayerDialog, [](DialogSession&) {});
    EXPECT_EQ(dialog.Run(), IDCANCEL);
    // With its Cancel button disabled the close box does nothing; the run still ends.
    dialog.react = [&](UINT message, WPARAM, LPARAM) {
        // The hook returns false after disabling the button, so the dialog's own handling of
        // WM_INITDIALOG still follows.
        if (message == WM_INITDIALOG) EnableWindow(dialog.GetDlgItem(IDCANCEL), FALSE);
        return false;
    };
    driver.Expect(kLayerDialog, [](DialogSession& s) {
        // Close returns TRUE here although nothing ended, so its result alone does not tell
        // whether the dialog is over; Ended does. PressEscape returns false in the same state.
        EXPECT_TRUE(s.Close());
        EXPECT_FALSE(s.Ended());
        EXPECT_FALSE(s.PressEscape());
    });
    EXPECT_EQ(dialog.Run(), IDCANCEL);
    // Dialogs nobody expects are closed as they start.
    dialog.react = nullptr;
    EXPECT_EQ(dialog.Run(kPlainDialog), IDCANCEL);
    ASSERT_EQ(driver.Runs().size(), 3u);
    // The third run had no play waiting for its template, so it is recorded as not played, while
    // nothing is left in the queue because both plays for the first template were used.
    EXPECT_FALSE(driver.Runs()[2].played);
    EXPECT_EQ(driver.Unplayed(), 0u);
}

// Ending the dialog while it is still being initialised skips the play altogether. Run returns the
// 42 given to EndDialog, and the play stays in the queue, so Unplayed reports 1.
TEST_F(LayerTest, EndDialogInInitDialogEndsTheRunBeforeAnyoneSeesIt) {
    dialog.react = [&](UINT message, WPARAM, LPARAM) {
        if (message == WM_INITDIALOG) dialog.EndDialog(42);
        return message == WM_INITDIALOG;
    };
    driver.Expect(kLayerDialog, [](DialogSession&) { ADD_FAILURE() << "played"; });
    EXPECT_EQ(dialog.Run(), 42);
    EXPECT_EQ(driver.Unplayed(), 1u);
}

TEST_F(LayerTest, NestedDialogsPlayInOrderAndTheInnerOneIsActive) {
    RecordingDialog inner;
    HWND outerWindow = nullptr;
    dialog.react = [&](UINT message, WPARAM wParam, LPARAM) {
        // No control of the template has the id 116 (16 + 100), so only the message sent by the
        // outer play can open the inner dialog.
        if (message != WM_COMMAND || LOWORD(wParam) != kDisabledButton + 100) return false;
        EXPECT_EQ(inner.DoModal(LayerModule(), kPlainDialog), IDOK);
        return true;
    };
    driver.Expect(kLayerDialog, [&](DialogSession& s) {
        outerWindow = s.Window();
        // SendMessageW returns only after the inner dialog has run to its end. The second play
        // thus runs while the first is still waiting on this line, and the outer window must be
        // active again afterwards.
        SendMessageW(s.Window(), WM_COMMAND, MAKEWPARAM(kDisabledButton + 100, BN_CLICKED), 0);
        EXPECT_EQ(GetActiveWindow(), s.Window());
        s.Click(IDOK);
    });
    driver.Expect(kPlainDialog, [&](DialogSession& s) {
        EXPECT_EQ(GetActiveWindow(), s.Window());
        RECT window{};
        GetWindowRect(s.Window(), &window);
        POINT outerClient{0, 0};
        ClientToScreen(outerWindow, &outerClient);
        EXPECT_EQ(window.left, outerClient.x);  // placed from its owner's client area
        EXPECT_EQ(window.top, outerClient.y);
        s.PressEnter();  // no default button: IDOK
    });
    EXPECT_EQ(dialog.Run(), IDOK);
    ASSERT_EQ(driver.Runs().size(), 2u);
    // Runs are recorded when they end and not when they start, so the inner dialog comes first
    // although the outer one was opened before it.
    EXPECT_EQ(driver.Runs()[0].templateId, kPlainDialog);  // the inner one ended first
    EXPECT_EQ(driver.Runs()[1].result, IDOK);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(LayerTest, ResizingSendsTheNewClientSizeOnlyToResizableDialogs) {
    dialog.react = [&](UINT message, WPARAM wParam, LPARAM lParam) {
        // The new client size arrives packed in lParam, width in the low word and height in the
        // high one. For 400 x 250 the hook moves OK to (400 - 80, 250 - 30) = (320, 220), and its
        // size of 75 x 21 gives the right and bottom edges 395 and 241.
        if (message != WM_SIZE) return false;
        EXPECT_EQ(wParam, SIZE_RESTORED);
        // The code lays out its own controls.
        MoveWindow(dialog.GetDlgItem(IDOK), LOWORD(lParam) - 80, HIWORD(lParam) - 30, 75, 21, TRUE);
        return true;
    };
    driver.Expect(kLayerDialog, [&](DialogSession& s) {
        // The label is the control the hook leaves alone. Its rectangle must come out unchanged,
        // because the layer itself does not move controls when the dialog is resized.
        const RECT label = s.Rect(kLabel);
        EXPECT_TRUE(s.Resize(400, 250));
        EXPECT_EQ(s.ClientRect(), (RECT{0, 0, 400, 250}));
        EXPECT_EQ(s.Rect(IDOK), (RECT{320, 220, 395, 241}));
        EXPECT_EQ(s.Rect(kLabel), label);
        EXPECT_EQ(dialog.heard.back(), (Heard{WM_SIZE, 0, 0}));
    });
    dialog.Run();
    // The plain dialog's style 0x80C80080 has no WS_THICKFRAME, so the user cannot resize it and
    // Resize returns false.
    driver.Expect(kPlainDialog, [](DialogSession& s) { EXPECT_FALSE(s.Resize(400, 250)); });
    dialog.Run(kPlainDialog);
}

TEST_F(LayerTest, F1AsksForHelpOnTheFocusedControl) {
    HELPINFO seen{};
    dialog.react = [&](UINT message, WPARAM, LPARAM lParam) {
        // The structure is copied because lParam points to data that is meant for the time of the
        // message only, while the checks run after the dialog has gone.
        if (message == WM_HELP) seen = *reinterpret_cast<const HELPINFO*>(lParam);
        return message == WM_HELP;
    };
    HWND list = nullptr;
    driver.Expect(kLayerDialog, [&](DialogSession& s) {
        list = s.Control(kNotifyList);
        qx::ui::user::Focus(list);
        EXPECT_TRUE(s.PressF1());
    });
    dialog.Run();
    EXPECT_EQ(seen.cbSize, sizeof(HELPINFO));
    EXPECT_EQ(seen.iContextType, HELPINFO_WINDOW);
    EXPECT_EQ(seen.iCtrlId, kNotifyList);
    EXPECT_EQ(seen.hItemHandle, list);
}

TEST_F(LayerTest, AfterTheRunTheWindowsAreGoneAndTheFinalMessageCame) {
    HWND window = nullptr;
    driver.Expect(kLayerDialog, [&](DialogSession& s) {
        window = s.Window();
        EXPECT_EQ(dialog.m_hWnd, window);
        s.Click(IDOK);
    });
    dialog.Run();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetDlgItem(window, IDOK), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(dialog.finalWindow, window);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    // The checks below index from the end of the list, so a short list has to stop the test here.
    // The order matters to code that cleans up: WM_INITDIALOG first, WM_DESTROY and then
    // WM_NCDESTROY last.
    ASSERT_GE(dialog.heard.size(), 3u);
    EXPECT_EQ(dialog.heard.front().message, WM_INITDIALOG);
    EXPECT_EQ(dialog.heard[dialog.heard.size() - 2].message, WM_DESTROY);
    EXPECT_EQ(dialog.heard.back().message, WM_NCDESTROY);
}

TEST_F(LayerTest, AMissingTemplateRunsNothing) {
    EXPECT_EQ(dialog.Run(4242), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_TRUE(dialog.heard.empty());
    EXPECT_TRUE(driver.Runs().empty());
    // Asking for a template by a string name fails with -1 as well; the templates of this module
    // are registered under numbers.
    EXPECT_EQ(DialogBoxParamW(LayerModule(), u"BYNAME", nullptr, nullptr, 0), -1);
}

TEST_F(LayerTest, AProcedureThatThrowsFailsTheRunAndLeavesNoWindow) {
    HWND window = nullptr;
    dialog.react = [&](UINT message, WPARAM, LPARAM) -> bool {
        if (message == WM_INITDIALOG) {
            // The handle is kept before the throw, which lets the checks after the run show that a
            // window did exist and was destroyed.
            window = dialog.m_hWnd;
            throw std::runtime_error("broken");
        }
        return false;
    };
    testing::internal::CaptureStderr();
    // The exception does not leave Run. It turns into -1, an error code, and a line on stderr made
    // of the template's id and the exception's text.
    EXPECT_EQ(dialog.Run(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "dialog 900: broken\n");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_NE(window, nullptr);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

// This test does without the fixture because the fixture's headless driver would take over the
// run. The dialog is still closed through its own code, as an IDCANCEL click, so its cancel
// handling runs as it would for a user.
TEST(DialogWithoutRunner, IsClosedAtOnceWhenThereIsNoDisplay) {
    ScopedEnv noDisplay{"DISPLAY", nullptr};
    ScopedEnv noWayland{"WAYLAND_DISPLAY", nullptr};
    RecordingDialog dialog;
    testing::internal::CaptureStderr();
    EXPECT_EQ(dialog.Run(), IDCANCEL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Layer test: no display to show this dialog on; closed\n");
    EXPECT_EQ(dialog.Commands(), (std::vector<Heard>{{WM_COMMAND, IDCANCEL, BN_CLICKED}}));
}

// A virtual function's slot follows from the order of declaration, so adding or moving one ahead
// of these shifts the numbers and breaks callers built against the earlier layout.
TEST(DialogImpl, VirtualOperationsKeepTheirSlots) {
    EXPECT_EQ(qxtest::VtableSlot(&qx::ui::DialogImpl::ProcessWindowMessage), 0u);
    EXPECT_EQ(qxtest::VtableSlot(&qx::ui::DialogImpl::GetDialogProc), 1u);
    EXPECT_EQ(qxtest::VtableSlot(&qx::ui::DialogImpl::OnFinalMessage), 2u);
}

TEST(MulDiv, RoundsHalfAwayFromZeroAndFailsAsWindowsDoes) {
    struct Case {
        int number, numerator, denominator, result;
    };
    // 5 * 6 / 4 = 7.5 gives 8 and -7.5 gives -8. A zero denominator or a result beyond 32 bits
    // gives -1, while the last case passes although its product needs 64 bits, because only the
    // result has to fit.
    for (const Case& c :
         {Case{5, 6, 4, 8}, Case{3, 6, 4, 5}, Case{161, 12, 8, 242}, Case{-5, 6, 4, -8},
          Case{5, -6, 4, -8}, Case{7, 1, 0, -1}, Case{0x7FFFFFFF, 2, 1, -1},
          Case{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}})
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

}  // namespace
