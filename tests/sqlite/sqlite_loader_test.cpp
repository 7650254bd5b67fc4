// The SQLite loader, seen through a probe program that carries it as the component does: which
// libsqlite3.so.0 the client module binds to, and the failure text when none can be loaded.
#include <dlfcn.h>
#include <unistd.h>
#include <wx/wxsqlite3.h>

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

// From the engine itself; its header clashes with wxSQLite3's names.
extern "C" const char* sqlite3_libversion(void);

namespace {

namespace fs = std::filesystem;
using qxtest::FromHex;
using qxtest::ProbeRun;
using qxtest::Quoted;
using qxtest::RunProbe;

// The engine this test program was linked with: the system's copy.
std::string SystemSqlite() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&sqlite3_libversion), &info) == 0) return {};
    return fs::canonical(info.dli_fname).string();
}

std::string Folder(const std::string& path) {
    return fs::path(path).parent_path().string();
}

class SqliteLoader : public ::testing::Test {
  protected:
    void TearDown() override { QxSetAnsiCodePage(0); }
    std::string Env(UINT codePage = CP_UTF8) const {
        return "XDG_RUNTIME_DIR=" + Quoted(dir.path()) +
               " QX_ANSI_CODEPAGE=" + std::to_string(codePage) + " ";
    }
    qxtest::TempDir dir;
};

// Beside the component first, else the system's search: a copy that the search would find
// first (through LD_LIBRARY_PATH) loses to the one beside the component.
TEST_F(SqliteLoader, ClientBindsToTheCopyBesideTheComponentElseTheSearchsFind) {
    const std::string system = SystemSqlite();
    ASSERT_FALSE(system.empty());

    const std::string component = dir / "component";
    const std::string searched = dir / "searched";
    qxtest::MakeDirs(component);
    qxtest::MakeDirs(searched);
    for (const std::string& file : {std::string(QX_SQLITE_PROBE), std::string(QX_SQLITE_MODULE),
                                    Folder(QX_SQLITE_MODULE) + "/libqxplatform.so"})
        fs::copy_file(file, component + "/" + fs::path(file).filename().string());
    for (const std::string& folder : {component, searched})
        fs::copy_file(system, folder + "/libsqlite3.so.0");
    const std::string probeName = fs::path(QX_SQLITE_PROBE).filename().string();
    const std::string viaSearch = "LD_LIBRARY_PATH=" + Quoted(searched) + " ";

    struct Case {
        std::string command;
        std::string expected;
    };
    for (const Case& c :
         {Case{viaSearch + Quoted(component + "/" + probeName), component + "/libsqlite3.so.0"},
          Case{viaSearch + Quoted(QX_SQLITE_PROBE), searched + "/libsqlite3.so.0"},
          Case{Quoted(QX_SQLITE_PROBE), system}}) {
        SCOPED_TRACE(c.command);
        const ProbeRun run = RunProbe(Env() + c.command);
        ASSERT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.lines.count("code"), 0u) << FromHex(run.lines.at("message"));
        EXPECT_EQ(run.lines.count("version") ? run.lines.at("version") : "", sqlite3_libversion());
        EXPECT_EQ(run.mappedCount, 1) << "one engine only";
        EXPECT_EQ(run.lines.count("mapped") ? run.lines.at("mapped") : "", c.expected);
    }
}

// With no libsqlite3.so.0 anywhere the component still loads and gives the dependency's
// message for code -1 with our text. The system's copy is hidden in a private mount namespace.
TEST_F(SqliteLoader, NoLibraryAnywhereGivesTheLoadFailureText) {
    QX_NEEDS_HIDDEN_LIBRARIES();
    const std::string system = SystemSqlite();
    ASSERT_FALSE(system.empty());
    const std::string folder = Folder(QX_SQLITE_PROBE) + "/";

    for (UINT codePage : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(codePage);
        const ProbeRun run =
            RunProbe(Env(codePage) +
                     "unshare -m sh -c 'mount --bind /dev/null \"$1\" && exec \"$2\"' hide " +
                     Quoted(system) + " " + Quoted(QX_SQLITE_PROBE));
        ASSERT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.lines.count("code"), 1u) << "the client loaded though the engine was hidden";
        EXPECT_EQ(run.lines.at("code"), "-1");

        const std::u16string text =
            u"装载 libsqlite3.so.0 失败，无法使用Sqlite数据源！\n\n提示:请将此文件复制到" +
            qx::Utf8ToWide(folder) + u"，可能要重启服务！";
        const wxSQLite3Exception expected(-1, wxString::FromUTF8(qx::WideToUtf8(text)));
        QxSetAnsiCodePage(codePage);
        const wxString composed = expected.GetMessage();
        const wxScopedCharBuffer message = composed.utf8_str();  // may point into composed
        EXPECT_EQ(FromHex(run.lines.at("message")),
                  qx::Utf8ToAnsi(std::string(message.data(), message.length())));
        QxSetAnsiCodePage(0);
    }
}

}  // namespace
