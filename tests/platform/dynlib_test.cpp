/*
 * Checks how LoadLibraryExA finds the dependencies of a library given by path, with and without
 * LOAD_WITH_ALTERED_SEARCH_PATH, and that the flag does not help a bare name. Both tests end by
 * looking at the mapped files, so a library that stayed loaded would show up as a failure.
 */
#include "platform/dynlib/dynlib.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/errors.h"
#include "tests/support/loader_probe.h"

namespace {

const std::string kFolder = QX_ALTERED_SEARCH_DIR;
const std::string kTop = kFolder + "/libqxalttop.so";

// A library loaded by path finds what it needs beside it only with the flag; then it holds
// its dependencies, which go with it.
TEST(AlteredSearchPath, LibraryFindsItsDependenciesInItsOwnFolder) {
    EXPECT_EQ(nullptr, LoadLibraryExA(kTop.c_str(), nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    // The load error names the dependency that was missing, not the library that was asked for.
    EXPECT_NE(std::string::npos, qx::LastLoadError().find("libqxaltmiddle.so"))
        << qx::LastLoadError();

    HMODULE top = LoadLibraryExA(kTop.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(nullptr, top) << qx::LastLoadError();
    using Value = int (*)();
    const auto value = qx::ProcAs<Value>(GetProcAddress(top, "qx_top_value"));
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(43, value());
    EXPECT_EQ(1u, qxtest::MappedFiles("libqxaltleaf.so").size());

    EXPECT_TRUE(FreeLibrary(top));
    // The name part is common to top, middle and leaf, so an empty result means the whole chain
    // was unmapped.
    EXPECT_TRUE(qxtest::MappedFiles("libqxalt").empty());
}

TEST(AlteredSearchPath, BareNameSearchesAsWithoutTheFlag) {
    EXPECT_EQ(nullptr, LoadLibraryExA("libqxalttop.so", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    EXPECT_TRUE(qxtest::MappedFiles("libqxalt").empty());
}

}  // namespace
