/*
 * Runs DbLog against real files in temporary folders and compares the bytes, paths and return
 * values it produces. The fixture freezes the local clock, so file names and line stamps are known
 * in advance, and diverts message boxes into a vector the tests can inspect. Files are read back
 * while the log is still open, so a line has to reach the file by the time its write call returns.
 * The clock, box sink and ANSI code page are process-wide settings, which is why the fixture puts
 * them back after each test. The last two tests add contention, first between two processes and
 * then between threads sharing one object.
 */
#include "core/log/db_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/codepage/codepage.h"
#include "platform/msgbox/message_box.h"
#include "tests/support/test_env.h"

namespace {

// SYSTEMTIME puts the weekday third, before the day: 3 is Wednesday and the following 1 is the day
// of the month. The rest is 09:08:07 and 6 milliseconds, which the log pads to "006".
constexpr SYSTEMTIME kFixedTime = {2024, 5, 3, 1, 9, 8, 7, 6};
const std::string kStamp = "2024-05-01 09:08:07 006";

// Holds copies of the strings, so a test can compare them after the write that raised the box has
// returned.
struct Box {
    std::string text, caption;
    UINT type;
};

class DbLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QxClockFixLocalTime(&kFixedTime);
        QxSetMessageBoxSink(&DbLogTest::Record, this, nullptr, nullptr);
    }
    // The sink holds a pointer to this fixture, so it must be cleared before the fixture is
    // destroyed. The code page is reset here because some tests change it and others run with
    // whatever is set.
    void TearDown() override {
        QxSetMessageBoxSink(nullptr, nullptr, nullptr, nullptr);
        QxClockFixLocalTime(nullptr);
        QxSetAnsiCodePage(0);
    }
    // Static because the sink takes a plain function plus a context pointer; self is the fixture
    // given in SetUp. Returning IDOK answers the box at once, so no test waits for a user.
    static int Record(void* self, HWND, LPCSTR text, LPCSTR caption, UINT type) {
        static_cast<DbLogTest*>(self)->boxes.push_back({text, caption, type});
        return IDOK;
    }
    std::string LogFile() const { return dir / "Db 2024-05-01.txt"; }
    // A failed ASSERT here returns only from this helper; the calling test is marked failed but
    // carries on with a closed log.
    void OpenLog(DbLog& log) { ASSERT_EQ(log.Open(dir.path().c_str(), 0, "Db", 1), 1); }

    qxtest::TempDir dir;
    std::vector<Box> boxes;
};

TEST_F(DbLogTest, LinesHaveExactBytesUnderBothCodePages) {
    struct Case {
        UINT codePage;
        std::string errorMark;
    };
    // The error mark has different bytes in each code page, so the expected text is built per
    // case. The trace and warning marks are the same in both.
    for (const Case& c : {Case{CP_936, "\xA1\xC1"}, Case{CP_UTF8, "\xC3\x97"}}) {
        SCOPED_TRACE(c.codePage);
        QxSetAnsiCodePage(c.codePage);
        qxtest::TempDir folder;
        DbLog log;
        ASSERT_EQ(log.Open(folder.path().c_str(), 0, "Db", 1), 1);
        // No SetLevel call comes first, so this line also depends on the starting level letting a
        // trace of line level 2 through.
        log.Write("1234567", 1, "Enter", 2, kLogTrace);
        // A null name drops the field together with its tab, so the line starts with the stamp.
        // The empty name in the next call keeps the tab.
        log.Write(nullptr, 1, "pool", 0, kLogWarning);
        log.Write("", 1, "failed", 0, kLogError);
        // A kind outside the three known ones is still written, with an empty mark between its two
        // tabs.
        log.Write("n", 1, "other", 0, 5);
        log.WriteW(nullptr, u"\u67e5\u8be2\u5173\u95ed", 1, kLogTrace);  // 查询关闭
        // Null wide text writes nothing at all: six calls lead to only five expected lines.
        log.WriteW(nullptr, nullptr, 1, kLogTrace);
        const std::string closed = qx::WideToAnsi(u"\u67e5\u8be2\u5173\u95ed", c.codePage);
        EXPECT_EQ(qxtest::ReadFile(folder / "Db 2024-05-01.txt"),
                  "1234567\t" + kStamp + "\ti\tEnter\r\n" +  //
                      kStamp + "\t!\tpool\r\n" +             //
                      "\t" + kStamp + "\t" + c.errorMark + "\tfailed\r\n" + "n\t" + kStamp +
                      "\t\tother\r\n" +  //
                      kStamp + "\ti\t" + closed + "\r\n");
    }
    // The expected text above uses WideToAnsi itself, so this pins that conversion to literal
    // bytes and keeps the comparison from being circular.
    EXPECT_EQ(std::string(qx::WideToAnsi(u"\u67e5", CP_936)), "\xB2\xE9");
}

