// Help and the open-file dialog go to process-wide sinks: what a sink is given, what the layer
// keeps for itself (the record's rules), and the defaults that never block.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage/codepage.h"
#include "platform/msgbox/open_file_name.h"
#include "platform/msgbox/win_help.h"

namespace {

// Holds the last help request that RecordHelp received. The file name is copied into its own
// string, so the test can compare it after the call has returned.
struct HelpCall {
    HWND window = nullptr;
    std::u16string file;
    UINT command = 0;
    ULONG_PTR data = 0;
};

// The context pointer given to QxSetHelpSink comes back as the first argument and must point to a
// live HelpCall. A null file name is stored as an empty string.
BOOL RecordHelp(void* context, HWND window, LPCWSTR file, UINT command, ULONG_PTR data) {
    *static_cast<HelpCall*>(context) = {window, file ? file : u"", command, data};
    return TRUE;
}

TEST(HelpSink, GetsTheCallInUtf16AndTheDefaultWritesOneLine) {
    HelpCall seen;
    QxHelpSink previous = nullptr;
    void* previousContext = nullptr;
    QxSetHelpSink(RecordHelp, &seen, &previous, &previousContext);
    // Under code page 936 each Chinese character here takes two bytes: B0 EF gives 帮 and D6 FA
    // gives 助. The page is put back to 0 below.
    QxSetAnsiCodePage(936);
    const HWND window = reinterpret_cast<HWND>(0x1234);
    EXPECT_TRUE(WinHelpA(window, "C:\\Help\\\xB0\xEF\xD6\xFA.hlp>online", HELP_CONTEXTPOPUP, 800));
    EXPECT_EQ(seen.file, u"C:\\Help\\帮助.hlp>online");
    EXPECT_EQ(seen.window, window);
    EXPECT_EQ(seen.command, HELP_CONTEXTPOPUP);
    EXPECT_EQ(seen.data, 800u);
    QxSetAnsiCodePage(0);
    QxSetHelpSink(previous, previousContext, nullptr, nullptr);

    testing::internal::CaptureStderr();
    EXPECT_TRUE(WinHelpW(nullptr, u"帮助.hlp", HELP_CONTEXT, 800));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              qx::WideToUtf8(u"help 帮助.hlp command 1 data 800\n"));
}

// Answers the path it holds, or cancel when it holds none; keeps what it was shown.
struct FileChooser {
    std::u16string answer;
    bool cancel = false;
    OPENFILENAMEW shown{};
    std::u16string filter;
    static BOOL Sink(void* context, const OPENFILENAMEW* record, std::u16string* chosen) {
        auto* self = static_cast<FileChooser*>(context);
        self->shown = *record;
        // The filter is a run of null-terminated strings closed by an empty one. Stepping by
        // length plus one passes each terminator, so "All\0*.*\0" adds "All|*.*|". Nothing is
        // cleared first, so a second call appends to the same text.
        for (const char16_t* p = record->lpstrFilter; p && *p;
             p += std::u16string_view(p).size() + 1)
            self->filter.append(p).push_back(u'|');
        if (self->cancel) return FALSE;
        *chosen = self->answer;
        return TRUE;
    }
};

class OpenFileSink : public ::testing::Test {
  protected:
    void SetUp() override {
        QxSetOpenFileSink(FileChooser::Sink, &chooser, &previous, &previousContext);
    }
    void TearDown() override { QxSetOpenFileSink(previous, previousContext, nullptr, nullptr); }
    // The explicit null at the end of the filter and the literal's own terminator make the closing
    // double null. The buffer holds 600 units, more than the 261 the tests pass, so nMaxFile alone
    // sets the limit.
    OPENFILENAMEW Record(DWORD maxFile) {
        OPENFILENAMEW record{};
        record.lStructSize = sizeof record;
        record.lpstrFilter = u"数据库 (*.db3)\0*.db3\0All\0*.*\0";
        record.lpstrFile = buffer;
        record.nMaxFile = maxFile;
        return record;
    }
    FileChooser chooser;
    QxOpenFileSink previous = nullptr;
    void* previousContext = nullptr;
    char16_t buffer[600] = {};
};

