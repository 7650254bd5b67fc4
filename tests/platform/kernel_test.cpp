// Clock, critical sections, message boxes, modules and string tables.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/msgbox/message_box.h"
#include "platform/resources/strings.h"
#include "platform/sync/sync.h"
#include "platform/win32/errors.h"
#include "tests/support/test_env.h"

namespace {

// A SYSTEMTIME's fields, or a struct tm's with milliseconds, as one count of milliseconds
// (the fields read as UTC), so that two readings compare whatever zone they are in.
int64_t FieldMilliseconds(const SYSTEMTIME& t) {
    // std::tm counts years from 1900 and months from 0, while SYSTEMTIME holds them as written:
    // December 2031 becomes 131 and 11.
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    return static_cast<int64_t>(timegm(&tm)) * 1000 + t.wMilliseconds;
}
// Taken by value because timegm may rewrite the structure it is given. The division cuts instead
// of rounding, so 1999999 ns count as 1 ms.
int64_t FieldMilliseconds(std::tm tm, long nanoseconds) {
    return static_cast<int64_t>(timegm(&tm)) * 1000 + nanoseconds / 1000000;
}

// The real clocks read the time of the C library, local and UTC, in a zone 8 hours east,
// to the millisecond and with the weekday.
TEST(ClockTest, RealTimeIsTheLocalAndTheUniversalTime) {
    // POSIX counts TZ offsets westwards, so -8 means 8 hours east. The optional lets the test end
    // the override early, before the last tzset makes the C library read the zone again.
    std::optional<qxtest::ScopedEnv> zone(std::in_place, "TZ", "QXT-8");
    tzset();
    // Pairs a clock call with the C conversion it must agree with, so that one loop serves both.
    struct Reading {
        void (*read)(LPSYSTEMTIME);
        std::tm* (*convert)(const time_t*, std::tm*);
    };
    for (const Reading& r :
         {Reading{&GetLocalTime, &localtime_r}, Reading{&GetSystemTime, &gmtime_r}}) {
        timespec before{}, after{};
        // The reading is taken between two readings of the system clock and must lie between them,
        // which needs no tolerance however slow the machine is.
        clock_gettime(CLOCK_REALTIME, &before);
        SYSTEMTIME t{};
        r.read(&t);
        clock_gettime(CLOCK_REALTIME, &after);
        std::tm first{}, last{};
        r.convert(&before.tv_sec, &first);
        r.convert(&after.tv_sec, &last);
        EXPECT_LE(FieldMilliseconds(first, before.tv_nsec), FieldMilliseconds(t));
        EXPECT_LE(FieldMilliseconds(t), FieldMilliseconds(last, after.tv_nsec));
        // Midnight may fall between the two readings, so the weekday of either is accepted.
        EXPECT_TRUE(t.wDayOfWeek == first.tm_wday || t.wDayOfWeek == last.tm_wday);
    }
    SYSTEMTIME local{}, utc{};
    GetLocalTime(&local);
    GetSystemTime(&utc);
    // The two clocks are read one after the other, so the gap is 28800000 ms give or take a
    // second.
    EXPECT_NEAR(static_cast<double>(FieldMilliseconds(local) - FieldMilliseconds(utc)),
                8.0 * 3600 * 1000, 1000.0);
    zone.reset();
    tzset();
}

TEST(ClockTest, FixedTimeAndTickReplaceTheRealOnes) {
    // SYSTEMTIME has the weekday in third place, so the day of the month is the fourth value, 30.
    const SYSTEMTIME fixed = {2031, 12, 1, 30, 23, 59, 58, 999};
    QxClockFixLocalTime(&fixed);
    SYSTEMTIME t{};
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2031);
    EXPECT_EQ(t.wDay, 30);
    EXPECT_EQ(t.wMilliseconds, 999);
    // Null ends the override; left in place, it would reach the tests that run later.
    QxClockFixLocalTime(nullptr);

