// The component as a host loads it: the shared module, attached and detached by the loader.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock/clock.h"
#include "platform/dynlib/dynlib.h"
#include "platform/guid/guid.h"
#include "platform/registry/registry.h"
#include "platform/win32/hresult.h"
#include "tests/support/test_env.h"

namespace {

// Loads the component with the calls a host makes and checks what its attach, exports and detach
// leave behind. The registry values and the clock are put in place first, because the log is
// already open once loading returns, under a name taken from the day. The test then looks up the
// exports, calls two of them and unloads the module, reading the log before and after. The
// constant is Wednesday 1 May 2024, 09:08:07.006; the log's name and its line prefix both follow
// from it.
constexpr SYSTEMTIME kFixedTime = {2024, 5, 3, 1, 9, 8, 7, 6};

void SetText(HKEY key, const char* name, const std::string& text) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
}

TEST(SharedModuleTest, LoaderRunsAttachAndDetachAndFourExportsAnswer) {
    qxtest::TempDir dir;
    QxRegUseFile((dir / "registry").c_str());
    QxClockFixLocalTime(&kFixedTime);
    qxtest::MakeDirs(dir / "logs");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix\\QuorvixDb", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    SetText(key, "Debug", "9");
    SetText(key, "logpath", dir / "logs");
    RegCloseKey(key);

    HMODULE component = LoadLibraryA(QX_COMPONENT_PATH);
    ASSERT_NE(component, nullptr) << qx::LastLoadError();
    const std::string log = dir / "logs/Db 2024-05-01.txt";
    EXPECT_TRUE(qxtest::Exists(log));  // attach opened it

    using Unload = HRESULT (*)();
    using GetClass = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
    auto canUnload = qx::ProcAs<Unload>(GetProcAddress(component, "DllCanUnloadNow"));
    auto getClass = qx::ProcAs<GetClass>(GetProcAddress(component, "DllGetClassObject"));
    ASSERT_NE(canUnload, nullptr);
    ASSERT_NE(getClass, nullptr);
    EXPECT_NE(GetProcAddress(component, "DllRegisterServer"), nullptr);
    EXPECT_NE(GetProcAddress(component, "DllUnregisterServer"), nullptr);
    EXPECT_EQ(GetProcAddress(component, "ReadConfigFromRegistry"), nullptr);
    EXPECT_EQ(canUnload(), E_FAIL);
    // Starts non-null, so the null check below proves that the failing call cleared it.
    void* object = &key;
    EXPECT_EQ(getClass(GUID_NULL, GUID_NULL, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);

    // Still empty here, so the text read after the unload can come only from detach.
    EXPECT_EQ(qxtest::ReadFile(log), "");
    ASSERT_TRUE(FreeLibrary(component));  // the loader's detach writes the last line
    EXPECT_EQ(qxtest::ReadFile(log).substr(0, 26), "2024-05-01 09:08:07 006\t!\t");
    QxClockFixLocalTime(nullptr);
    QxRegUseFile(nullptr);
}

}  // namespace
