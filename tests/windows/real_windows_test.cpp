// The choose-connection dialog on real windows (run under Xvfb): each control gets from GTK the
// rectangle its template gives it through the font's base units, the widgets show what the
// dialog's code put in them, and the toolkit's own clicks reach the dialog's code. A screenshot
// is kept for people to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/module/module.h"
#include "dialogs/db_connect_dlg.h"
#include "dialogs/open_file_dlg.h"
#include "dialogs/select_conn_dlg.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com_runtime.h"
#include "platform/msgbox/open_file_name.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/window_api.h"
#include "tests/support/attached_component.h"
#include "tests/support/qxdb_fixture.h"
#include "tests/ui/layer_fixture.h"

namespace {

// Where screenshots go: the build's artifact folder under CTest, else the temporary folder.
std::string ScreenshotFolder(const char* folder) {
    // Null and empty both count as not set, for the argument and for TMPDIR alike. Callers add the
    // slash and the file name themselves.
    if (folder != nullptr && *folder != 0) return folder;
    const char* temporary = std::getenv("TMPDIR");
    return temporary != nullptr && *temporary != 0 ? temporary : "/tmp";
}

// One control's rectangle from three sources, each in pixels relative to the dialog's client area
// so that they can be compared directly. A hook fills it while the dialog is up, and the test
// checks it after the run.
struct Placed {
    int id;
    RECT fromTemplate;  // the template's rectangle through the base units
    RECT model;         // what the dialog's code sees
    RECT allocated;     // what GTK gave the widget
};

// The hook fills this while the dialog is on the screen, and the test checks it after DoModal has
// returned, when the widgets can no longer be asked. Some starting values are chosen to differ
// from real results: shown stays false if the hook never ran, and the selection starts at -2
// because -1 is the usual value for no selection.
struct Probe {
    std::string screenshot;
    bool shown = false;
    bool saved = false;
    qx::ui::BaseUnits base;
    std::vector<Placed> placed;
    RECT modelClient{};
    int clientWidth = 0;
    int clientHeight = 0;
    std::u16string shownListItem, shownDescription;
    int shownSelectionAfterPick = -2;
    std::u16string modelDescriptionAfterPick, shownDescriptionAfterPick;
};

// GetWindowRect answers in screen coordinates, so both corners are moved into the dialog's client
// coordinates, the ones the template uses.
RECT ClientRectOf(HWND dialog, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// Runs as the shown-dialog hook, with the Probe as its context. The order matters: the geometry,
// the first texts and the screenshot are taken before the pick changes the dialog, and the click
// on OK comes last because it ends the run that DoModal is waiting for.
void Record(void* context, HWND dialog, qx::ui::ShownDialog& shown) {
    auto& probe = *static_cast<Probe*>(context);
    probe.shown = true;
    probe.base = qx::ui::DialogBaseUnits(dialog);
    const qx::DialogTemplate source = *qx::ui::DialogTemplateOf(dialog);
    const qx::ui::BaseUnits b = probe.base;
    size_t i = 0;
    // Child windows are paired with template entries by position alone, which relies on the
    // windows being in template order. If there were more children than entries, at() would throw
    // instead of reading past the end.
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT), ++i) {
        const qx::ControlTemplate& t = source.controls.at(i);
        // Horizontal template units are quarters of the base width and vertical ones eighths of
        // the base height. MulDiv rounds to the nearest pixel, and position and size are converted
        // separately and then added: with a base width of 7, x 10 and cx 10 give 18 + 18 = 36,
        // while converting 20 at once would give 35.
        const LONG x = MulDiv(t.x, b.width, 4), y = MulDiv(t.y, b.height, 8);
        Placed p{t.id,
                 {x, y, x + MulDiv(t.cx, b.width, 4), y + MulDiv(t.cy, b.height, 8)},
                 ClientRectOf(dialog, control),
                 {}};
        // EXPECT, not ASSERT, is used in the hook: an early return would skip the click on OK that
        // closes the dialog.
        EXPECT_TRUE(shown.AllocatedRect(control, &p.allocated)) << t.id;
        probe.placed.push_back(p);
    }
    GetClientRect(dialog, &probe.modelClient);
    shown.AllocatedClientSize(&probe.clientWidth, &probe.clientHeight);
    probe.saved = shown.SaveScreenshot(probe.screenshot);