TEST_F(DbLogTest, LevelKindAndLineLevelDecideWhatIsWritten) {
    struct Case {
        int32_t level;
        int kind;
        int lineLevel;
        bool written;
    };
    // Level 0 writes nothing. At other levels warnings, errors and unknown kinds pass whatever
    // their line level, while a trace passes only if its line level equals the log's level or the
    // log is at 9. It is a match, not a threshold: level 2 drops a trace of line level 1.
    const Case cases[] = {
        {0, kLogTrace, 0, false},  {0, kLogWarning, 1, false}, {0, kLogError, 1, false},
        {1, kLogTrace, 1, true},   {1, kLogTrace, 2, false},   {2, kLogTrace, 2, true},
        {2, kLogTrace, 1, false},  {9, kLogTrace, 0, true},    {9, kLogTrace, 2, true},
        {3, kLogWarning, 7, true}, {3, kLogError, 0, true},    {1, 5, 4, true},
        {-1, kLogTrace, -1, true}, {-1, kLogTrace, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "level " << c.level << " kind " << c.kind << " line level " << c.lineLevel);
        // A new folder per case means any bytes in the file come from this case's single write.
        qxtest::TempDir folder;
        DbLog log;
        ASSERT_EQ(log.Open(folder.path().c_str(), 0, "Db", 1), 1);
        log.SetLevel(c.level);
        log.Write(nullptr, 1, "x", c.lineLevel, c.kind);
        EXPECT_EQ(!qxtest::ReadFile(folder / "Db 2024-05-01.txt").empty(), c.written);
    }
}

TEST_F(DbLogTest, ErrorLineShowsBoxOnlyWhenNotSilentAndWritten) {
    DbLog log;
    log.Write(nullptr, 0, "closed", 0, kLogError);  // nothing open: no line, no box
    EXPECT_TRUE(boxes.empty());
    OpenLog(log);
    // The second argument silences the box when it is 1. With 0, an error raises a box and a
    // warning still does not.
    log.Write(nullptr, 1, "silent", 0, kLogError);
    log.Write(nullptr, 0, "loud warning", 0, kLogWarning);
    EXPECT_TRUE(boxes.empty());
    log.Write("7", 0, "loud error", 0, kLogError);
    // Must be an ASSERT, since the next lines index boxes[0].
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "loud error");
    EXPECT_EQ(boxes[0].caption, "Quorvix system error:");
    EXPECT_EQ(boxes[0].type, MB_ICONHAND);
    // Level 0 suppresses the line, and the box goes with it even though the call is not silent;
    // the count therefore stays at 1.
    log.SetLevel(0);
    log.Write(nullptr, 0, "level zero", 0, kLogError);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(qxtest::ReadFile(LogFile()).find("level zero"), std::string::npos);
}

TEST_F(DbLogTest, SanitizeNameReplacesReservedBytesButNotDoubleByteText) {
    QxSetAnsiCodePage(CP_936);
    struct Case {
        std::string in, out;
    };
    // In code page 936 the second byte of a character can equal a reserved ASCII byte, so the scan
    // has to step over whole characters. In the third case only the middle "|" stands alone and
    // becomes "#".
    const Case cases[] = {
        {"a\"b*c/d:e<f>g?h\\i|j", "a#b#c#d#e#f#g#h#i#j"},
        {"plain name.log", "plain name.log"},
        {"\x96\x7C|\x94\x5B", "\x96\x7C#\x94\x5B"},  // 東 and 擺 end in "|" and "["
        {"\xB1\xED\\", "\xB1\xED#"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DbLog::SanitizeName(c.in.c_str()), c.out) << c.in;
    // The result is capped: 300 bytes in, 259 out.
    EXPECT_EQ(DbLog::SanitizeName(std::string(300, 'n').c_str()).size(), 259u);
    QxSetAnsiCodePage(CP_UTF8);
    EXPECT_EQ(DbLog::SanitizeName("\xE6\x9D\xB1:"), "\xE6\x9D\xB1#");
}

TEST_F(DbLogTest, PathFollowsFolderDayAndNameMode) {
    struct Case {
        int perDay, mode;
        const char* name;
        std::string relative;
    };
    // perDay adds a folder named after the day, which Open creates inside the existing base
    // folder. Mode 0 uses the bare name, 1 appends the date and 2 the time with milliseconds. The
    // name is sanitized first, so "a:b" becomes "a#b".
    const Case cases[] = {
        {0, 1, "Db", "Db 2024-05-01.txt"},
        {0, 0, "Db", "Db.txt"},
        {1, 1, "Db", "2024-05-01/Db 2024-05-01.txt"},
        {1, 0, "a:b", "2024-05-01/a#b.txt"},
        {0, 2, "Db", "Db 09-08-07 006.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        qxtest::TempDir folder;
        DbLog log;
        ASSERT_EQ(log.Open(folder.path().c_str(), c.perDay, c.name, c.mode), 1);
        EXPECT_TRUE(qxtest::Exists(folder / c.relative));
        // Path() reports backslashes, while the file on disk is looked up with forward slashes, so
        // the expected path is converted.
        std::string windowsStyle = c.relative;
        for (char& ch : windowsStyle)
            if (ch == '/') ch = '\\';
        EXPECT_EQ(log.Path(), folder.path() + "\\" + windowsStyle);
    }
}

TEST_F(DbLogTest, MissingFolderIsNeitherCreatedNorWritten) {
    DbLog log;
    // Opened with perDay set, the case where Open does create a folder; that must not extend to
    // creating a missing base folder.
    const std::string missing = dir / "no-such-folder";
    EXPECT_EQ(log.Open(missing.c_str(), 1, "Db", 1), 0);
    EXPECT_EQ(log.Open("", 0, "Db", 1), 0);
    EXPECT_EQ(log.Open(nullptr, 0, "Db", 1), 0);
    EXPECT_EQ(log.IsOpen(), 0);
    log.Write(nullptr, 0, "lost", 0, kLogError);
    EXPECT_FALSE(qxtest::Exists(missing));
    EXPECT_TRUE(boxes.empty());
    qxtest::WriteFile(dir / "plain-file", "x");
    EXPECT_EQ(log.Open((dir / "plain-file").c_str(), 0, "Db", 1), 0);
}

TEST_F(DbLogTest, ExistingFileIsAppendedTo) {
    qxtest::WriteFile(LogFile(), "old line\r\n");
    DbLog log;
    OpenLog(log);
    log.Write(nullptr, 1, "new", 0, kLogWarning);
    EXPECT_EQ(qxtest::ReadFile(LogFile()), "old line\r\n" + kStamp + "\t!\tnew\r\n");
}

TEST_F(DbLogTest, LongNameAndMessageAreWrittenWhole) {
    DbLog log;
    OpenLog(log);
    // The name inside a line is not cut the way SanitizeName cuts a file name, and 70000 bytes of
    // message is more than a 16-bit length can hold.
    const std::string name(5000, 'n');
    const std::string message(70000, 'm');
    log.Write(name.c_str(), 1, message.c_str(), 0, kLogWarning);
    EXPECT_EQ(qxtest::ReadFile(LogFile()), name + "\t" + kStamp + "\t!\t" + message + "\r\n");
}

TEST_F(DbLogTest, ReopenKeepsTheSameFileAndSwitchesToAnother) {
    DbLog log;
    OpenLog(log);
    const std::string first = log.Path();
    EXPECT_EQ(log.Reopen(dir.path().c_str(), 0, "Db", 1), 1);
    EXPECT_EQ(log.Path(), first);
    EXPECT_EQ(log.Reopen(dir.path().c_str(), 0, "Other", 0), 1);
    log.Write(nullptr, 1, "moved", 0, kLogWarning);
    EXPECT_EQ(qxtest::ReadFile(dir / "Other.txt"), kStamp + "\t!\tmoved\r\n");
    EXPECT_EQ(qxtest::ReadFile(LogFile()), "");
    // A failed Reopen leaves the log closed; it does not fall back to the file that was open
    // before.
    EXPECT_EQ(log.Reopen((dir / "missing").c_str(), 0, "Db", 1), 0);
    EXPECT_EQ(log.IsOpen(), 0);
}

TEST_F(DbLogTest, ChangeExtensionRenamesOnlyAClosedFile) {
    DbLog log;
    OpenLog(log);
    EXPECT_EQ(log.ChangeExtension("bak"), 0);
    // Close keeps the path, which ChangeExtension needs to find the file. A successful rename then
    // updates Path().
    log.Close();
    EXPECT_EQ(log.ChangeExtension("bak"), 1);
    EXPECT_TRUE(qxtest::Exists(dir / "Db 2024-05-01.bak"));
    EXPECT_FALSE(qxtest::Exists(LogFile()));
    EXPECT_EQ(log.Path(), dir.path() + "\\Db 2024-05-01.bak");
    qxtest::WriteFile(dir / "Db 2024-05-01.txt", "taken");
    EXPECT_EQ(log.ChangeExtension("txt"), 0);  // never over an existing file
    EXPECT_EQ(qxtest::ReadFile(LogFile()), "taken");
}

TEST_F(DbLogTest, TwoProcessesAppendingToOneFileLoseNoLine) {
    constexpr int kLines = 200;
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    // Forking before either log is opened gives each process its own file position. With a shared
    // one, the test could not catch writers overwriting each other.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DbLog log;  // a file description of its own, as another process has
        int ok = log.Open(dir.path().c_str(), 0, "Db", 1);
        // The ready byte is sent even if Open failed, so the parent is not left waiting; the
        // failure travels in the exit status instead.
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        (void)!read(go[0], &c, 1);
        for (int i = 0; i < kLines; ++i)
            log.Write("child", 1, "line", 0, kLogWarning);
        // _exit skips the destructors and test framework shutdown that belong to the parent's copy
        // of this state.
        _exit(ok == 1 ? 0 : 1);
    }
    DbLog log;
    OpenLog(log);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);  // both have opened at the same end of file
    ASSERT_EQ(write(go[1], "g", 1), 1);
    for (int i = 0; i < kLines; ++i)
        log.Write("parent", 1, "line", 0, kLogWarning);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = qxtest::ReadFile(LogFile());
    const std::string parentLine = "parent\t" + kStamp + "\t!\tline\r\n";
    const std::string childLine = "child\t" + kStamp + "\t!\tline\r\n";
    // Overwritten lines would make the file shorter: 200 * (39 + 38) = 15400 bytes are expected.
    EXPECT_EQ(text.size(), kLines * (parentLine.size() + childLine.size()));
    size_t parents = 0, children = 0;
    // The position moves only by a whole matching line, so a mixed or partial line stops the scan
    // at its first byte.
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, parentLine.size(), parentLine) == 0) {
            ++parents;
            at += parentLine.size();
        } else if (text.compare(at, childLine.size(), childLine) == 0) {
            ++children;
            at += childLine.size();
        } else {
            FAIL() << "torn line at byte " << at;
        }
    }
    EXPECT_EQ(parents, static_cast<size_t>(kLines));
    EXPECT_EQ(children, static_cast<size_t>(kLines));
    close(ready[0]), close(ready[1]), close(go[0]), close(go[1]);
}

// Threads of many objects write through the one open writer at once, traces, warnings and
// silent errors mixed: every line arrives whole, none is lost.
TEST_F(DbLogTest, ManyThreadsWritingAtOnceLoseNoLineAndTearNone) {
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    QxSetAnsiCodePage(CP_UTF8);
    DbLog log;
    OpenLog(log);
    // Level 9 lets every trace through whatever its line level.
    log.SetLevel(9);
    // Same order as kinds in the threads, so i % 3 picks the matching mark; the error mark is in
    // UTF-8, as set above.
    const std::string marks[] = {"i", "!", "\xC3\x97"};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            const std::string name = "t" + std::to_string(t);
            const int kinds[] = {kLogTrace, kLogWarning, kLogError};
            for (int i = 0; i < kLines; ++i) {
                if (i % 4 == 3)
                    log.WriteW(name.c_str(), u"wide line", 0, kLogTrace);
                else
                    log.Write(name.c_str(), 1, ("line " + std::to_string(i)).c_str(), 0,
                              kinds[i % 3]);
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    std::map<std::string, int> seen;
    for (int t = 0; t < kThreads; ++t) {
        const std::string name = "t" + std::to_string(t);
        for (int i = 0; i < kLines; ++i) {
            const std::string line = i % 4 == 3 ? name + "\t" + kStamp + "\ti\twide line\r\n"
                                                : name + "\t" + kStamp + "\t" + marks[i % 3] +
                                                      "\tline " + std::to_string(i) + "\r\n";
            ++seen[line];
        }
    }
    const std::string text = qxtest::ReadFile(LogFile());
    size_t lines = 0;
    for (size_t at = 0; at < text.size(); ++lines) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "a line without its end at byte " << at;
        const std::string line = text.substr(at, end + 2 - at);
        // An unknown line gets a fresh count of 0 and fails, as does one copy too many. Together
        // with the total of 2400 below, this shows that no line is missing.
        ASSERT_GT(seen[line]--, 0) << "torn or repeated line: " << line;
        at = end + 2;
    }
    EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
