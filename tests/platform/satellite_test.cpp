// Satellite string libraries (resource containers loaded as data modules) and the locale
// information that picks them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/locale/locale.h"
#include "platform/resources/container.h"
#include "platform/resources/strings.h"
#include "platform/win32/errors.h"
#include "tests/support/test_env.h"

namespace {

// Resolves links and dots so that the result can be compared with the name a loaded module
// reports. If realpath fails, for instance on a missing file, the path comes back as given.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

// Builds the result from the returned count, not from the terminator. A count of 0 gives "", so an
// empty string and an absent id look alike here. The buffer limits the text to 255 bytes.
std::string StringOf(HMODULE module, UINT id) {
    char buf[256];
    const int n = LoadStringA(module, id, buf, sizeof buf);
    return std::string(buf, static_cast<size_t>(n));
}

// Gives each test a fresh directory and a satellite path inside it. Members are initialized in
// declaration order, so dir_ has to stay above path_, which is built from it.
class Satellite : public ::testing::Test {
  protected:
    // The ANSI code page is state outside the fixture. Resetting it here also covers a test that
    // stopped at a failed ASSERT, so its code page can't change the strings of the next one.
    void TearDown() override { QxSetAnsiCodePage(0); }
    qxtest::TempDir dir_;
    const std::string path_ = dir_ / "QuorvixDb_CHS.dll";
};

TEST_F(Satellite, LoadsAsDataModuleAndServesItsStrings) {
    // The texts cover what a line-based, tab-separated format has to escape: newline, tab,
    // carriage return and backslash. They also include quotes, a character outside the basic plane
    // and an empty string. The ids are deliberately accepted out of order.
    ASSERT_TRUE(qx::WriteStringContainer(
        path_, {{34504, u"QuorvixDB 被释放"}, {7, u"a\n\t\"q\" \\ \r𠮷"}, {9, u""}}));
    HMODULE module = LoadLibraryA(path_.c_str());
    ASSERT_NE(module, nullptr) << qx::LastLoadError();
    EXPECT_EQ(qx::ModuleFileName(module), RealPath(path_));
    char name[PATH_MAX];
    EXPECT_EQ(GetModuleFileNameA(module, name, sizeof name), RealPath(path_).size());

    QxSetAnsiCodePage(65001);
    EXPECT_EQ(StringOf(module, 34504), "QuorvixDB \xE8\xA2\xAB\xE9\x87\x8A\xE6\x94\xBE");
    // The conversion happens at each LoadStringA call, not at load: the same module now yields two
    // bytes for each Chinese character where UTF-8 gave three.
    QxSetAnsiCodePage(936);
    EXPECT_EQ(StringOf(module, 34504), "QuorvixDB \xB1\xBB\xCA\xCD\xB7\xC5");
    char16_t wide[32];
    // The count is in UTF-16 units without the terminator: ten single units up to and including
    // the carriage return, plus two for the surrogate pair of the last character.
    ASSERT_EQ(LoadStringW(module, 7, wide, 32), 12);
    EXPECT_EQ(std::u16string(wide), u"a\n\t\"q\" \\ \r𠮷");
    EXPECT_EQ(StringOf(module, 9), "");
    EXPECT_EQ(StringOf(module, 8), "");  // an id the satellite lacks
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Satellite, SamePathSharesOneCountedRecordUntilTheLastFree) {
    ASSERT_TRUE(qx::WriteStringContainer(path_, {{1, u"first"}}));
    HMODULE a = LoadLibraryA(path_.c_str());
    ASSERT_NE(a, nullptr);
    // Loaded again while loaded: the same record, not a fresh read of the changed file.
    ASSERT_TRUE(qx::WriteStringContainer(path_, {{1, u"second"}}));
    // The extra "/./" spells the same file differently, so matching the raw path text would
    // wrongly give a second record.
    HMODULE b = LoadLibraryA((dir_.path() + "/./QuorvixDb_CHS.dll").c_str());
    EXPECT_EQ(a, b);
    // Two loads make a count of 2. This free leaves 1, so the strings stay available through b,
    // and the next free ends the record.
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(StringOf(b, 1), "first");
    EXPECT_TRUE(FreeLibrary(b));
    // The handle is stale from here on: a lookup finds nothing, and another free has to fail
    // instead of pushing the count below zero.
    EXPECT_EQ(StringOf(b, 1), "");
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(b));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // With the old record gone, the path is read again and the text written while the module was
    // loaded finally appears.
    HMODULE c = LoadLibraryA(path_.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(StringOf(c, 1), "second");
    EXPECT_TRUE(FreeLibrary(c));
}

TEST_F(Satellite, MalformedContainerFailsWithBadFormatAndLeavesNothing) {
    // bytes is the whole file and why is a fragment the error message must contain. As a C string,
    // bytes can't carry an embedded zero byte.
    struct Case {
        const char* bytes;
        const char* why;
    };
    const Case cases[] = {
        {"", "line 1"},
        {"QXRC 2\n1\tx\n", "line 1"},
        {"QXRC 1 \n1\tx\n", "line 1"},
        {"QXRC 1\n1\tok\n2 no tab\n", "line 3: no tab"},
        {"QXRC 1\nx1\tid\n", "line 2: the id"},
        {"QXRC 1\n-1\tid\n", "line 2: the id"},
        {"QXRC 1\n4294967296\ttoo big\n", "line 2: the id"},
        {"QXRC 1\n1\tbad \\q escape\n", "line 2: unknown escape \\q"},
        {"QXRC 1\n1\tends in \\\n", "line 2: a backslash"},
        {"QXRC 1\n1\t\xC3\x28\n", "line 2: the text is not UTF-8"},
        {"QXRC 1\n1\t\xC0\xAF\n", "line 2: the text is not UTF-8"},
        {"QXRC 1\n1\t\xED\xA0\x80\n", "line 2: the text is not UTF-8"},
        {"QXRC 1\n5\ta\n\n5\tb\n", "line 4: id 5 given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        qxtest::WriteFile(path_, c.bytes);
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(path_.c_str()), nullptr);
        // A prefix test: rfind from position 0 can match only at the start. The empty file lacks
        // the signature, so it's not treated as a container and gets the shared-library error; the
        // other rows reach the container parser.
        if (std::string(c.bytes).rfind("QXRC", 0) == 0) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
            EXPECT_NE(qx::LastLoadError().find(c.why), std::string::npos) << qx::LastLoadError();
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));  // dlopen's
        }
        std::string why;
        // The same bytes go straight to the parser, which must report the fault even with no place
        // to put entries.
        EXPECT_FALSE(qx::resources::ParseContainer(c.bytes, nullptr, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // No record of a failed load lingers to answer for the path.
    qxtest::WriteFile(path_, "QXRC 1\n5\tgood\n");
    HMODULE module = LoadLibraryA(path_.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(StringOf(module, 5), "good");
    EXPECT_TRUE(FreeLibrary(module));
    // The second free fails, so the count was exactly 1 and the failed loads before it added
    // nothing.
    EXPECT_FALSE(FreeLibrary(module));
}

TEST_F(Satellite, ParserTakesCrlfBlankLinesAndNoFinalNewlineAndSortsById) {
    qx::StringContainerEntries entries;
    std::string why;
    ASSERT_TRUE(
        qx::resources::ParseContainer("QXRC 1\r\n20\tb\r\n\r\n3\t\r\n0010\ta\tb", &entries, &why))
        << why;
    const qx::StringContainerEntries expected = {{3, u""}, {10, u"a\tb"}, {20, u"b"}};
    EXPECT_EQ(entries, expected);
    // A header alone is a valid, empty container. The entries of the previous call must be
    // replaced, not added to.
    EXPECT_TRUE(qx::resources::ParseContainer("QXRC 1", &entries, &why));
    EXPECT_TRUE(entries.empty());
}

TEST_F(Satellite, WriterRefusesWhatTheParserWouldNot) {
    EXPECT_FALSE(qx::WriteStringContainer(path_, {{1, u"a"}, {1, u"b"}}));
    // A lone high surrogate has no valid UTF-8 form, so the writer can't store it.
    EXPECT_FALSE(qx::WriteStringContainer(path_, {{1, std::u16string(1, u'\xD800')}}));
    // Both refusals have to come before the file is created, or a partial container would be left
    // at the path.
    EXPECT_FALSE(qxtest::Exists(path_));
    EXPECT_FALSE(qx::WriteStringContainer(dir_ / "no/such/dir/x.dll", {{1, u"a"}}));
}

TEST_F(Satellite, GetProcAddressFindsNoCodeInADataModule) {
    ASSERT_TRUE(qx::WriteStringContainer(path_, {{1, u"x"}}));
    HMODULE module = LoadLibraryA(path_.c_str());
    ASSERT_NE(module, nullptr);
    SetLastError(0);
    // Any process has malloc: a lookup that fell through to the global scope would find it.
    EXPECT_EQ(GetProcAddress(module, "malloc"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Satellite, SharedLibrariesAndMissingFilesKeepTheirOldRoad) {
    HMODULE bySearch = LoadLibraryA("libm.so.6");
    ASSERT_NE(bySearch, nullptr) << qx::LastLoadError();
    const std::string libmPath = qx::ModuleFileName(bySearch);
    // The path learned from the search load leads back to the same handle, yet it's a second load,
    // so two frees are needed below.
    HMODULE byPath = LoadLibraryA(libmPath.c_str());
    EXPECT_EQ(byPath, bySearch);
    auto cosine = qx::ProcAs<double (*)(double)>(GetProcAddress(byPath, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_TRUE(FreeLibrary(byPath));
    EXPECT_TRUE(FreeLibrary(bySearch));

    SetLastError(0);
    EXPECT_EQ(LoadLibraryA((dir_ / "QuorvixDb_ENU.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// Every test starts from an environment that names no locale.
class Locale : public ::testing::Test {
  protected:
    // A null value unsets the variable, so the locale of the machine running the tests can't
    // affect a result.
    qxtest::ScopedEnv system_{"QX_LOCALE_SYSTEM", nullptr};
    qxtest::ScopedEnv user_{"QX_LOCALE_USER", nullptr};
    qxtest::ScopedEnv all_{"LC_ALL", nullptr};
    qxtest::ScopedEnv messages_{"LC_MESSAGES", nullptr};
    qxtest::ScopedEnv lang_{"LANG", nullptr};
};

// On success the count includes the terminator, hence n - 1. A failed call gives "<failed>", which
// can't be mistaken for an abbreviation or an empty answer.
std::string Info(LCID locale, LCTYPE type) {
    char buf[64] = "unset";
    const int n = GetLocaleInfoA(locale, type, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n - 1)) : std::string("<failed>");
}

TEST_F(Locale, PosixNamesMapToWindowsAbbreviations) {
    struct Case {
        const char* posix;
        const char* abbreviation;
        LCID lcid;
    };
    // The encoding after "." and the modifier after "@" don't affect the result, and "zh-tw" shows
    // that case and a hyphen are tolerated. Names of no known language end at ENU.
    const Case cases[] = {
        {"zh_CN.UTF-8", "CHS", 0x0804},
        {"zh_CN.GB18030", "CHS", 0x0804},
        {"zh_TW", "CHT", 0x0404},
        {"zh_HK.Big5-HKSCS", "ZHH", 0x0C04},
        {"zh_SG", "ZHI", 0x1004},
        {"zh_MO", "ZHM", 0x1404},
        {"zh-tw", "CHT", 0x0404},
        {"en_US.UTF-8", "ENU", 0x0409},
        {"en_GB", "ENG", 0x0809},
        {"en_AU", "ENA", 0x0C09},
        {"en_CA", "ENC", 0x1009},
        {"ja_JP.eucJP", "JPN", 0x0411},
        {"ko_KR", "KOR", 0x0412},
        {"de_DE@euro", "DEU", 0x0407},
        {"fr_FR", "FRA", 0x040C},
        {"es_ES", "ESN", 0x0C0A},
        {"it_IT", "ITA", 0x0410},
        {"ru_RU", "RUS", 0x0419},
        {"pt_BR", "PTB", 0x0416},
        {"pt_PT", "PTG", 0x0816},
        {"nl_NL", "NLD", 0x0413},
        {"sv_SE", "SVE", 0x041D},
        {"pl_PL", "PLK", 0x0415},
        // A bare language, or a territory the table lacks, takes the main territory.
        {"zh", "CHS", 0x0804},
        {"pt", "PTB", 0x0416},
        {"en_IN", "ENU", 0x0409},
        {"de_LU.UTF-8", "DEU", 0x0407},
        {"C", "ENU", 0x0409},
        {"C.UTF-8", "ENU", 0x0409},
        {"POSIX", "ENU", 0x0409},
        {"xx_YY", "ENU", 0x0409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posix);
        qxtest::ScopedEnv system("QX_LOCALE_SYSTEM", c.posix);
        EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME), c.abbreviation);
        EXPECT_EQ(GetSystemDefaultLCID(), c.lcid);
        // The reverse direction: the number alone must lead to the same abbreviation. For en_IN
        // that means 0x0409, the fallback's number, not one for India.
        EXPECT_EQ(Info(c.lcid, LOCALE_SABBREVLANGNAME), c.abbreviation);
    }
    EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME), "ENU");  // nothing set
    EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
}

TEST_F(Locale, OverrideThenLcAllThenLcMessagesThenLang) {
    // Variables are added from weakest to strongest and stay set, so each new answer proves that
    // the newcomer outranks those before it.
    qxtest::ScopedEnv lang("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME), "JPN");
    qxtest::ScopedEnv messages("LC_MESSAGES", "ko_KR.UTF-8");
    EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME), "KOR");
    {
        qxtest::ScopedEnv emptyAll("LC_ALL", "");  // empty counts as unset
        EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME), "KOR");
    }
    qxtest::ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME), "DEU");
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME), "DEU");

    // Each override speaks for its own locale only.
    qxtest::ScopedEnv system("QX_LOCALE_SYSTEM", "zh_CN.UTF-8");
    qxtest::ScopedEnv user("QX_LOCALE_USER", "zh_TW");
    EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME), "CHS");
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME), "CHT");
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0804u);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0404u);
    {
        qxtest::ScopedEnv noUser("QX_LOCALE_USER", nullptr);
        // Without its own override the user locale falls back to LC_ALL, German here, and not to
        // the system override, which still says zh_CN.
        EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME), "DEU");
    }
}

TEST_F(Locale, SizesAndErrorsFollowWindows) {
    qxtest::ScopedEnv system("QX_LOCALE_SYSTEM", "zh_CN");
    // A null buffer with size 0 asks for the size needed: three letters and the terminator make 4.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME, nullptr, 0), 4);
    char buf[8] = "xxxxxxx";
    SetLastError(0);
    // Size 3 would hold the letters but not the terminator, so the call fails instead of cutting
    // the text. Size 4 below is the exact fit.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME, buf, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME, buf, 4), 4);
    EXPECT_STREQ(buf, "CHS");
    EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE), "Chinese");
    // The flag is combined into the type value, so it has to be separated out before the type is
    // looked up.
    EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME | LOCALE_NOUSEROVERRIDE), "CHS");

    SetLastError(0);
    // An unknown type and an unknown locale fail with different errors, so callers can tell which
    // argument was refused.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, 0x7777, buf, sizeof buf), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoA(0x1234, LOCALE_SABBREVLANGNAME, buf, sizeof buf), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    // A null buffer is accepted only with size 0; with a size it's a bad argument, not a size
    // query.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME, nullptr, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