    const HWND list = GetDlgItem(dialog, IDC_CONN_LIST);
    const HWND description = GetDlgItem(dialog, IDC_CONN_DESCRIPTION);
    probe.shownListItem = shown.ShownText(list);
    probe.shownDescription = shown.ShownText(description);
    // The user's pick and click, as GTK delivers them.
    EXPECT_TRUE(shown.ToolkitSelect(list, 1));
    probe.shownSelectionAfterPick = shown.ShownSelection(list);
    // The pick has to arrive on both sides: the model's text shows that the dialog's code reacted,
    // and the widget's text shows that its answer was drawn.
    probe.modelDescriptionAfterPick = qx::ui::WindowText(description);
    probe.shownDescriptionAfterPick = shown.ShownText(description);
    EXPECT_TRUE(shown.ToolkitClick(GetDlgItem(dialog, IDOK)));
}

TEST(RealWindows, ChooseConnectionDialogKeepsItsTemplateGeometryAndPlaysThroughGtk) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    qxtest::AttachedComponent component;
    Probe probe;
    const char* folder = std::getenv("QX_SCREENSHOT_DIR");
    probe.screenshot = ScreenshotFolder(folder) + "/select_conn_107.png";
    qx::ui::SetShownDialogHook(Record, &probe);

    SelectConnDlg dlg;
    // Each record ends with a closing brace and has eight fields parted by bars: name,
    // description, type, connection string, server and three more. The first record fills only the
    // connection string after its type; the second leaves that empty and fills the other four.
    dlg.m_connList = qx::Bstr(
        u"销售库|华东区的销售数据，每日更新|4|C:\\data\\sales.db3||||}"
        u"Reports|Monthly reports on the central server|5||db1:3306|reports|rep|pw}");
    // The type and the path match the first record, and the dialog is expected to open on it: that
    // record's description is the one shown before the pick. The character set is in neither
    // record, so OK must leave it as it was.
    dlg.m_type = 4;
    dlg.m_connectionString = qx::Bstr(u"C:\\data\\sales.db3");
    dlg.m_charset = qx::Bstr(u"utf8mb4");
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The hook is cleared before the next ASSERT can leave the test, because it holds the address
    // of the local probe.
    qx::ui::SetShownDialogHook(nullptr, nullptr);
    ASSERT_TRUE(probe.shown) << "the dialog was never drawn";

    // The module's font gives sane base units, and the dialog's code sees the template's pixels.
    EXPECT_GE(probe.base.width, 4);
    EXPECT_LE(probe.base.width, 16);
    EXPECT_GE(probe.base.height, 10);
    EXPECT_LE(probe.base.height, 32);
    // The template's client area is 208 by 161 units; with base units of 8 by 16 that would be 416
    // by 322 pixels. The model must match exactly, while GTK's own figures below may be one pixel
    // off.
    EXPECT_EQ(probe.modelClient.right, MulDiv(208, probe.base.width, 4));
    EXPECT_EQ(probe.modelClient.bottom, MulDiv(161, probe.base.height, 8));
    EXPECT_NEAR(probe.clientWidth, probe.modelClient.right, 1);
    EXPECT_NEAR(probe.clientHeight, probe.modelClient.bottom, 1);
    // Without this count, an empty list would let the loop below pass with nothing checked.
    ASSERT_EQ(probe.placed.size(), 6u);
    for (const Placed& p : probe.placed) {
        SCOPED_TRACE("control " + std::to_string(p.id));
        EXPECT_EQ(p.model, p.fromTemplate);
        EXPECT_NEAR(p.allocated.left, p.fromTemplate.left, 1);
        EXPECT_NEAR(p.allocated.top, p.fromTemplate.top, 1);
        EXPECT_NEAR(p.allocated.right, p.fromTemplate.right, 1);
        EXPECT_NEAR(p.allocated.bottom, p.fromTemplate.bottom, 1);
    }
    EXPECT_TRUE(probe.saved) << probe.screenshot;
    const std::string png = qxtest::ReadFile(probe.screenshot);
    // Only the eight-byte PNG signature is compared, as the pixels depend on the fonts and theme
    // in use.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // The widgets showed what the code put in; GTK's pick and click reached the code.
    EXPECT_EQ(probe.shownListItem, u"销售库");
    EXPECT_EQ(probe.shownDescription, u"华东区的销售数据，每日更新");
    EXPECT_EQ(probe.shownSelectionAfterPick, 1);
    EXPECT_EQ(probe.modelDescriptionAfterPick, u"Monthly reports on the central server");
    EXPECT_EQ(probe.shownDescriptionAfterPick, u"Monthly reports on the central server");
    // The picked record, not the one the dialog opened on, is what OK stores.
    EXPECT_EQ(dlg.m_type, 5);
    EXPECT_EQ(std::u16string(dlg.m_server.view()), u"db1:3306");
    EXPECT_EQ(std::u16string(dlg.m_charset.view()), u"utf8mb4");
    // The module took the place of the default open-file sink.
    EXPECT_FALSE(QxReplaceDefaultOpenFileSink(
        [](void*, const OPENFILENAMEW*, std::u16string*) { return FALSE; }, nullptr));
}

