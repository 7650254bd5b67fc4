/*
 * Takes the component through load and unload in one process: a test writes registry values, calls
 * DllMain with attach, and then checks what Config(), TheLog() and Module() hold. Registry values
 * and denial flags must be in place before the attach whose result is checked. Configuration, log,
 * code page, clock and lock count are shared by the whole process, so the fixture and the longer
 * tests detach, close the log and restore settings between runs. Further tests cover the unload
 * check with the global connection list, the class object entry point and loading a library by
 * name.
 */
#include "core/module/module.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/log/db_log.h"
#include "core/module/exports.h"
#include "core/object/type_library.h"
#include "core/pool/global_conn_list.h"
#include "platform/clock/clock.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com_runtime.h"
#include "platform/dynlib/dynlib.h"
#include "platform/registry/registry.h"
#include "tests/doubles/recording_ado_connection.h"
#include "tests/support/test_env.h"

namespace {

// SYSTEMTIME puts the day of the week third, so this is Wednesday, 1 May 2024, 09:08:07.006. That
// gives the file name "Db 2024-05-01.txt" and the stamp "2024-05-01 09:08:07 006" expected below.
constexpr SYSTEMTIME kFixedTime = {2024, 5, 3, 1, 9, 8, 7, 6};
constexpr char kProductKey[] = "SOFTWARE\\Quorvix\\QuorvixDb";

class ModuleTest : public ::testing::Test {
  public:
    void SetUp() override {
        // The registry file lives in this test's own temporary folder, so values set by one test
        // are not seen by the next.
        QxRegUseFile((dir / "registry").c_str());
        QxClockFixLocalTime(&kFixedTime);
    }
    void TearDown() override {
        // Detaches only what a test left attached. A test that detaches by itself sets instance_
        // to null, or DllMain would get a second detach here.
        if (instance_ != nullptr) DllMain(instance_, DLL_PROCESS_DETACH, nullptr);
        TheLog().Close();
        // Attach sets the level from Debug and the log object outlives the test, so the level is
        // put back by hand.
        TheLog().SetLevel(9);
        QxClockFixLocalTime(nullptr);
        QxRegUseFile(nullptr);
        QxSetAnsiCodePage(0);
    }
    void Attach() {
        // Finds the module that contains DllMain from its address, so no file name is needed. A
        // failed ASSERT leaves only this helper; the calling test goes on.
        instance_ = QxModuleFromAddress(reinterpret_cast<const void*>(&DllMain));
        ASSERT_NE(instance_, nullptr);
        DllMain(instance_, DLL_PROCESS_ATTACH, nullptr);
    }
    // Stores bytes exactly as given: the caller decides whether a terminator is among them.
    void SetValue(const char* name, const std::string& bytes) {
        HKEY key = nullptr;
        // Creates the key or opens the one already there, so several values can be set one after
        // the other.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The stored size is exactly bytes.size(): "1234" without a terminator is stored as four
        // bytes, which the unterminated case relies on.
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Adds the terminator that a REG_SZ value normally carries, so "9" is stored as two bytes.
    void SetText(const char* name, const std::string& text) { SetValue(name, text + '\0'); }
    bool ProductKeyExists() {
        HKEY key = nullptr;
        // Opens and never creates, so asking does not change the answer.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    std::string LogFolder() { return dir / "logs"; }

    qxtest::TempDir dir;
    // Must stay below dir: members are initialised in declaration order, and this one builds its
    // path from dir.
    qxtest::ScopedEnv drives{"QX_DRIVE_ROOT", (dir / "drives").c_str()};
    // Not null only between an attach and its detach.
    HINSTANCE instance_ = nullptr;
};

TEST_F(ModuleTest, ConfigurationFromTheRegistry) {
    // Everything after setup is an expected result; debug is compared with both the configuration
    // and the log's level.
    struct Case {
        const char* what;
        std::function<void(ModuleTest&)> setup;
        int32_t debug, connectionMax, perApps;
        std::string logpath;
        bool logOpen;
    };
    const std::string folder = LogFolder();
    // Expected when the product key can be reached but holds no usable logpath. Where the key can
    // be neither opened nor created, the path stays empty instead.
    const std::string deflt = "C:\\QXLogs\\DBLogs";
    // The size limits count the terminator: "1234" takes 5 bytes and is accepted, "12345" takes 6
    // and leaves the default of 20; a logpath of 99 characters takes 100 bytes and is accepted,
    // one of 100 is not. The log opens only with a positive Debug and an existing folder, though
    // -3 is still kept as the value.
    const Case cases[] = {
        {"key missing, may create", [](ModuleTest&) {}, 0, 20, 10, deflt, false},
        {"key missing, create denied",
         [](ModuleTest&) { QxRegSetKeyFlags(HKEY_LOCAL_MACHINE, "SOFTWARE", QX_REG_DENY_CREATE); },
         0, 20, 10, "", false},
        {"SOFTWARE not readable",
         [](ModuleTest&) { QxRegSetKeyFlags(HKEY_LOCAL_MACHINE, "SOFTWARE", QX_REG_DENY_OPEN); }, 0,
         20, 10, "", false},
        {"all four set",
         [folder](ModuleTest& t) {
             t.SetText("Debug", "9");
             t.SetText("connection_max", "7");
             t.SetText("connection_per_apps", "3");
             t.SetText("logpath", folder);
         },
         9, 7, 3, folder, true},
        {"Debug 0",
         [folder](ModuleTest& t) { t.SetText("Debug", "0"), t.SetText("logpath", folder); }, 0, 20,
         10, folder, false},
        {"Debug negative",
         [folder](ModuleTest& t) { t.SetText("Debug", "-3"), t.SetText("logpath", folder); }, -3,
         20, 10, folder, false},
        {"Debug not a number",
         [folder](ModuleTest& t) { t.SetText("Debug", "abc"), t.SetText("logpath", folder); }, 0,
         20, 10, folder, false},
        {"five digits do not fit", [](ModuleTest& t) { t.SetText("connection_max", "12345"); }, 0,
         20, 10, deflt, false},
        {"four digits fit", [](ModuleTest& t) { t.SetText("connection_per_apps", "1234"); }, 0, 20,
         1234, deflt, false},
        {"unterminated text does not count",
         [](ModuleTest& t) { t.SetValue("connection_max", "1234"); }, 0, 20, 10, deflt, false},
        {"logpath of 100 characters",
         [](ModuleTest& t) { t.SetText("logpath", std::string(100, 'p')); }, 0, 20, 10, deflt,
         false},
        {"logpath of 99 characters",
         [](ModuleTest& t) { t.SetText("logpath", std::string(99, 'p')); }, 0, 20, 10,
         std::string(99, 'p'), false},
        {"logpath folder missing",
         [folder](ModuleTest& t) {
             // Debug is positive here, so the missing folder alone keeps the log closed.
             t.SetText("Debug", "1");
             t.SetText("logpath", folder + "/absent");
         },
         1, 20, 10, folder + "/absent", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new registry file for each case; otherwise "7" from one case would still be there
        // where the next expects the default 20.
        qxtest::TempDir registry;
        QxRegUseFile((registry / "registry").c_str());
        // The folder exists in each case, so whether the log opens depends on Debug and logpath
        // alone.
        qxtest::MakeDirs(folder);
        c.setup(*this);
        Attach();
        EXPECT_EQ(Config().Debug, c.debug);
        EXPECT_EQ(Config().connection_max, c.connectionMax);
        EXPECT_EQ(Config().connection_per_apps, c.perApps);
        EXPECT_EQ(Config().logpath.ToAnsi(), c.logpath);
        EXPECT_EQ(TheLog().IsOpen(), c.logOpen ? 1 : 0);
        EXPECT_EQ(TheLog().Level(), c.debug);
        DllMain(instance_, DLL_PROCESS_DETACH, nullptr);
        instance_ = nullptr;
        // Closed here so that IsOpen in the next case tells only of that case's own attach.
        TheLog().Close();
    }
}

TEST_F(ModuleTest, MissingKeysAreCreatedUnlessDenied) {
    Attach();
    EXPECT_TRUE(ProductKeyExists());
    DllMain(instance_, DLL_PROCESS_DETACH, nullptr);
    instance_ = nullptr;

    // The first attach has already created the key in the old file, so denial can only be observed
    // in a new one.
    QxRegUseFile((dir / "denied").c_str());
    QxRegSetKeyFlags(HKEY_LOCAL_MACHINE, "SOFTWARE", QX_REG_DENY_CREATE);
    Attach();
    EXPECT_FALSE(ProductKeyExists());
}

TEST_F(ModuleTest, DefaultFolderUnderDriveMappingReceivesTheLog) {
    // With no logpath set, the default C:\QXLogs\DBLogs is used; below QX_DRIVE_ROOT the drive
    // becomes a folder named by its lower-case letter.
    const std::string folder = dir / "drives/c/QXLogs/DBLogs";
    qxtest::MakeDirs(folder);
    SetText("Debug", "9");
    Attach();
    ASSERT_EQ(TheLog().IsOpen(), 1);
    EXPECT_TRUE(qxtest::Exists(folder + "/Db 2024-05-01.txt"));
}

TEST_F(ModuleTest, DetachWritesTheReleaseWarningInTheAnsiCodePage) {
    for (UINT codePage : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(codePage);
        // Set before attach and detach, because the warning is converted with the code page active
        // when it is written.
        QxSetAnsiCodePage(codePage);
        // A new folder each round, so the file compared below holds only this round's lines.
        qxtest::TempDir folder;
        SetText("Debug", "2");
        SetText("logpath", folder.path());
        Attach();
        // With Debug at 2, the call passing 2 as its fourth argument appears in the expected text
        // and the next one, passing 1, does not.
        TheLog().Write("1", 1, "Enter", 2, kLogTrace);
        TheLog().Write("1", 1, "road", 1, kLogTrace);
        DllMain(instance_, DLL_PROCESS_DETACH, nullptr);
        instance_ = nullptr;
        TheLog().Close();
        const std::string released = qx::WideToAnsi(u"QuorvixDB \u88ab\u91ca\u653e", codePage);
        EXPECT_EQ(qxtest::ReadFile(folder / "Db 2024-05-01.txt"),
                  "1\t2024-05-01 09:08:07 006\ti\tEnter\r\n"
                  "2024-05-01 09:08:07 006\t!\t" +
                      released + "\r\n");
    }
}

// Below one lock the check allows unloading; otherwise never. With only the load's own lock
// left it frees a full list and warns once; a list that is empty, or a list while another lock
// is held, gives no warning.
TEST_F(ModuleTest, UnloadCheckNeverAllowsUnloadingAndWarnsOnlyForAFullList) {
    const std::string folder = LogFolder();
    qxtest::MakeDirs(folder);
    SetText("Debug", "1");
    SetText("logpath", folder);
    // Makes the logged bytes match the WideToUtf8 text expected further down.
    QxSetAnsiCodePage(CP_UTF8);
    Attach();
    const std::string log = folder + "/Db 2024-05-01.txt";
    // The one lock is the load's own, which is why the check refuses to unload even with no object
    // alive.
    EXPECT_EQ(Module().GetLockCount(), 1);
    EXPECT_EQ(DllCanUnloadNow(), E_FAIL);
    EXPECT_EQ(qxtest::ReadFile(log), "");  // the list was empty

    CoInitialize(nullptr);
    qxtest::ScopedAdoClass adoClass;
    const int liveBefore = qxtest::TheAdoRecord().live;
    {
        const qx::Bstr connection(u"DSN=d");
        int isNew = 0;
        ASSERT_NE(GlobalConnList_Acquire(0, nullptr, nullptr, connection.get(), nullptr, nullptr,
                                         &isNew, nullptr),
                  nullptr);
    }  // given up by its holder, still listed
    EXPECT_EQ(GlobalConnList_Count(), 1);
    // The count is now 2, so the check must leave the list and the log untouched.
    Module().Lock();  // as a live object or a server lock holds one
    EXPECT_EQ(DllCanUnloadNow(), E_FAIL);
    EXPECT_EQ(GlobalConnList_Count(), 1);
    EXPECT_EQ(qxtest::ReadFile(log), "");
    Module().Unlock();

    // Back at a count of 1: this call still refuses, but empties the list and writes the warning.
    EXPECT_EQ(DllCanUnloadNow(), E_FAIL);
    EXPECT_EQ(GlobalConnList_Count(), 0);
    EXPECT_EQ(qxtest::TheAdoRecord().live, liveBefore);  // its connection was let go
    const std::string warned =
        "2024-05-01 09:08:07 006\t!\t" + qx::WideToUtf8(u"将释放其他所有的数据库连接 ...") + "\r\n";
    // Only the start is compared, so further lines may follow the warning.
    EXPECT_EQ(qxtest::ReadFile(log).substr(0, warned.size()), warned);
    const size_t logged = qxtest::ReadFile(log).size();
    EXPECT_EQ(DllCanUnloadNow(), E_FAIL);
    EXPECT_EQ(qxtest::ReadFile(log).size(), logged);  // the second call finds it empty

    Module().Unlock();  // no lock at all: the only case that allows it
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // Restores the count that attach left, before TearDown detaches.
    Module().Lock();
    CoUninitialize();
}

TEST_F(ModuleTest, ClassObjectOnlyForTheComponentsClass) {
    Attach();
    // Starts as a non-null value, so the null check below proves that the failing call clears it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(GUID_NULL, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_QXDb, GUID_NULL, &object), E_NOINTERFACE);
    EXPECT_EQ(DllGetClassObject(CLSID_QXDb, IID_IClassFactory, nullptr), E_POINTER);
    ASSERT_EQ(DllGetClassObject(CLSID_QXDb, IID_IClassFactory, &object), S_OK);
    auto* factory = static_cast<IClassFactory*>(object);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // The load's lock plus the server lock; the factory being held adds none of its own.
    EXPECT_EQ(Module().GetLockCount(), 2);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(Module().GetLockCount(), 1);
    // Zero shows that the single reference was the caller's and that LockServer left none behind.
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ModuleTest, LoadDllLoadsByPathAndFailsCleanly) {
    // The error code is read straight after the failure, before another call can replace it.
    EXPECT_EQ(LoadDll((dir / "QuorvixDb_ENU.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // A bare name is found through the loader's search path; looking up strlen proves that the
    // handle is usable.
    HMODULE libc = LoadDll("libc.so.6");
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(GetProcAddress(libc, "strlen"), nullptr);
    EXPECT_TRUE(FreeLibrary(libc));
}

}  // namespace