    QxClockFixTickCount(0x100000005ull);
    EXPECT_EQ(GetTickCount(), 5u);  // wraps at 32 bits
    EXPECT_EQ(GetTickCount64(), 0x100000005ull);
    QxClockReleaseTickCount();
    const ULONGLONG before = GetTickCount64();
    Sleep(5);
    // Once released, the count must move again; one millisecond of slack is left on the sleep of
    // 5.
    EXPECT_GE(GetTickCount64(), before + 4);
}

TEST(CriticalSectionTest, OwnerMayReenterAndOthersWait) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    std::atomic<bool> otherGotIn{false};
    // The probe runs on another thread because the owner could always get in again. It tries
    // instead of entering: this thread holds the section while it joins, so a blocking enter would
    // never return.
    std::thread other([&] {
        otherGotIn = TryEnterCriticalSection(&cs) != FALSE;
        // If the probe does get in, leaving keeps the failed check from becoming a deadlock in the
        // second half of the test.
        if (otherGotIn) LeaveCriticalSection(&cs);
    });
    other.join();
    EXPECT_FALSE(otherGotIn);
    // Two enters need two leaves; after just one, the threads below would wait forever.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);

    int counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 10000; ++k) {
                EnterCriticalSection(&cs);
                // A plain int, so nothing but the section keeps increments from being lost: 4
                // threads of 10000 must give exactly 40000.
                ++counter;
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&cs);
}

// Keeps the last message the sink received; the count shows whether the sink was called after its
// removal.
struct Recorded {
    std::string text, caption;
    UINT type = 0;
    int calls = 0;
};

// Finds its Recorded through the context registered with it. The answer is IDCANCEL because the
// box on stderr answers IDOK, so the result tells which of them handled a message. The module and
// string table tests also use its address to find their own module.
int RecordBox(void* context, HWND, LPCSTR text, LPCSTR caption, UINT type) {
    auto* r = static_cast<Recorded*>(context);
    r->text = text;
    r->caption = caption;
    r->type = type;
    ++r->calls;
    return IDCANCEL;
}

TEST(MessageBoxTest, SinkReceivesAnsiBytesAndChoosesTheAnswer) {
    Recorded rec;
    QxMessageBoxSink previous = nullptr;
    void* previousContext = nullptr;
    // The sink that was in place comes back with its context, so that both can be restored
    // together below.
    QxSetMessageBoxSink(RecordBox, &rec, &previous, &previousContext);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_ICONHAND), IDCANCEL);
    EXPECT_EQ(rec.text, "text");
    EXPECT_EQ(rec.caption, "caption");
    EXPECT_EQ(rec.type, MB_ICONHAND);
    QxSetAnsiCodePage(CP_936);
    // The wide call reaches the same sink, converted to the ANSI code page: U+8868 arrives as two
    // bytes.
    EXPECT_EQ(MessageBoxW(nullptr, u"\u8868", u"c", MB_OK), IDCANCEL);
    EXPECT_EQ(rec.text, "\xB1\xED");
    QxSetAnsiCodePage(0);
    QxSetMessageBoxSink(previous, previousContext, nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "to stderr", "Title", MB_OK), IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Title to stderr\n");
    // The message on stderr did not reach the recorder, so the count stays at the two calls made
    // before.
    EXPECT_EQ(rec.calls, 2);
}