// The connection dialog as GTK draws it: the controls that the size handler leaves alone at
// their template rectangles, the buttons and the query edit where it put them, the Chinese
// labels shown, and the user's pick, typing and OK through GTK's signals.
struct ConnectProbe {
    std::string screenshot;
    bool shown = false;
    bool saved = false;
    std::vector<Placed> placed;
    RECT modelClient{};
    int clientWidth = 0, clientHeight = 0;
    std::vector<std::u16string> shownLabels;
    std::u16string shownType, shownServer, shownSql;
};

// Works like Record, but also reads the labels and edits. Those reads come before the pick and the
// typing, so they show what the object supplied and not what the hook itself entered.
void PlayConnectDialog(void* context, HWND dialog, qx::ui::ShownDialog& shown) {
    auto& probe = *static_cast<ConnectProbe*>(context);
    probe.shown = true;
    const qx::DialogTemplate source = *qx::ui::DialogTemplateOf(dialog);
    const qx::ui::BaseUnits b = qx::ui::DialogBaseUnits(dialog);
    size_t i = 0;
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT), ++i) {
        const qx::ControlTemplate& t = source.controls.at(i);
        const LONG x = MulDiv(t.x, b.width, 4), y = MulDiv(t.y, b.height, 8);
        Placed p{t.id,
                 {x, y, x + MulDiv(t.cx, b.width, 4), y + MulDiv(t.cy, b.height, 8)},
                 ClientRectOf(dialog, control),
                 {}};
        EXPECT_TRUE(shown.AllocatedRect(control, &p.allocated)) << t.id;
        probe.placed.push_back(p);
        if (t.className == u"Static") probe.shownLabels.push_back(shown.ShownText(control));
    }
    GetClientRect(dialog, &probe.modelClient);
    shown.AllocatedClientSize(&probe.clientWidth, &probe.clientHeight);
    probe.shownType = shown.ShownText(GetDlgItem(dialog, IDC_DB_TYPE));
    probe.shownServer = shown.ShownText(GetDlgItem(dialog, IDC_DB_SERVER));
    probe.shownSql = shown.ShownText(GetDlgItem(dialog, IDC_DB_SQL));
    probe.saved = shown.SaveScreenshot(probe.screenshot);
    // This is a position in the list, counted from 0; the test expects the stored type to be 2 as
    // well.
    EXPECT_TRUE(shown.ToolkitSelect(GetDlgItem(dialog, IDC_DB_TYPE), 2));
    EXPECT_TRUE(shown.ToolkitType(GetDlgItem(dialog, IDC_DB_DATABASE), u"报表库"));
    EXPECT_TRUE(shown.ToolkitClick(GetDlgItem(dialog, IDOK)));
}

