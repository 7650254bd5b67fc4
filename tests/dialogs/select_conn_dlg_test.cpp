// The choose-connection dialog played through the headless driver: its list, what it
// preselects and shows, what it hands back on OK and keeps on Cancel, and its template.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/module/module.h"
#include "dialogs/select_conn_dlg.h"
#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/resources/container.h"
#include "platform/ui/headless_driver.h"
#include "tests/support/attached_component.h"
#include "tests/support/vtable_slot.h"

namespace {

using qx::ui::DialogSession;

// A is of type 0 and B of type 4, each with eight fields; the closing } leaves a third, empty
// entry.
constexpr char16_t kPartList[] = u"A|first|0|Provider=X||||}B|second|4|C:\\d.db3||||}";

class SelectConnTest : public ::testing::Test {
  protected:
    // The current values a caller hands in: a MySQL connection that no entry matches.
    void SetCurrent(const char16_t* list) {
        dlg.m_connList = qx::Bstr(list);
        // Type 5 is not in kPartList, whose types are 0 and 4, so nothing there matches and any
        // change a test finds in these values must come from the dialog.
        dlg.m_type = 5;
        dlg.m_connectionString = qx::Bstr(u"");
        dlg.m_server = qx::Bstr(u"db1:3306");
        dlg.m_database = qx::Bstr(u"sales");
        dlg.m_user = qx::Bstr(u"report");
        dlg.m_password = qx::Bstr(u"secret");
        dlg.m_charset = qx::Bstr(u"utf8mb4");
    }
    // Copies, in the order connection string, server, database, user, password, charset, so index
    // 1 is the server. m_type is not among them and is checked apart.
    std::vector<std::u16string> Current() const {
        return {
            std::u16string(dlg.m_connectionString.view()), std::u16string(dlg.m_server.view()),
            std::u16string(dlg.m_database.view()),         std::u16string(dlg.m_user.view()),
            std::u16string(dlg.m_password.view()),         std::u16string(dlg.m_charset.view())};
    }