TEST(ModuleTest, LoadLibraryFindsBySearchAndByPathAndFailsCleanly) {
    HMODULE libm = LoadLibraryA("libm.so.6");
    ASSERT_NE(libm, nullptr) << qx::LastLoadError();
    EXPECT_NE(GetProcAddress(libm, "cos"), nullptr);
    EXPECT_EQ(GetProcAddress(libm, "no_such_symbol_here"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    const std::string path = qx::ModuleFileName(libm);
    // The library was asked for by bare name, yet its file name is the full path the search ended
    // at.
    EXPECT_EQ(path.front(), '/');
    HMODULE again = LoadLibraryA(path.c_str());  // counted twice, as on Windows
    EXPECT_EQ(again, libm);
    EXPECT_TRUE(FreeLibrary(again));
    // One of the two loads is still outstanding, so the module must remain usable after the first
    // release.
    EXPECT_NE(GetProcAddress(libm, "cos"), nullptr);
    EXPECT_TRUE(FreeLibrary(libm));

    qxtest::TempDir dir;
    qxtest::WriteFile(dir / "not-a-library.dll", "junk");
    // A file that exists but is no library fails with the same code as a missing one; the details
    // are in LastLoadError.
    EXPECT_EQ(LoadLibraryA((dir / "not-a-library.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(qx::LastLoadError().empty());
    EXPECT_EQ(LoadLibraryA("libnothing-of-the-kind.so"), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    // The address of a local variable is no module handle and must be refused with FALSE.
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&dir)));
}

TEST(ModuleTest, FileNameOfOwnModuleWithWindowsTruncation) {
    // The address of a function identifies the module that contains it, here the test program
    // itself, and asking again must give the same handle.
    HMODULE self = QxModuleFromAddress(reinterpret_cast<const void*>(&RecordBox));
    ASSERT_NE(self, nullptr);
    const std::string full = qx::ModuleFileName(self);
    EXPECT_NE(full.find("qx_platform_tests"), std::string::npos) << full;
    EXPECT_EQ(QxModuleFromAddress(reinterpret_cast<const void*>(&RecordBox)), self);

    char buf[512];
    ASSERT_LT(full.size(), sizeof buf);
    EXPECT_EQ(GetModuleFileNameA(self, buf, sizeof buf), full.size());
    EXPECT_EQ(std::string(buf), full);
    char small[8];
    // On truncation the result is the buffer size, 8, not the length needed, and the text is cut
    // to 7 characters to leave room for the terminator.
    EXPECT_EQ(GetModuleFileNameA(self, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), full.substr(0, 7));
    // Null stands for the running program, which is the module self refers to.
    EXPECT_EQ(GetModuleFileNameA(nullptr, buf, sizeof buf), full.size());
    EXPECT_TRUE(DisableThreadLibraryCalls(self));
    EXPECT_FALSE(DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(buf)));
}

TEST(StringTableTest, LoadStringCopiesConvertsAndTruncates) {
    // The table is static and is unregistered at the end, so the registration cannot outlast it.
    static const QxStringEntry table[] = {{7, u"plain"}, {34504, u"QuorvixDB \u88ab\u91ca\u653e"}};
    HMODULE self = QxModuleFromAddress(reinterpret_cast<const void*>(&RecordBox));
    QxSetModuleStrings(self, table, 2);
    char buf[64];
    EXPECT_EQ(LoadStringA(self, 7, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "plain");
    // The size includes the terminator, so 3 leaves room for two characters, and the result counts
    // those two.
    EXPECT_EQ(LoadStringA(self, 7, buf, 3), 2);
    EXPECT_STREQ(buf, "pl");
    // An unknown id returns 0 and also empties the buffer, which still held the text from before.
    EXPECT_EQ(LoadStringA(self, 8, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // Unlike in GetModuleFileNameA, null does not lead to the program's own entries here.
    EXPECT_EQ(LoadStringA(nullptr, 7, buf, sizeof buf), 0);
    QxSetAnsiCodePage(CP_936);
    // The ASCII part is 10 bytes. The three Chinese characters take 2 bytes each in code page 936,
    // which makes 16, and 3 each in UTF-8, which makes 19.
    EXPECT_EQ(LoadStringA(self, 34504, buf, sizeof buf), 16);
    EXPECT_STREQ(buf, "QuorvixDB \xB1\xBB\xCA\xCD\xB7\xC5");
    QxSetAnsiCodePage(CP_UTF8);
    EXPECT_EQ(LoadStringA(self, 34504, buf, sizeof buf), 19);
    char16_t wide[4];
    // The wide call counts char16_t units and no code page plays a part: 4 units hold 3 characters
    // and the terminator.
    EXPECT_EQ(LoadStringW(self, 34504, wide, 4), 3);
    EXPECT_EQ(std::u16string(wide), u"Quo");
    QxSetAnsiCodePage(0);
    QxSetModuleStrings(self, nullptr, 0);
    EXPECT_EQ(LoadStringA(self, 7, buf, sizeof buf), 0);
}

}  // namespace