TEST(RealWindows, ConnectionDialogShowsItsTemplateAndStoresWhatGtkDelivered) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    qxtest::AttachedComponent component;
    CoInitialize(nullptr);
    ConnectProbe probe;
    probe.screenshot = ScreenshotFolder(std::getenv("QX_SCREENSHOT_DIR")) + "/connect_101.png";
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
    db->put_Type(static_cast<QXDBTypeEnum>(5));
    qxtest::Put(db.get(), &IQXDb::put_Server, u"db1:3306");
    qxtest::Put(db.get(), &IQXDb::put_Database, u"sales");
    qxtest::Put(db.get(), &IQXDb::put_User, u"report");
    qxtest::Put(db.get(), &IQXDb::put_Password, u"secret");
    qxtest::Put(db.get(), &IQXDb::put_Sql, u"select * from 订单");
    qx::ComPtr<IQXDbInternal> internal;
    ASSERT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
              S_OK);
    qx::ui::SetShownDialogHook(PlayConnectDialog, &probe);
    // Neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the check below proves that the call
    // wrote its answer.
    VARIANT_BOOL ok = 7;
    EXPECT_EQ(internal->ShowConnectDialog(nullptr, &ok), S_OK);
    qx::ui::SetShownDialogHook(nullptr, nullptr);
    ASSERT_TRUE(probe.shown) << "the dialog was never drawn";
    EXPECT_EQ(ok, VARIANT_TRUE);

    EXPECT_NEAR(probe.clientWidth, probe.modelClient.right, 1);
    EXPECT_NEAR(probe.clientHeight, probe.modelClient.bottom, 1);
    ASSERT_EQ(probe.placed.size(), 23u);
    const RECT client = probe.modelClient;
    // The expected places of the buttons and the query edit depend on these two measures, so they
    // are collected in a first pass; the second pass then does not depend on the order of the
    // controls.
    LONG buildBottom = 0, buttonHeight = 0;
    for (const Placed& p : probe.placed) {
        if (p.id == IDC_DB_BUILD_SQL) buildBottom = p.fromTemplate.bottom;
        if (p.id == IDOK) buttonHeight = p.fromTemplate.bottom - p.fromTemplate.top;
    }
    for (const Placed& p : probe.placed) {
        SCOPED_TRACE("control " + std::to_string(p.id));
        RECT expected = p.fromTemplate;
        // The buttons keep their template left and right edges and their height but sit 5 pixels
        // above the client's bottom. With a client bottom of 400 and a height of 28 they span 367
        // to 395.
        if (p.id == IDOK || p.id == IDC_DB_CANCEL || p.id == IDC_DB_HELP) {
            expected.bottom = client.bottom - 5;
            expected.top = expected.bottom - buttonHeight;
        } else if (p.id == IDC_DB_SQL) {
            // The query edit has side margins of 18 pixels and starts 25 below the build button.
            // With the same client bottom of 400 its own bottom is 400 - 28 - 15 = 357, which
            // leaves 10 pixels above the buttons.
            expected = {18, buildBottom + 25, client.right - 18, client.bottom - buttonHeight - 15};
        }
        EXPECT_EQ(p.model, expected);
        EXPECT_NEAR(p.allocated.left, expected.left, 1);
        EXPECT_NEAR(p.allocated.top, expected.top, 1);
        EXPECT_NEAR(p.allocated.right, expected.right, 1);
        if (p.id != IDC_DB_TYPE) {  // a combo box's template height holds its drop-down list
            EXPECT_NEAR(p.allocated.bottom, expected.bottom, 1);
        }
    }
    EXPECT_EQ(probe.shownLabels,
              (std::vector<std::u16string>{u"查询语句:", u"用户名称(&U):", u"密码(&P):",
                                           u"连接字符串(&C):", u"服务器(&S):", u"数据库(&D):",
                                           u"连接类型(&T):", u"字符集(&S):"}));
    EXPECT_EQ(probe.shownType, u"5 - MySQL");
    EXPECT_EQ(probe.shownServer, u"db1:3306");
    EXPECT_EQ(probe.shownSql, u"select * from 订单");
    EXPECT_TRUE(probe.saved) << probe.screenshot;
    EXPECT_EQ(qxtest::ReadFile(probe.screenshot).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // GTK's pick and typing reached the object through OK.
    QXDBTypeEnum type{};
    db->get_Type(&type);
    EXPECT_EQ(static_cast<int>(type), 2);
    qx::Bstr database;
    db->get_Database(database.Out());
    EXPECT_EQ(database.view(), u"报表库");
    qx::Bstr sql;
    db->get_Sql(sql.Out());
    EXPECT_EQ(sql.view(), u"select * from 订单");
    // Both pointers are released before COM is shut down; left to their destructors, they would be
    // released after CoUninitialize.
    db.Reset();
    internal.Reset();
    CoUninitialize();
}

// Shared by two hooks, one for the dialog and one for the file dialog opened from it. A result of
// 0 is neither IDOK nor IDCANCEL, and fileName starts as "unset" so that the empty name expected
// after a cancel can be told from one never read.
struct FileProbe {
    std::string screenshot;
    bool shown = false;
    bool saved = false;
    std::u16string folder, filterName;
    INT_PTR result = 0;
    std::u16string fileName = u"unset";
    std::u16string folderGiven;
    std::u16string typeName;  // typed and opened; empty: Cancel
    bool typed = false;
};

// This runs inside the DoModal call made by OpenFileFromTheDialog. Either branch has to close the
// file dialog, or that call would not return.
void RecordFileDialog(void* context, qx::ui::ShownFileDialog& shown) {
    auto& probe = *static_cast<FileProbe*>(context);
    probe.shown = true;
    probe.folder = shown.Folder();
    probe.filterName = shown.FilterName();
    probe.saved = shown.SaveScreenshot(probe.screenshot);
    if (probe.typeName.empty())
        shown.Cancel();
    else
        probe.typed = shown.TypeNameAndOpen(probe.typeName);
}

// From within a dialog on the screen, as the connection dialog picks a database file.
void OpenFileFromTheDialog(void* context, HWND dialog, qx::ui::ShownDialog&) {
    auto& probe = *static_cast<FileProbe*>(context);
    // The nulls are pushed one at a time because appending a literal with a null inside would stop
    // at it. The terminator that c_str() supplies gives the second null that closes the list.
    std::u16string filter = u"sqlite数据库文件 (*.db3)";
    filter.push_back(0);
    filter.append(u"*.db3");
    filter.push_back(0);
    OpenFileDlg file(filter.c_str(), probe.folderGiven.c_str(), nullptr, OFN_PATHMUSTEXIST);
    probe.result = file.DoModal(dialog);
    probe.fileName = file.FileName();
    // The outer dialog is cancelled here whatever the file dialog answered. That is why DoModal on
    // the outer dialog gives IDCANCEL in both rounds while probe.result differs.
    qx::ui::user::Click(GetDlgItem(dialog, IDCANCEL));
}

TEST(RealWindows, OpenFileGoesToTheToolkitsFileDialog) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    qxtest::AttachedComponent component;
    FileProbe probe;
    const char* folder = std::getenv("QX_SCREENSHOT_DIR");
    probe.screenshot = ScreenshotFolder(folder) + "/open_file.png";
    const std::string folderUtf8 = component.dir / qx::WideToUtf8(u"数据");
    // The folder has to be there because the file dialog is opened with OFN_PATHMUSTEXIST; the
    // file typed later does not.
    qxtest::MakeDirs(folderUtf8);
    probe.folderGiven = qx::Utf8ToWide(folderUtf8);
    qx::ui::SetShownDialogHook(OpenFileFromTheDialog, &probe);
    qx::ui::SetShownFileDialogHook(RecordFileDialog, &probe);
    SelectConnDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    qx::ui::SetShownDialogHook(nullptr, nullptr);
    qx::ui::SetShownFileDialogHook(nullptr, nullptr);
    ASSERT_TRUE(probe.shown) << "the file dialog was never drawn";
    EXPECT_EQ(probe.folder, probe.folderGiven);
    EXPECT_EQ(probe.filterName, u"sqlite数据库文件 (*.db3)");
    EXPECT_TRUE(probe.saved);
    EXPECT_EQ(probe.result, IDCANCEL);
    EXPECT_EQ(probe.fileName, u"");

    // A name of a file that is not there yet, as a new database is chosen.
    probe = FileProbe{probe.screenshot,  false,  false, {}, {}, 0, u"unset",
                      probe.folderGiven, u"new", false};
    qx::ui::SetShownDialogHook(OpenFileFromTheDialog, &probe);
    qx::ui::SetShownFileDialogHook(RecordFileDialog, &probe);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    qx::ui::SetShownDialogHook(nullptr, nullptr);
    qx::ui::SetShownFileDialogHook(nullptr, nullptr);
    EXPECT_TRUE(probe.typed);
    EXPECT_EQ(probe.result, IDOK);
    // No extension is added, though the filter asks for *.db3.
    EXPECT_EQ(probe.fileName, probe.folderGiven + u"/new");
}

// The layer's own test dialog, with the controls the connection dialog uses: edits, a
// sorted drop-down list, a resizable frame.
struct LayerProbe {
    bool shown = false;
    std::vector<Placed> placed;
    std::u16string singleShown, multiShown, comboShown;
    int comboSelection = -2;
    std::u16string typedSingle, typedMulti, pickedCombo, codeSingleShown;
    size_t changesBeforeCode = 0, changesAfterCode = 0;
    // Not owned. The test sets it before the run, as the hook reads the recorded notifications
    // through it.
    qxtest::RecordingDialog* dialog = nullptr;
};

size_t ChangesOf(const qxtest::RecordingDialog& dialog, int id) {
    size_t n = 0;
    for (const qxtest::Heard& h : dialog.Commands())
        if (h.id == id && h.code == EN_CHANGE) ++n;
    return n;
}

void PlayLayerDialog(void* context, HWND dialog, qx::ui::ShownDialog& shown) {
    using namespace qxtest;
    auto& probe = *static_cast<LayerProbe*>(context);
    probe.shown = true;
    const qx::DialogTemplate source = *qx::ui::DialogTemplateOf(dialog);
    const qx::ui::BaseUnits b = qx::ui::DialogBaseUnits(dialog);
    size_t i = 0;
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT), ++i) {
        const qx::ControlTemplate& t = source.controls.at(i);
        const LONG x = MulDiv(t.x, b.width, 4), y = MulDiv(t.y, b.height, 8);
        Placed p{t.id,
                 {x, y, x + MulDiv(t.cx, b.width, 4), y + MulDiv(t.cy, b.height, 8)},
                 ClientRectOf(dialog, control),
                 {}};
        shown.AllocatedRect(control, &p.allocated);
        probe.placed.push_back(p);
    }
    auto item = [&](int id) { return GetDlgItem(dialog, id); };
    probe.singleShown = shown.ShownText(item(kSingleEdit));
    probe.multiShown = shown.ShownText(item(kMultiEdit));
    probe.comboShown = shown.ShownText(item(kCombo));
    probe.comboSelection = shown.ShownSelection(item(kCombo));

    // Notifications from filling the dialog are dropped, so the counts below cover only what the
    // hook does.
    probe.dialog->heard.clear();
    EXPECT_TRUE(shown.ToolkitType(item(kSingleEdit), u"typed 한국"));
    EXPECT_TRUE(shown.ToolkitType(item(kMultiEdit), u"select *\nfrom t"));
    EXPECT_TRUE(shown.ToolkitSelect(item(kCombo), 0));
    probe.typedSingle = qx::ui::WindowText(item(kSingleEdit));
    probe.typedMulti = qx::ui::WindowText(item(kMultiEdit));
    probe.pickedCombo = qx::ui::WindowText(item(kCombo));
    // The code's own text reaches the widget without coming back as the user's typing.
    probe.changesBeforeCode = ChangesOf(*probe.dialog, kSingleEdit);
    SetDlgItemTextW(dialog, kSingleEdit, u"by code");
    // Exactly one more is expected. A second would mean that the widget had reported the code's
    // text as if the user had typed it.
    probe.changesAfterCode = ChangesOf(*probe.dialog, kSingleEdit);
    probe.codeSingleShown = shown.ShownText(item(kSingleEdit));
    EXPECT_TRUE(shown.ToolkitClick(item(IDOK)));
}