    // Members are built in this order and destroyed in reverse, so this setting is in place before
    // the component and the driver are built and outlasts them.
    qxtest::ScopedEnv noDisplay{"DISPLAY", nullptr};
    qxtest::AttachedComponent component;
    qx::ui::HeadlessDriver driver;
    SelectConnDlg dlg;
};

TEST_F(SelectConnTest, ShowsTheTemplatesTextsAndTheNamedEntries) {
    SetCurrent(kPartList);
    // The script must be queued before DoModal, which plays it while the dialog is up and returns
    // what the dialog ended with.
    driver.Expect(IDD_SELECT_CONN, [](DialogSession& s) {
        EXPECT_EQ(s.Caption(), u"选择数据库连接");
        EXPECT_EQ(s.Text(IDOK), u"确定(&O)");
        EXPECT_EQ(s.Text(IDCANCEL), u"取消(&C)");
        EXPECT_EQ(s.Text(-1), u"数据库连接：");
        EXPECT_EQ(s.Text(IDC_CONN_DESCRIPTION_GROUP), u"描述");
        EXPECT_EQ(s.Items(IDC_CONN_LIST), (std::vector<std::u16string>{u"A", u"B"}));
        // Nothing matched: the first entry, shown as the first item.
        EXPECT_EQ(s.Selection(IDC_CONN_LIST), 0);
        EXPECT_EQ(s.Text(IDC_CONN_DESCRIPTION), u"first");
        EXPECT_TRUE(s.Focused(IDOK));  // the default focus: the first tab stop in the template
        EXPECT_EQ(GetParent(s.Window()), nullptr);
        s.Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_entryCount, 3);  // the empty piece after the last "}" counts
    ASSERT_EQ(dlg.m_entries.size(), 3u);
    EXPECT_TRUE(dlg.m_entries[2].name.empty());
    // Stops the test before Runs()[0] is read from an empty list.
    ASSERT_EQ(driver.Runs().size(), 1u);
    EXPECT_TRUE(driver.Runs()[0].played);
}

TEST_F(SelectConnTest, PreselectsTheEntryThatMatchesTheCurrentValues) {
    struct Case {
        const char* what;
        const char16_t* list;
        int32_t type;
        const char16_t* connectionString;
        int item;
        const char16_t* description;
    };
    // item counts the shown rows, not the entries. With the five-field C in front, B is entry 2
    // but row 1, since C has no row; with A, X and B all named, the last B is entry 2 and row 2.
    // Where no match can be shown, the first row is chosen.
    const Case cases[] = {
        {"the Part's B", kPartList, 4, u"C:\\d.db3", 1, u"second"},
        {"a later match replaces an earlier one",
         u"A|one|4|C:\\d.db3||||}X|x|0|||||}B|two|4|C:\\d.db3||||}", 4, u"C:\\d.db3", 2, u"two"},
        {"case counts", kPartList, 4, u"c:\\D.db3", 0, u"first"},
        {"the type counts", kPartList, 0, u"C:\\d.db3", 0, u"first"},
        {"a five-field entry is skipped, those after it are placed right",
         u"C|third|2|cs|S}A|first|0|Provider=X||||}B|second|4|C:\\d.db3||||}", 4, u"C:\\d.db3", 1,
         u"second"},
        {"a matching entry without a name is not shown: the first item",
         u"A|first|0|Provider=X||||}|hidden|4|C:\\d.db3||||}", 4, u"C:\\d.db3", 0, u"first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog for each case, so that no entry or choice is left over from the one before.
        SelectConnDlg fresh;
        fresh.m_connList = qx::Bstr(c.list);
        fresh.m_type = c.type;
        fresh.m_connectionString = qx::Bstr(c.connectionString);
        // Capturing c by reference holds because DoModal plays the script within this same pass of
        // the loop.
        driver.Expect(IDD_SELECT_CONN, [&](DialogSession& s) {
            EXPECT_EQ(s.Selection(IDC_CONN_LIST), c.item);
            EXPECT_EQ(s.Text(IDC_CONN_DESCRIPTION), c.description);
        });
        EXPECT_EQ(fresh.DoModal(), IDCANCEL);  // closed by the driver: nothing handed back
        EXPECT_EQ(fresh.m_type, c.type);
    }
    // The checks on the selection sit inside the scripts; one that never ran would have checked
    // nothing.
    EXPECT_EQ(driver.Unplayed(), 0u);
}

TEST_F(SelectConnTest, OkHandsBackTheChosenEntryAndKeepsTheCharset) {
    SetCurrent(u"C|third|2|cs|S}A|first|0|Provider=X||||}B|second|4|C:\\d.db3||||}");
    driver.Expect(IDD_SELECT_CONN, [](DialogSession& s) {
        EXPECT_EQ(s.Items(IDC_CONN_LIST), (std::vector<std::u16string>{u"A", u"B"}));
        EXPECT_TRUE(s.Pick(IDC_CONN_LIST, u"B"));
        EXPECT_EQ(s.Text(IDC_CONN_DESCRIPTION), u"second");
        // A is picked after B to show that the last choice counts and that the description follows
        // each pick.
        EXPECT_TRUE(s.Pick(IDC_CONN_LIST, u"A"));
        EXPECT_EQ(s.Text(IDC_CONN_DESCRIPTION), u"first");
        s.Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_type, 0);
    // A's empty fields overwrite the current ones, so db1:3306 becomes empty. An entry has no
    // charset field, so utf8mb4 remains.
    EXPECT_EQ(Current(),
              (std::vector<std::u16string>{u"Provider=X", u"", u"", u"", u"", u"utf8mb4"}));
}

TEST_F(SelectConnTest, CancelAndTheCloseBoxHandBackNothing) {
    for (bool closeBox : {false, true}) {
        // Set anew for each pass, since both use the same dialog.
        SetCurrent(kPartList);
        driver.Expect(IDD_SELECT_CONN, [closeBox](DialogSession& s) {
            s.Pick(IDC_CONN_LIST, u"B");
            closeBox ? s.Close() : s.Click(IDCANCEL);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        // Picking B moved the list's selection but left the members alone: they take the entry's
        // values on OK.
        EXPECT_EQ(dlg.m_type, 5);
        EXPECT_EQ(Current(), (std::vector<std::u16string>{u"", u"db1:3306", u"sales", u"report",
                                                          u"secret", u"utf8mb4"}));
    }
}

TEST_F(SelectConnTest, DoubleClickSelectsButDoesNotConfirm) {
    SetCurrent(kPartList);
    driver.Expect(IDD_SELECT_CONN, [](DialogSession& s) {
        EXPECT_TRUE(s.DoubleClick(IDC_CONN_LIST, 1));
        // The dialog must still be up after the double click, or Enter below would have nothing to
        // confirm.
        EXPECT_FALSE(s.Ended());
        EXPECT_EQ(s.Text(IDC_CONN_DESCRIPTION), u"second");
        s.PressEnter();  // the default button is OK
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_type, 4);
    EXPECT_EQ(std::u16string(dlg.m_connectionString.view()), u"C:\\d.db3");
}

TEST_F(SelectConnTest, AnEmptyOrNamelessListShowsNothingAndOkIsCancel) {
    // No entry at all, then three entries of too few fields, then a whole entry without a name
    // beside a two-field and an empty one: none of them gives a row.
    for (const char16_t* list : {u"", u"}\r\n}", u"|no name|0|||||}short|entry}"}) {
        SetCurrent(list);
        driver.Expect(IDD_SELECT_CONN, [](DialogSession& s) {
            EXPECT_TRUE(s.Items(IDC_CONN_LIST).empty());
            EXPECT_EQ(s.Selection(IDC_CONN_LIST), -1);
            EXPECT_EQ(s.Text(IDC_CONN_DESCRIPTION), u"");
            // With no selection there is nothing to hand back, so OK ends as IDCANCEL.
            s.Click(IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.m_type, 5);
        EXPECT_EQ(Current()[1], u"db1:3306");
    }
    ASSERT_EQ(driver.Runs().size(), 3u);
    for (const auto& run : driver.Runs())
        EXPECT_EQ(run.result, IDCANCEL);
}

TEST_F(SelectConnTest, CharactersOutsideTheCodePageSurviveThePick) {
    // Code page 936 holds neither Hangul nor the emoji, so a trip through narrow text would lose
    // them.
    QxSetAnsiCodePage(936);
    SetCurrent(u"한국 😀|설명 ü|4|C:\\데이터\\😀.db3|서버|db|사용자|암호}");
    driver.Expect(IDD_SELECT_CONN, [](DialogSession& s) {
        EXPECT_EQ(s.Items(IDC_CONN_LIST), (std::vector<std::u16string>{u"한국 😀"}));
        EXPECT_EQ(s.Text(IDC_CONN_DESCRIPTION), u"설명 ü");
        s.Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(Current(), (std::vector<std::u16string>{u"C:\\데이터\\😀.db3", u"서버", u"db",
                                                      u"사용자", u"암호", u"utf8mb4"}));
    // No fixture member resets the code page, so the test does it by hand.
    QxSetAnsiCodePage(0);
}

TEST(SelectConnDlgClass, KeepsTheFrameworksSlots) {
    // Slot numbers follow the order in which virtual functions are declared, so a new one put
    // ahead of these would shift them.
    EXPECT_EQ(qxtest::VtableSlot(&SelectConnDlg::ProcessWindowMessage), 0u);
    EXPECT_EQ(qxtest::VtableSlot(&SelectConnDlg::GetDialogProc), 1u);
    EXPECT_EQ(qxtest::VtableSlot(&SelectConnDlg::OnFinalMessage), 2u);
}

TEST_F(SelectConnTest, TemplateComesFromTheResourceModule) {
    // A satellite with its own template 107 serves it; one without none serves nothing.
    qx::ContainerContents contents;
    contents.dialogs = {*qx::FindDialogTemplate(Module().ModuleInstance(), IDD_SELECT_CONN)};
    // Changed on a copy of the module's own template, so that the caption tells whose template was
    // shown.
    contents.dialogs[0].caption = u"Choose a connection";
    ASSERT_TRUE(qx::WriteContainer(component.dir / "QuorvixDb_ENU.dll", contents));
    ASSERT_TRUE(qx::WriteContainer(component.dir / "QuorvixDb_CHT.dll", {}));
    HMODULE english = LoadLibraryA((component.dir / "QuorvixDb_ENU.dll").c_str());
    HMODULE bare = LoadLibraryA((component.dir / "QuorvixDb_CHT.dll").c_str());
    ASSERT_NE(english, nullptr);
    ASSERT_NE(bare, nullptr);

    SetCurrent(kPartList);
    Module().SetResourceInstance(english);
    driver.Expect(IDD_SELECT_CONN, [](DialogSession& s) {
        EXPECT_EQ(s.Caption(), u"Choose a connection");
        s.Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    Module().SetResourceInstance(bare);
    // No script is queued for this run: without a template DoModal gives -1 and no dialog opens.
    EXPECT_EQ(dlg.DoModal(), -1);
    // Back to the module's own resources before the libraries go, or the module would be left with
    // a freed handle.
    Module().SetResourceInstance(Module().ModuleInstance());
    FreeLibrary(english);
    FreeLibrary(bare);
}

}  // namespace
