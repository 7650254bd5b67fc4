// The component's static build attached as the loader would attach the shared module, against
// a private registry file; detached and its log closed at the end of the scope.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/log/db_log.h"
#include "core/module/module.h"
#include "platform/clock/clock.h"
#include "platform/codepage/codepage.h"
#include "platform/dynlib/dynlib.h"
#include "platform/registry/registry.h"
#include "tests/support/test_env.h"

namespace qxtest {

class AttachedComponent {
  public:
    // Attaches at once unless told to wait (to put registry values in place first).
    explicit AttachedComponent(bool attachNow = true) {
        QxRegUseFile((dir / "registry").c_str());
        if (attachNow) Attach();
    }
    ~AttachedComponent() {
        Detach();
        TheLog().Close();
        TheLog().SetLevel(9);
        QxRegUseFile(nullptr);
    }
    AttachedComponent(const AttachedComponent&) = delete;
    AttachedComponent& operator=(const AttachedComponent&) = delete;

    void Attach() {
        instance = QxModuleFromAddress(reinterpret_cast<const void*>(&DllMain));
        DllMain(instance, DLL_PROCESS_ATTACH, nullptr);
    }
    void Detach() {
        if (instance != nullptr) DllMain(instance, DLL_PROCESS_DETACH, nullptr);
        instance = nullptr;
    }
    // Attaches with the log open at level 9 in the folder's logs/, so every line is written.
    void AttachWithLog() {
        MakeDirs(dir / "logs");
        SetConfig("Debug", "9");
        SetConfig("logpath", dir / "logs");
        Attach();
        ASSERT_TRUE(TheLog().IsOpen());
    }
    // The log's text so far; the writer's path may use "\\" as Windows would.
    static std::u16string LogText() {
        std::string path = TheLog().Path();
        std::replace(path.begin(), path.end(), '\\', '/');
        return qx::AnsiToWide(ReadFile(path));
    }
    // Sets a text value of the component's configuration key.
    void SetConfig(const char* name, const std::string& text) {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix\\QuorvixDb", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }

    TempDir dir;
    ScopedEnv drives{"QX_DRIVE_ROOT", (dir / "drives").c_str()};
    HINSTANCE instance = nullptr;
};

}  // namespace qxtest