TEST(RealWindows, EditsAndDropDownListsFollowTheCodeAndTheToolkit) {
    using namespace qxtest;
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    RecordingDialog dialog;
    dialog.react = [&](UINT message, WPARAM, LPARAM) {
        if (message != WM_INITDIALOG) return false;
        // The strings are added in reverse order, so index 1 is "1 - Oracle" only if the list
        // sorts itself; in order of adding it would be "0 - OLE DB".
        for (const char16_t* t : {u"1 - Oracle", u"0 - OLE DB"})
            SendDlgItemMessageW(dialog.m_hWnd, kCombo, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(t));
        SendDlgItemMessageW(dialog.m_hWnd, kCombo, CB_SETCURSEL, 1, 0);
        SetDlgItemTextW(dialog.m_hWnd, kMultiEdit, u"select 1");
        return false;
    };
    LayerProbe probe;
    probe.dialog = &dialog;
    qx::ui::SetShownDialogHook(PlayLayerDialog, &probe);
    EXPECT_EQ(dialog.Run(), IDOK);
    qx::ui::SetShownDialogHook(nullptr, nullptr);
    ASSERT_TRUE(probe.shown);

    for (const Placed& p : probe.placed) {
        SCOPED_TRACE("control " + std::to_string(p.id));
        EXPECT_EQ(p.model, p.fromTemplate);
        EXPECT_NEAR(p.allocated.left, p.fromTemplate.left, 1);
        EXPECT_NEAR(p.allocated.top, p.fromTemplate.top, 1);
        EXPECT_NEAR(p.allocated.right, p.fromTemplate.right, 1);
        if (p.id != kCombo) {  // a combo box's template height holds its drop-down list
            EXPECT_NEAR(p.allocated.bottom, p.fromTemplate.bottom, 1);
        }
    }
    EXPECT_EQ(probe.singleShown, u"first");
    EXPECT_EQ(probe.multiShown, u"select 1");
    EXPECT_EQ(probe.comboShown, u"1 - Oracle");  // sorted: "0 - OLE DB" came first
    EXPECT_EQ(probe.comboSelection, 1);
    EXPECT_EQ(probe.typedSingle, u"typed 한국");
    EXPECT_EQ(probe.typedMulti, u"select *\nfrom t");
    EXPECT_EQ(probe.pickedCombo, u"0 - OLE DB");
    EXPECT_GE(probe.changesBeforeCode, 1u);
    EXPECT_EQ(probe.changesAfterCode, probe.changesBeforeCode + 1);  // the model's own EN_CHANGE
    EXPECT_EQ(probe.codeSingleShown, u"by code");
    bool pickHeard = false;
    for (const Heard& h : dialog.Commands())
        pickHeard |= h.id == kCombo && h.code == CBN_SELCHANGE;
    EXPECT_TRUE(pickHeard);
}