TEST_F(OpenFileSink, ChosenPathFillsTheRecordWithItsOffsets) {
    chooser.answer = u"C:\\数据\\sales.db3";
    OPENFILENAMEW record = Record(261);
    ASSERT_TRUE(GetOpenFileNameW(&record));
    EXPECT_EQ(std::u16string(buffer), u"C:\\数据\\sales.db3");
    EXPECT_EQ(record.nFileOffset, 6);
    EXPECT_EQ(record.nFileExtension, 12);
    EXPECT_EQ(chooser.filter, u"数据库 (*.db3)|*.db3|All|*.*|");
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    // A name without an extension takes the default one; a dot in a folder is no extension.
    chooser.answer = u"/data/v1.2/new";
    record.lpstrDefExt = u"db3";
    ASSERT_TRUE(GetOpenFileNameW(&record));
    EXPECT_EQ(std::u16string(buffer), u"/data/v1.2/new.db3");
    // "/data/" is 6 units and "v1.2/" is 5, so the name starts at 11; "new." puts the added
    // extension at 15.
    EXPECT_EQ(record.nFileOffset, 11);
    EXPECT_EQ(record.nFileExtension, 15);
}

TEST_F(OpenFileSink, APathThatDoesNotFitComesBackEmptyAsBufferTooSmall) {
    struct Case {
        size_t length;
        bool fits;
    };
    // The terminator counts: 260 units and a null fill 261 exactly, while 261 units would need
    // 262.
    for (const Case c : {Case{260, true}, Case{261, false}, Case{400, false}}) {
        chooser.answer = std::u16string(c.length, u'长');
        // A marker, so that an empty buffer after a failure shows that the call cleared it.
        buffer[0] = u'x';
        OPENFILENAMEW record = Record(261);
        EXPECT_EQ(GetOpenFileNameW(&record) != FALSE, c.fits) << c.length;
        EXPECT_EQ(std::u16string(buffer), c.fits ? chooser.answer : u"") << c.length;
        EXPECT_EQ(CommDlgExtendedError(), c.fits ? 0u : FNERR_BUFFERTOOSMALL) << c.length;
    }
}

TEST_F(OpenFileSink, CancelAndBadRecordsFailWithTheirReasons) {
    chooser.cancel = true;
    OPENFILENAMEW record = Record(261);
    EXPECT_FALSE(GetOpenFileNameW(&record));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    record.lStructSize = 76;  // a 32-bit record's size
    EXPECT_FALSE(GetOpenFileNameW(&record));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
    // This size passes the check that refused 76, so the failure below has to come from the zero
    // nMaxFile.
    record.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    record.nMaxFile = 0;
    EXPECT_FALSE(GetOpenFileNameW(&record));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
    // The default sink stands aside for a host's own.
    EXPECT_FALSE(QxReplaceDefaultOpenFileSink(FileChooser::Sink, nullptr));
}

TEST(OpenFileDefault, CancelsWithOneLineAndCanBeReplacedOnce) {
    char16_t buffer[16] = u"kept";
    OPENFILENAMEW record{};
    record.lStructSize = sizeof record;
    record.lpstrFile = buffer;
    record.nMaxFile = 16;
    record.lpstrTitle = u"选择文件";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GetOpenFileNameW(&record));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              qx::WideToUtf8(u"选择文件: no file dialog here; cancelled\n"));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(std::u16string(buffer), u"kept");  // a cancel leaves the buffer as it was

    FileChooser chooser;
    chooser.answer = u"/x";
    // Only the default can be replaced, so the second attempt finds a host's sink and is refused.
    EXPECT_TRUE(QxReplaceDefaultOpenFileSink(FileChooser::Sink, &chooser));
    EXPECT_FALSE(QxReplaceDefaultOpenFileSink(FileChooser::Sink, &chooser));
    EXPECT_TRUE(GetOpenFileNameW(&record));
    // The chooser is a local, so the sink must let go of its address before the test returns.
    QxSetOpenFileSink(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace
