// C runtime streams over the drive mapping: what opens, what fails with which Windows error,
// and that a failed write shows at the write.
#include "platform/files/streams.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/errors.h"
#include "tests/support/test_env.h"

namespace {

// Points the drive root at a temporary directory, so "C:\data" means "c/data" inside it. dir must
// stay declared before root, whose initializer reads its path.
class StreamsTest : public ::testing::Test {
  protected:
    qxtest::TempDir dir;
    qxtest::ScopedEnv root{"QX_DRIVE_ROOT", dir.path().c_str()};
};

TEST_F(StreamsTest, DrivePathsMapAndAppendingStartsAtTheEnd) {
    qxtest::MakeDirs(dir / "c/data");
    {
        // The inner block closes the stream before the file is read back by other means.
        qx::Stream out(qx::OpenStream("C:\\data\\f.txt", "wb"));
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(qx::WriteStream(out.get(), "abc", 3));
    }
    EXPECT_EQ(qxtest::ReadFile(dir / "c/data/f.txt"), "abc");
    {
        // Forward slashes and a lower-case drive letter must reach the file written above.
        qx::Stream out(qx::OpenStream("c:/data/f.txt", "ab"));
        ASSERT_NE(out, nullptr);
        // The position is checked before anything is written: append mode must already report 3,
        // the current length.
        EXPECT_EQ(qx::TellStream(out.get()), 3);
        EXPECT_TRUE(qx::WriteStream(out.get(), "de", 2));
    }
    qx::Stream in(qx::OpenStream("C:\\data\\f.txt", "rb"));
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(qx::SeekStream(in.get(), 0, SEEK_END));
    EXPECT_EQ(qx::TellStream(in.get()), 5);
    ASSERT_TRUE(qx::SeekStream(in.get(), 1, SEEK_SET));
    char buffer[8];
    size_t done = 0;
    // Eight bytes are requested but 5 - 1 = 4 remain. Reaching the end is still success, and done
    // holds the real count.
    ASSERT_TRUE(qx::ReadStream(in.get(), buffer, sizeof buffer, &done));
    EXPECT_EQ(std::string(buffer, done), "bcde");
}

TEST_F(StreamsTest, FailuresLeaveTheWindowsErrorOfTheSameFailure) {
    qxtest::MakeDirs(dir / "folder");
    qxtest::WriteFile(dir / "plain", "x");
    struct Case {
        std::string path;
        const char* mode;
        LONG error;
    };
    // A missing last component gives "file not found", while a missing folder on the way gives
    // "path not found". A folder opened as a file is "access denied" in each mode.
    const Case cases[] = {
        {dir / "missing.xml", "rb", ERROR_FILE_NOT_FOUND},
        {dir / "no/such/folder/f.xml", "rb", ERROR_PATH_NOT_FOUND},
        {dir / "no/such/folder/f.xml", "wb", ERROR_PATH_NOT_FOUND},
        {dir / "plain/f.xml", "wb", ERROR_PATH_NOT_FOUND},  // a file where a folder should be
        {dir / "folder", "rb", ERROR_ACCESS_DENIED},
        {dir / "folder", "wb", ERROR_ACCESS_DENIED},
        {dir / "folder", "ab", ERROR_ACCESS_DENIED},
        {"X:\\nothing\\here.xml", "rb", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(qx::OpenStream(c.path.c_str(), c.mode), nullptr) << c.path << " " << c.mode;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << c.path << " " << c.mode;
    }
    SetLastError(0);
    EXPECT_EQ(qx::OpenStream(nullptr, "rb"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(StreamsTest, AFullDeviceFailsTheWriteItself) {
    // This Linux device opens normally but refuses writes for lack of space. Three bytes would fit
    // in a C stream's buffer, so the failure shows here only if WriteStream pushes them out.
    qx::Stream out(qx::OpenStream("/dev/full", "wb"));
    ASSERT_NE(out, nullptr);
    SetLastError(0);
    EXPECT_FALSE(qx::WriteStream(out.get(), "abc", 3));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
}

}  // namespace