// The dialog's own code throws from within a toolkit handler: the run fails with -1 as it does
// headless, the windows are gone, and the next dialog runs as usual.
void ClickOk(void*, HWND dialog, qx::ui::ShownDialog& shown) {
    EXPECT_TRUE(shown.ToolkitClick(GetDlgItem(dialog, IDOK)));
}

void ThrowFromTheFileDialog(void*, qx::ui::ShownFileDialog&) {
    throw std::runtime_error("the file dialog's hook failed");
}

TEST(RealWindows, AnExceptionFromTheDialogsCodeFailsTheRunAndSparesTheProcess) {
    using namespace qxtest;
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const auto throwOnOk = [](RecordingDialog& dialog, std::function<void()> thrower) {
        // The thrower is captured by value because the reaction runs after throwOnOk has returned,
        // when its parameter is gone.
        dialog.react = [thrower](UINT message, WPARAM wParam, LPARAM) {
            // WM_COMMAND carries the control's id in the low word and the notification in the high
            // word; both are tested so that only a click on OK throws.
            if (message == WM_COMMAND && LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED)
                thrower();
            return false;
        };
    };
    qx::ui::SetShownDialogHook(ClickOk, nullptr);
    qx::ui::SetShownFileDialogHook(ThrowFromTheFileDialog, nullptr);

    RecordingDialog failing;
    HWND failed = nullptr;
    throwOnOk(failing, [&] {
        failed = failing.m_hWnd;
        throw std::runtime_error("the click failed");
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(failing.Run(), -1);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("dialog 900: the click failed\n"), std::string::npos) << said;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    // Shows that the thrower ran; without it a null handle would make the IsWindow check below
    // pass for nothing.
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(IsWindow(failed));

    // From the file dialog that the dialog's code opens: out of the chooser's run, through the
    // dialog's code, out of the dialog's run.
    RecordingDialog picking;
    throwOnOk(picking, [&picking] {
        OpenFileDlg file(nullptr, nullptr, nullptr, OFN_PATHMUSTEXIST);
        file.DoModal(picking.m_hWnd);
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(picking.Run(), -1);
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("dialog 900: the file dialog's hook failed\n"), std::string::npos) << said;

    // ClickOk is still installed, so this dialog gets the same click with nothing to throw. IDOK
    // shows that the two failures left nothing behind that stops a later run.
    RecordingDialog next;
    EXPECT_EQ(next.Run(), IDOK);
    qx::ui::SetShownDialogHook(nullptr, nullptr);
    qx::ui::SetShownFileDialogHook(nullptr, nullptr);
    bool okHeard = false;
    for (const Heard& h : next.Commands())
        okHeard |= h.id == IDOK && h.code == BN_CLICKED;
    EXPECT_TRUE(okHeard);
}

}  // namespace

namespace {

// $DISPLAY names a display that is not there: the toolkit does not start, and every dialog is
// closed at once instead of waiting for anyone.
TEST(NoDisplayServer, DialogsAreClosedWhenTheToolkitCannotStart) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    qxtest::AttachedComponent component;
    SelectConnDlg dlg;
    dlg.m_connList = qx::Bstr(u"A|first|0|Provider=X||||}");
    dlg.m_type = 5;
    testing::internal::CaptureStderr();
    // Run twice so that the check further down can show that the toolkit was tried only once.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("dialogs: no real windows ("), std::string::npos) << said;
    EXPECT_NE(said.find("the toolkit could not open the display)"), std::string::npos) << said;
    EXPECT_NE(
        said.find(qx::WideToUtf8(u"选择数据库连接: no display to show this dialog on; closed\n")),
        std::string::npos);
    // The inner search finds the first message and the outer one starts a character after it, so
    // only a repeat could match.
    EXPECT_EQ(said.find("dialogs: no real windows", said.find("dialogs: no real windows") + 1),
              std::string::npos);  // tried once
    // A dialog closed this way must not store anything: the type given before the runs is still
    // there.
    EXPECT_EQ(dlg.m_type, 5);
}

}  // namespace
