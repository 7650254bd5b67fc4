// The open-file dialog through its sink: the record it sets up, and what comes back on a
// choice, a cancel and a path too long for its buffer.
#include <gtest/gtest.h>

#include <string>

#include "core/module/module.h"
#include "dialogs/open_file_dlg.h"
#include "tests/support/attached_component.h"

namespace {

// Stands in for the user at the open-file dialog: each test scripts a Chooser, the fixture
// installs its Sink in place of the one that was there, and DoModal then reaches the Sink with the
// record it built. The Sink saves the record and either writes the scripted path or reports a
// cancel. The record is copied but the strings it points to are not, so a test must read them
// while its dialog is still alive. TearDown puts the earlier sink back before the Chooser goes.
struct Chooser {
    bool cancel = false;
    std::u16string answer;
    OPENFILENAMEW shown{};
    std::u16string filter;  // the list as the sink saw it, each NUL as "|"
    int calls = 0;
    static BOOL Sink(void* context, const OPENFILENAMEW* record, std::u16string* chosen) {
        auto* self = static_cast<Chooser*>(context);
        ++self->calls;
        self->shown = *record;
        self->filter.clear();
        // At the last character of a piece p[1] is NUL, so the bar is written and p steps onto
        // that NUL; the loop's own step then lands on the next piece or on the second NUL that
        // ends the list.
        for (const char16_t* p = record->lpstrFilter; p != nullptr && *p; ++p) {
            self->filter.push_back(*p);
            if (p[1] == 0) {
                self->filter.push_back(u'|');
                ++p;
            }
        }
        if (self->cancel) return FALSE;
        *chosen = self->answer;
        return TRUE;
    }
};

class OpenFileDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QxSetOpenFileSink(Chooser::Sink, &chooser, &previous, &previousContext);
    }
    void TearDown() override { QxSetOpenFileSink(previous, previousContext, nullptr, nullptr); }
    qxtest::AttachedComponent component;
    Chooser chooser;
    QxOpenFileSink previous = nullptr;
    void* previousContext = nullptr;
    const HWND owner = reinterpret_cast<HWND>(0x4242);
};

TEST_F(OpenFileDlgTest, SetsTheRecordUpAndHandsBackTheChoice) {
    std::u16string filter = u"sqlite数据库文件 (*.db3)";
    // Added by hand, as assigning a literal stops at its first NUL; c_str() supplies the second
    // one that closes the list.
    filter.push_back(0);
    filter.append(u"*.db3");
    filter.push_back(0);
    OpenFileDlg dlg(filter.c_str(), nullptr, nullptr, OFN_PATHMUSTEXIST);
    filter.assign(u"gone");  // the dialog keeps a copy of its own
    chooser.answer = u"C:\\data\\new";
    EXPECT_EQ(dlg.DoModal(owner), IDOK);
    EXPECT_EQ(dlg.FileName(), u"C:\\data\\new");  // no default extension: none added

    const OPENFILENAMEW& r = chooser.shown;
    EXPECT_EQ(r.lStructSize, OPENFILENAME_SIZE_VERSION_400W);
    EXPECT_EQ(r.hwndOwner, owner);
    EXPECT_EQ(r.hInstance, Module().ModuleInstance());
    EXPECT_EQ(chooser.filter, u"sqlite数据库文件 (*.db3)|*.db3|");
    // A null folder arrives as an empty string, while the null extension below stays null.
    EXPECT_EQ(std::u16string(r.lpstrInitialDir), u"");
    EXPECT_EQ(r.lpstrFile, dlg.m_fileName);
    // 260 characters and the NUL.
    EXPECT_EQ(r.nMaxFile, 261u);
    EXPECT_EQ(r.Flags, OFN_PATHMUSTEXIST);
    EXPECT_EQ(r.lpstrDefExt, nullptr);
    EXPECT_EQ(r.lpstrCustomFilter, nullptr);
    EXPECT_EQ(r.lpstrTitle, nullptr);
}

TEST_F(OpenFileDlgTest, CancelAndATooLongPathComeBackAsCancelWithAnEmptyName) {
    struct Case {
        const char* what;
        bool cancel;
        std::u16string answer;
        INT_PTR result;
    };
    const Case cases[] = {
        {"cancel", true, u"", IDCANCEL},
        {"260 characters fit", false, std::u16string(260, u'路'), IDOK},
        {"261 do not", false, std::u16string(261, u'路'), IDCANCEL},
        {"nor do 1000", false, std::u16string(1000, u'a'), IDCANCEL},
    };
    for (const Case& c : cases) {
        OpenFileDlg dlg(u"All\0*.*\0", nullptr, nullptr, 0);
        chooser.cancel = c.cancel;
        chooser.answer = c.answer;
        EXPECT_EQ(dlg.DoModal(owner), c.result) << c.what;
        EXPECT_EQ(dlg.FileName(), c.result == IDOK ? c.answer : u"") << c.what;
    }
}

TEST_F(OpenFileDlgTest, InitialFolderAndDefaultExtensionAreKeptWhole) {
    // 405 characters, well past the 260 a file name may have, so a folder cut to that size would
    // show.
    const std::u16string folder = u"/srv/" + std::u16string(400, u'夹');
    OpenFileDlg dlg(nullptr, folder.c_str(), u"db3", OFN_FILEMUSTEXIST);
    chooser.answer = u"/srv/new";
    EXPECT_EQ(dlg.DoModal(owner), IDOK);
    EXPECT_EQ(std::u16string(chooser.shown.lpstrInitialDir), folder);
    EXPECT_EQ(chooser.shown.lpstrFilter, nullptr);
    EXPECT_EQ(std::u16string(chooser.shown.lpstrDefExt), u"db3");
    // The answer has no extension of its own, so the default is joined on with a dot.
    EXPECT_EQ(dlg.FileName(), u"/srv/new.db3");
}

}  // namespace
