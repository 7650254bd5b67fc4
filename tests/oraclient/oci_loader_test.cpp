/*
 * Checks how the Oracle client library is found through the registry, loaded once per process and
 * let go again. The parameterised test builds registry keys and library copies in a temporary
 * folder, calls LoadOciLibrary, and compares the mapped file, the function table and the recorded
 * message boxes with the expected outcome. The remaining tests cover repeated and concurrent
 * loads, the shared fetch count and the registry search by itself. The loaded library is
 * process-wide state, so these tests rely on the fixture's TearDown, which frees it.
 */
#include "oraclient/oci_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "oraclient/registry_search.h"
#include "tests/oraclient/oci_fixture.h"
#include "tests/support/loader_probe.h"

namespace {

using ocitest::OciTest;

// Tells the user that connecting to Oracle failed because libclntsh.so was not found, and to check
// the registry entry. The sink receives ANSI text, so this is converted before comparing.
const std::u16string kNothingFound =
    u"连接Oracle失败！\n\n原因：libclntsh.so没有找到，请检查注册表项。";

struct Placed {
    const char* path;  // below the test's folder
    bool lacking;      // the build without OCIStmtFetch
};

// One arrangement of registry and files together with the outcome expected from it. Unset sources
// are left out altogether, so a case shows which fallback the search reaches.
struct Layout {
    const char* name;
    // Keys below SOFTWARE\ORACLE with their "API" value ({T} is the test's folder); null: a key
    // without the value.
    std::vector<std::pair<const char*, const char*>> oracleKeys;
    std::vector<Placed> placed;
    // The "Path" value of SOFTWARE\Quorvix\Common; null: none; "-": the key without it.
    const char* commonPath;
    const char* loaded;  // the file loaded, below the test's folder; null: none
    // Stated apart from the loaded file, because failure does not always bring a box: a library
    // lacking an entry point ends with one box when it sits in the "API" folder, but with none
    // when it sits at the common path.
    size_t boxes;
};

// Puts the folder in place of each {T}: "{T}/client" with folder "/tmp/a" gives "/tmp/a/client",
// and a text without the mark comes back unchanged. Every round searches from the start again, so
// the folder itself must not contain {T}.
std::string Filled(std::string text, const std::string& folder) {
    for (size_t at; (at = text.find("{T}")) != std::string::npos;)
        text.replace(at, 3, folder);
    return text;
}

// Adds the Layout parameter to the common fixture; the suite instantiated below supplies the
// values.
class OciLoaderLayout : public OciTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(OciLoaderLayout, LoadsWhatTheSearchFinds) {
    const Layout& layout = GetParam();
    qxtest::ScopedEnv drives("QX_DRIVE_ROOT", (dir_ / "drives").c_str());
    for (const auto& [key, api] : layout.oracleKeys) {
        const std::string path = std::string("SOFTWARE\\ORACLE\\") + key;
        if (api != nullptr)
            ocitest::SetText(path.c_str(), "API", Filled(api, dir_.path()));
        else
            ocitest::CreateKey(path);
    }
    // The null test has to come first, since a std::string cannot be built from a null pointer.
    if (layout.commonPath != nullptr && std::string(layout.commonPath) == "-")
        ocitest::CreateKey("SOFTWARE\\Quorvix\\Common");
    else if (layout.commonPath != nullptr)
        ocitest::SetText("SOFTWARE\\Quorvix\\Common", "Path",
                         Filled(layout.commonPath, dir_.path()));
    for (const Placed& file : layout.placed) {
        // copy_file does not create folders, so the parents are made first. A real copy, not a
        // link, keeps the canonical path compared below inside the test's folder.
        const std::filesystem::path target = dir_ / file.path;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(
            (file.lacking ? ocitest::kLackingDir : ocitest::kStandinDir) + "/libclntsh.so", target);
    }

