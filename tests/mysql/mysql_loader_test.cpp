// The client library's loader, seen through a probe program that carries the client as the
// component does: which libmariadb.so.3 it binds to, and the failure text when none loads.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "platform/codepage/codepage.h"
#include "tests/support/hidden_library.h"
#include "tests/support/loader_probe.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using qxtest::FromHex;
using qxtest::ProbeRun;
using qxtest::Quoted;
using qxtest::RunProbe;

constexpr char kSystemLibrary[] = "/usr/lib/x86_64-linux-gnu/libmariadb.so.3";

std::string Line(const ProbeRun& run, const std::string& key) {
    const auto found = run.lines.find(key);
    return found == run.lines.end() ? "<none>" : found->second;
}

class MySqlLoader : public ::testing::Test {
  protected:
    void SetUp() override {
        system_ = fs::canonical(kSystemLibrary).string();
        qxtest::MakeDirs(component);
        qxtest::MakeDirs(searched);
        qxtest::MakeDirs(nothing);
        const std::string probe = QX_MYSQL_PROBE;
        for (const std::string& file :
             {probe, fs::path(probe).parent_path().string() + "/libqxplatform.so"})
            fs::copy_file(file, component + "/" + fs::path(file).filename().string());
        probeName = fs::path(probe).filename().string();
    }
    void TearDown() override { QxSetAnsiCodePage(0); }
    std::string Env(UINT codePage, const std::string& searchPath) const {
        return "XDG_RUNTIME_DIR=" + Quoted(dir.path()) +
               " QX_ANSI_CODEPAGE=" + std::to_string(codePage) +
               " LD_LIBRARY_PATH=" + Quoted(searchPath) + " ";
    }
    // The command run with the system's copy hidden in a private mount namespace.
    std::string Hidden(const std::string& command) const {
        return "unshare -m sh -c 'mount --bind /dev/null \"$1\" && shift && exec \"$@\"' hide " +
               Quoted(system_) + " " + command;
    }

    // The client worked with the copy it found: the connect reached the network and failed
    // there.
    static void ExpectBoundTo(const ProbeRun& run, const std::string& library) {
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(Line(run, "number"), "2002") << FromHex(Line(run, "message"));
        EXPECT_EQ(run.mappedCount, 1) << "one client library only";
        EXPECT_EQ(Line(run, "mapped"), library);
    }

    qxtest::TempDir dir;
    std::string component = dir / "component";
    std::string searched = dir / "searched";
    std::string nothing = dir / "nothing";
    std::string probeName;
    std::string system_;
};

// Beside the component first, else the system's search (LD_LIBRARY_PATH, then the system's
// folders). The client works with the copy it found: the connect reaches the network and
// fails there.
TEST_F(MySqlLoader, ClientBindsToTheCopyBesideTheComponentElseTheSearchsFind) {
    fs::copy_file(system_, searched + "/libmariadb.so.3");
    const std::string beside = Quoted(component + "/" + probeName);
    struct Case {
        std::string command, expected;
    };
    std::vector<Case> cases = {
        {Env(CP_UTF8, nothing) + Quoted(QX_MYSQL_PROBE), system_},
        {Env(CP_UTF8, searched) + Quoted(QX_MYSQL_PROBE), searched + "/libmariadb.so.3"},
    };
    fs::copy_file(system_, component + "/libmariadb.so.3");
    cases.push_back({Env(CP_UTF8, searched) + beside, component + "/libmariadb.so.3"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ExpectBoundTo(RunProbe(c.command), c.expected);
    }
}

// The copy beside the component serves when the system has none.
TEST_F(MySqlLoader, ClientBindsToTheCopyBesideTheComponentWhenTheSystemHasNone) {
    QX_NEEDS_HIDDEN_LIBRARIES();
    fs::copy_file(system_, component + "/libmariadb.so.3");
    ExpectBoundTo(RunProbe(Env(CP_UTF8, nothing) + Hidden(Quoted(component + "/" + probeName))),
                  component + "/libmariadb.so.3");
}

// With no libmariadb.so.3 beside the component nor anywhere the search looks, the component
// still runs and Connect fails with the load-failure text, in the ANSI code page.
TEST_F(MySqlLoader, NoLibraryAnywhereGivesTheLoadFailureText) {
    QX_NEEDS_HIDDEN_LIBRARIES();
    for (UINT codePage : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(codePage);
        const ProbeRun run = RunProbe(Env(codePage, nothing) + Hidden(Quoted(QX_MYSQL_PROBE)));
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(Line(run, "connected"), "0");
        EXPECT_EQ(Line(run, "number"), "0");
        EXPECT_EQ(run.mappedCount, 0);
        const std::u16string text =
            u"错误号：126。装载 libmariadb.so.3 失败，无法使用MySQL数据源！                \n\n"
            u"提示:请将此文件复制到libmariadb.so.3，可能要重启服务！";
        EXPECT_EQ(FromHex(Line(run, "message")), qx::WideToAnsi(text, codePage));
    }
}

}  // namespace
