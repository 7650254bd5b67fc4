// The Sybase loader, seen through a probe program that carries it as the component does:
// which files it takes for the CS and the CT library under each search path, install folder and
// registry state, the boxes of a failed load, and that a library missing a required entry point
// or found only in part leaves nothing loaded.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/loader_probe.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using qxtest::FromHex;
using qxtest::ProbeRun;
using qxtest::Quoted;
using qxtest::RunProbe;

constexpr char kSystemLibrary[] = "/usr/lib/x86_64-linux-gnu/libct.so.4";

std::string Line(const ProbeRun& run, const std::string& key) {
    const auto found = run.lines.find(key);
    return found == run.lines.end() ? "<none>" : found->second;
}

class SybaseLoader : public ::testing::Test {
  protected:
    void SetUp() override {
        system_ = fs::canonical(kSystemLibrary).string();
        Place("both", {"libcs.so", "libct.so"});
        Place("ctonly", {"libct.so.4"});
        Place("csonly", {"libcs.so"});
        Place("install/dll", {"libcs.so", "libct.so"});
        Place("install4/dll", {"libct.so.4"});
        qxtest::MakeDirs(dir / "empty");
        qxtest::MakeDirs(dir / "nothing");
    }
    // Copies of the stand-in under the given names.
    void Place(const std::string& folder, std::initializer_list<const char*> names) {
        qxtest::MakeDirs(dir / folder);
        for (const char* name : names)
            fs::copy_file(QX_CTLIB_STANDIN, dir / folder + "/" + name);
    }
    static bool CanHide() {
        return geteuid() == 0 && std::system("unshare -m true >/dev/null 2>&1") == 0;
    }
    // The probe under a search path, with the system's FreeTDS hidden in a private mount
    // namespace when asked.
    ProbeRun Run(const std::string& searchPath, const std::string& arguments, bool hide) const {
        std::string command = Quoted(QX_SYBASE_PROBE) + " " + arguments;
        if (hide)
            command =
                "unshare -m sh -c 'mount --bind /dev/null \"$1\" && shift && exec \"$@\"' "
                "hide " +
                Quoted(system_) + " " + command;
        return RunProbe("XDG_RUNTIME_DIR=" + Quoted(dir.path()) +
                        " LD_LIBRARY_PATH=" + Quoted(searchPath) + " " + command);
    }

    qxtest::TempDir dir;
    std::string system_;
};

TEST_F(SybaseLoader, FindsBothLibrariesByPlainNameElseInTheInstallFolder) {
    struct Case {
        const char* what;
        std::string searchPath, arguments;
        bool hide;
        std::string cs, ct;
    };
    const std::vector<Case> cases = {
        {"both names on the search path", dir / "both", "key", false, dir / "both/libcs.so",
         dir / "both/libct.so"},
        {"the CS library inside the CT library", dir / "ctonly", "key", false,
         dir / "ctonly/libct.so.4", dir / "ctonly/libct.so.4"},
        {"the system's FreeTDS", dir / "nothing", "key", false, system_, system_},
        {"the install folder", dir / "nothing", "key folder=" + dir / "install", true,
         dir / "install/dll/libcs.so", dir / "install/dll/libct.so"},
        {"one library for both in the install folder", dir / "nothing",
         "key folder=" + dir / "install4", true, dir / "install4/dll/libct.so.4",
         dir / "install4/dll/libct.so.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hide && !CanHide()) {
            std::printf("skipped (needs root and unshare -m): %s\n", c.what);
            continue;
        }
        const ProbeRun run = Run(c.searchPath, c.arguments, c.hide);
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(Line(run, "loaded"), "1");
        EXPECT_EQ(Line(run, "boxes"), "0");
        EXPECT_EQ(Line(run, "cs"), c.cs);
        EXPECT_EQ(Line(run, "ct"), c.ct);
        EXPECT_EQ(Line(run, "resolved"), "30");  // every entry point but ct_keydata
        EXPECT_EQ(Line(run, "keydata"), "0");
        EXPECT_EQ(Line(run, "second"), "1");
        EXPECT_EQ(Line(run, "mapped_after_unload"), "");
    }
}

// No load at all without the install's key, even when the libraries are on the search path;
// a library that lacks a required entry point counts as not loaded and is let go of, so that
// the next call tries again instead of calling an empty slot. Neither shows a box.
TEST_F(SybaseLoader, NoKeyOrAMissingEntryPointLoadsNothingAndShowsNoBox) {
    struct Case {
        const char* what;
        std::string searchPath, arguments;
    };
    for (const Case& c : {Case{"no Setup key", dir / "both", ""},
                          Case{"ct_param missing", QX_CTLIB_STANDIN_INCOMPLETE, "key"}}) {
        SCOPED_TRACE(c.what);
        const ProbeRun run = Run(c.searchPath, c.arguments, false);
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(Line(run, "loaded"), "0");
        EXPECT_EQ(Line(run, "mapped"), "");
        EXPECT_EQ(Line(run, "second"), "0");
        EXPECT_EQ(Line(run, "boxes_after_second"), "0");
    }
}

// A library found nowhere: one box naming the install-folder paths tried, whatever Silence
// says; a CS library loaded before is let go of; the next call tries everything again.
TEST_F(SybaseLoader, ALibraryFoundNowhereShowsABoxNamingThePathsTried) {
    if (!CanHide()) GTEST_SKIP() << "needs root and unshare -m to hide the system's FreeTDS";
    const std::string empty = dir / "empty";
    struct Case {
        const char* what;
        std::string searchPath, text;
    };
    for (const Case& c : {Case{"neither library", dir / "nothing",
                               "Sybase libcs.so load fail!\n\n" + empty + "\\dll\\libcs.so\n" +
                                   empty + "\\dll\\libct.so.4"},
                          Case{"the CT library", dir / "csonly",
                               "Sybase libct.so load fail!\n\n" + empty + "\\dll\\libct.so\n" +
                                   empty + "\\dll\\libct.so.4"}}) {
        SCOPED_TRACE(c.what);
        const ProbeRun run = Run(c.searchPath, "key folder=" + empty, true);
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(Line(run, "loaded"), "0");
        EXPECT_EQ(Line(run, "boxes"), "1");
        EXPECT_EQ(FromHex(Line(run, "box")), c.text);
        EXPECT_EQ(Line(run, "caption"), "QuorvixDB");
        EXPECT_EQ(Line(run, "type"), "64");  // the information icon
        EXPECT_EQ(Line(run, "mapped"), "");
        EXPECT_EQ(Line(run, "second"), "0");
        EXPECT_EQ(Line(run, "boxes_after_second"), "2");
    }
}

}  // namespace