    // A relative path would resolve here: nothing may be loaded from the working folder.
    const std::filesystem::path working = std::filesystem::current_path();
    // CommonKeyWithoutPath depends on this: its library lies at Db/libclntsh.so right here, where
    // a missing "Path" taken as an empty prefix would find it.
    std::filesystem::current_path(dir_.path());
    const int result = LoadOciLibrary();
    // Put back before the first ASSERT, which would leave the function and keep the changed folder
    // for later tests.
    std::filesystem::current_path(working);
    const OciFunctionTable* table = LoadedOci();
    if (layout.loaded != nullptr) {
        EXPECT_EQ(1, result);
        ASSERT_NE(nullptr, table);
        EXPECT_EQ(std::filesystem::canonical(dir_ / layout.loaded).string(),
                  qx::ModuleFileName(table->module));
        // The entry point that the lacking build is without, so this also tells the two builds
        // apart.
        EXPECT_NE(nullptr, table->OCIStmtFetch);
        // In LackingOneThenAGoodOne this shows that the refused library is no longer mapped beside
        // the good one.
        EXPECT_EQ(1u, qxtest::MappedFiles("libclntsh.so").size());
    } else {
        EXPECT_EQ(0, result);
        EXPECT_EQ(nullptr, table);
        // A library refused for a missing entry point is let go again.
        EXPECT_TRUE(qxtest::MappedFiles("libclntsh.so").empty());
    }
    ASSERT_EQ(layout.boxes, boxes_.size());
    for (const ocitest::Box& box : boxes_) {
        EXPECT_EQ(qx::WideToAnsi(kNothingFound), box.text);
        EXPECT_EQ("QuorvixDb", box.caption);
        EXPECT_EQ(MB_OK | MB_ICONEXCLAMATION, box.type);
    }
}

// The names become part of the test names, for which GoogleTest wants letters, digits or
// underscores and no duplicates.
INSTANTIATE_TEST_SUITE_P(
    Layouts, OciLoaderLayout,
    ::testing::Values(
        Layout{"ApiOneLevelDown",
               {{"KEY_OraClient", "{T}/client"}},
               {{"client/libclntsh.so", false}},
               nullptr,
               "client/libclntsh.so",
               0},
        // Depth first in enumeration order: A has no value, B's child has it, C is later.
        Layout{"ApiTwoLevelsDown",
               {{"A_Home", nullptr}, {"B_Home\\Client", "{T}/second"}, {"C_Home", "{T}/third"}},
               {{"second/libclntsh.so", false}, {"third/libclntsh.so", false}},
               nullptr,
               "second/libclntsh.so",
               0},
        Layout{"ApiFolderHoldsItInBin",
               {{"KEY_OraClient", "{T}/home"}},
               {{"home/bin/libclntsh.so", false}},
               nullptr,
               "home/bin/libclntsh.so",
               0},
        Layout{"ApiFolderEmptyThenCommonPath",
               {{"KEY_OraClient", "{T}/none"}},
               {{"common/Db/libclntsh.so", false}},
               "{T}/common/",
               "common/Db/libclntsh.so",
               0},
        Layout{"KeyWithoutApiThenCommonPath",
               {{"KEY_OraClient", nullptr}},
               {{"common/Db/libclntsh.so", false}},
               "{T}/common/",
               "common/Db/libclntsh.so",
               0},
        // Without its separator the folder's last name runs into "Db".
        Layout{"CommonPathWithoutSeparator",
               {},
               {{"commonDb/libclntsh.so", false}},
               "{T}/common",
               "commonDb/libclntsh.so",
               0},
        Layout{"CommonPathWithoutSeparatorFindsNothing",
               {},
               {{"common/Db/libclntsh.so", false}},
               "{T}/common",
               nullptr,
               1},
        Layout{"CommonPathOnADrive",
               {},
               {{"drives/c/Quorvix/Db/libclntsh.so", false}},
               "C:\\Quorvix\\",
               "drives/c/Quorvix/Db/libclntsh.so",
               0},
        Layout{"NothingAnywhere", {}, {}, nullptr, nullptr, 1},
        Layout{"CommonKeyWithoutPath", {}, {{"Db/libclntsh.so", false}}, "-", nullptr, 1},
        // A library without every entry point counts as not found; the search goes on.
        Layout{"LibraryLackingAnEntryPoint",
               {{"KEY_OraClient", "{T}/old"}},
               {{"old/libclntsh.so", true}},
               nullptr,
               nullptr,
               1},
        Layout{"LackingOneThenAGoodOne",
               {{"KEY_OraClient", "{T}/old"}},
               {{"old/libclntsh.so", true}, {"common/Db/libclntsh.so", false}},
               "{T}/common/",
               "common/Db/libclntsh.so",
               0},
        Layout{"LackingOneAtTheCommonPath",
               {},
               {{"common/Db/libclntsh.so", true}},
               "{T}/common/",
               nullptr,
               0}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST_F(OciTest, LoadedOnceTheRegistryIsNotReadAgain) {
    UseStandin();
    ASSERT_EQ(1, LoadOciLibrary());
    const HMODULE module = LoadedOci()->module;
    // With the registry now empty, a second search would return 0 and show a box; the unchanged
    // module and the empty box list show that none took place.
    QxRegUseFile((dir_ / "empty-registry").c_str());
    EXPECT_EQ(1, LoadOciLibrary());
    EXPECT_EQ(module, LoadedOci()->module);
    EXPECT_TRUE(boxes_.empty());
    // One release is enough after two successful loads: the calls are not counted against each
    // other.
    FreeOciLibrary();
    EXPECT_EQ(nullptr, LoadedOci());
    EXPECT_TRUE(qxtest::MappedFiles("libclntsh.so").empty());
}

// A failed search is not remembered. Each failing call searches again and shows another box, and
// once the registry names the folder the third call succeeds without restarting the process.
TEST_F(OciTest, NothingFoundShowsItsBoxAtEveryCall) {
    EXPECT_EQ(0, LoadOciLibrary());
    EXPECT_EQ(0, LoadOciLibrary());
    EXPECT_EQ(2u, boxes_.size());
    UseStandin();
    EXPECT_EQ(1, LoadOciLibrary());
    EXPECT_EQ(2u, boxes_.size());
}

TEST_F(OciTest, FetchCountIsProcessWide) {
    EXPECT_EQ(0, oraclient::get_fetch_count());
    // The typed argument selects the constructor taking a fetch count. It changes the value that
    // the free functions read and write, without a logon.
    oraclient::connection counted(uint16_t{250});
    EXPECT_EQ(250, oraclient::get_fetch_count());
    oraclient::set_fetch_count(7);
    EXPECT_EQ(7, oraclient::get_fetch_count());
}

// The search in detail: the first key holding the value ends it, a longer value than 260
// bytes is not found, and a missing subtree reports 0.
TEST_F(OciTest, RegistrySearchIsDepthFirstAndBounded) {
    // The value lies two levels below A, while B holds one directly. Going by levels would return
    // "later"; finishing A's subtree first returns "deep".
    ocitest::SetText("SOFTWARE\\Probe\\A\\Deep\\Deeper", "V", "deep");
    ocitest::SetText("SOFTWARE\\Probe\\B", "V", "later");
    std::string out;
    EXPECT_EQ(1, FindRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Probe", "V", out));
    EXPECT_EQ("deep", out);

    // 260 characters and the terminating zero make 261 bytes, one too many; the 259 tried next
    // make exactly 260. The result is 1 in both cases, so a caller learns from the text, not from
    // the result, whether a value was found.
    ocitest::SetText("SOFTWARE\\Long", "V", std::string(260, 'x'));
    out.clear();
    EXPECT_EQ(1, FindRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Long", "V", out));
    EXPECT_EQ("", out);
    ocitest::SetText("SOFTWARE\\Long", "V", std::string(259, 'x'));
    EXPECT_EQ(1, FindRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Long", "V", out));
    EXPECT_EQ(259u, out.size());

    // A missing subtree leaves the caller's string untouched, which the non-empty start value
    // makes visible.
    out = "kept";
    EXPECT_EQ(0, FindRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", "V", out));
    EXPECT_EQ("kept", out);
    EXPECT_TRUE(boxes_.empty());
}

// Concurrent first calls load once: every caller sees the complete table of one module.
TEST_F(OciTest, OciLoaderConcurrentFirstLoadsLoadOnce) {
    UseStandin();
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and the vector does not
    // move. An element stays null if that thread's load fails, which the ASSERT below catches.
    std::vector<const OciFunctionTable*> seen(kThreads);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&seen, i] {
            if (LoadOciLibrary() == 1) seen[i] = LoadedOci();
        });
    // Joining comes before reading the results: it orders the threads' writes ahead of the checks.
    for (std::thread& thread : threads)
        thread.join();
    for (const OciFunctionTable* table : seen) {
        ASSERT_NE(nullptr, table);
        EXPECT_EQ(LoadedOci()->module, table->module);
        EXPECT_NE(nullptr, table->OCIErrorGet);
    }
    EXPECT_EQ(1u, qxtest::MappedFiles("libclntsh.so").size());
}

}  // namespace
