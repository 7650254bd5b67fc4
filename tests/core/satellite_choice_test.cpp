// The satellite string library is chosen by the system locale, then the user locale, then ENU,
// and the component's own table serves when none is found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/module/exports.h"
#include "core/object/qxdb.h"
#include "platform/com/com_ptr.h"
#include "platform/resources/container.h"
#include "platform/resources/strings.h"
#include "tests/support/attached_component.h"

namespace {

constexpr UINT kIdReleased = 34504;

class SatelliteChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The component's own module is a data file in a private folder, so the satellites
        // it looks for beside itself are this test's own.
        ASSERT_TRUE(qx::WriteStringContainer(dir / "QuorvixDb.dll", {{1, u"own module"}}));
        self = LoadLibraryA((dir / "QuorvixDb.dll").c_str());
        ASSERT_NE(self, nullptr) << qx::LastLoadError();
    }
    void TearDown() override {
        QxRegUseFile(nullptr);
        FreeLibrary(self);
    }
    void WriteSatellite(const std::string& abbreviation) {
        ASSERT_TRUE(qx::WriteStringContainer(dir / ("QuorvixDb_" + abbreviation + ".dll"),
                                             {{kIdReleased, qx::Utf8ToWide(abbreviation)}}));
    }
    // The text an object's construction makes the source of the component's messages.
    std::string TextAfterAttach() {
        QxRegUseFile((dir / "registry").c_str());
        DllMain(self, DLL_PROCESS_ATTACH, nullptr);
        qx::ComPtr<IClassFactory> factory;
        DllGetClassObject(CLSID_QXDb, IID_IClassFactory, reinterpret_cast<void**>(factory.Out()));
        qx::ComPtr<IUnknown> object;
        factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object.Out()));
        char text[256];
        LoadStringA(Module().ResourceInstance(), kIdReleased, text, sizeof text);
        object = {};
        DllUnregisterServer();  // frees the satellite and hands the texts back to our own table
        char own[256];
        LoadStringA(Module().ResourceInstance(), kIdReleased, own, sizeof own);
        EXPECT_EQ(qx::AnsiToUtf8(own), "QuorvixDB \xE8\xA2\xAB\xE9\x87\x8A\xE6\x94\xBE");
        DllMain(self, DLL_PROCESS_DETACH, nullptr);
        return text;
    }

    qxtest::TempDir dir;
    qxtest::ScopedEnv system{"QX_LOCALE_SYSTEM", "zh_CN.UTF-8"};
    qxtest::ScopedEnv user{"QX_LOCALE_USER", "zh_TW"};
    HMODULE self = nullptr;
};

TEST_F(SatelliteChoiceTest, SystemLocaleFirst) {
    WriteSatellite("CHS");
    WriteSatellite("CHT");
    WriteSatellite("ENU");
    EXPECT_EQ(TextAfterAttach(), "CHS");
}

TEST_F(SatelliteChoiceTest, UserLocaleWhenTheSystemOneIsMissing) {
    WriteSatellite("CHT");
    WriteSatellite("ENU");
    EXPECT_EQ(TextAfterAttach(), "CHT");
}

TEST_F(SatelliteChoiceTest, EnglishLast) {
    WriteSatellite("ENU");
    EXPECT_EQ(TextAfterAttach(), "ENU");
}

TEST_F(SatelliteChoiceTest, OwnTableWhenNoneIsFoundAndCodeIsNeverRun) {
    // A shared object under a satellite's name is passed over: satellites are data.
    qxtest::WriteFile(dir / "QuorvixDb_CHS.dll", qxtest::ReadFile("/proc/self/exe"));
    EXPECT_EQ(qx::AnsiToUtf8(TextAfterAttach()), "QuorvixDB \xE8\xA2\xAB\xE9\x87\x8A\xE6\x94\xBE");
    EXPECT_EQ(Config().satellite, nullptr);
}

}  // namespace
