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

const std::string kOwnText = "QuorvixDB \xE8\xA2\xAB\xE9\x87\x8A\xE6\x94\xBE";  // UTF-8

// What an attach and an object's construction made the source of the component's messages.
struct Chosen {
    std::string text;  // string 34504 as that source gives it, in UTF-8
    bool satelliteLoaded = false;
};

// The component's own module is a data file in a private folder, so the satellites it looks
// for beside itself are the case's own: a string table holding its abbreviation, or (for the
// abbreviations in `programs`) a shared object under a satellite's name.
Chosen ChooseIn(const std::vector<std::string>& tables, const std::vector<std::string>& programs) {
    qxtest::TempDir dir;
    EXPECT_TRUE(qx::WriteStringContainer(dir / "QuorvixDb.dll", {{1, u"own module"}}));
    for (const std::string& abbreviation : tables)
        EXPECT_TRUE(qx::WriteStringContainer(dir / ("QuorvixDb_" + abbreviation + ".dll"),
                                             {{kIdReleased, qx::Utf8ToWide(abbreviation)}}));
    for (const std::string& abbreviation : programs)
        qxtest::WriteFile(dir / ("QuorvixDb_" + abbreviation + ".dll"),
                          qxtest::ReadFile("/proc/self/exe"));
    HMODULE self = LoadLibraryA((dir / "QuorvixDb.dll").c_str());
    EXPECT_NE(self, nullptr) << qx::LastLoadError();
    if (self == nullptr) return {};
    QxRegUseFile((dir / "registry").c_str());
    DllMain(self, DLL_PROCESS_ATTACH, nullptr);
    Chosen chosen;
    chosen.satelliteLoaded = Config().satellite != nullptr;
    qx::ComPtr<IClassFactory> factory;
    DllGetClassObject(CLSID_QXDb, IID_IClassFactory, reinterpret_cast<void**>(factory.Out()));
    qx::ComPtr<IUnknown> object;
    factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object.Out()));
    char text[256];
    LoadStringA(Module().ResourceInstance(), kIdReleased, text, sizeof text);
    chosen.text = qx::AnsiToUtf8(text);
    object = {};
    DllUnregisterServer();  // frees the satellite and hands the texts back to our own table
    char own[256];
    LoadStringA(Module().ResourceInstance(), kIdReleased, own, sizeof own);
    EXPECT_EQ(qx::AnsiToUtf8(own), kOwnText);
    DllMain(self, DLL_PROCESS_DETACH, nullptr);
    QxRegUseFile(nullptr);
    FreeLibrary(self);
    return chosen;
}

TEST(SatelliteChoiceTest, SystemLocaleThenUserLocaleThenEnglishThenTheOwnTable) {
    qxtest::ScopedEnv system{"QX_LOCALE_SYSTEM", "zh_CN.UTF-8"};
    qxtest::ScopedEnv user{"QX_LOCALE_USER", "zh_TW"};
    struct Case {
        const char* what;
        std::vector<std::string> tables, programs;
        std::string text;
        bool satelliteLoaded;
    };
    const Case cases[] = {
        {"the system locale's first", {"CHS", "CHT", "ENU"}, {}, "CHS", true},
        {"the user locale's when the system's is missing", {"CHT", "ENU"}, {}, "CHT", true},
        {"English last", {"ENU"}, {}, "ENU", true},
        {"the own table when none is found", {}, {}, kOwnText, false},
        // Satellites are data: code under a satellite's name is passed over, never run.
        {"a program is no satellite", {}, {"CHS"}, kOwnText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Chosen chosen = ChooseIn(c.tables, c.programs);
        EXPECT_EQ(chosen.text, c.text);
        EXPECT_EQ(chosen.satelliteLoaded, c.satelliteLoaded);
    }
}

}  // namespace
