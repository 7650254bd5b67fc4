// For tests that run a program with a system library hidden: a bind mount of /dev/null over
// it in a private mount namespace, which needs root and `unshare -m`. Where either is refused
// such a test skips with the reason; under CI=true it fails with it instead, so that a CI run
// cannot pass with these tests unrun.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace qxtest {

// Empty when a library can be hidden here, else why not.
inline std::string WhyLibrariesCannotBeHidden() {
    if (geteuid() != 0) return "hiding a system library needs root";
    if (std::system("unshare -m true >/dev/null 2>&1") != 0)
        return "unshare -m is missing or refused here";
    return {};
}

inline bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace qxtest

// The first statement of such a test.
#define QX_NEEDS_HIDDEN_LIBRARIES()                                                           \
    do {                                                                                      \
        const std::string qx_why_not = ::qxtest::WhyLibrariesCannotBeHidden();                \
        if (!qx_why_not.empty()) {                                                            \
            if (::qxtest::UnderCi()) FAIL() << qx_why_not << ", and CI=true needs this test"; \
            GTEST_SKIP() << qx_why_not;                                                       \
        }                                                                                     \
    } while (false)
