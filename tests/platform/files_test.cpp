/*
 * Runs the Win32-style file calls on real files in a temporary directory: path mapping, opening
 * and creating, reading and writing, attributes, directories, moves and access checks. The fixture
 * supplies the directory and a fixed drive root, and resets the ANSI code page afterwards.
 * Failures are checked by the return value and, in most cases, by the GetLastError or errno value,
 * which has to be read before another call can change it.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/win32/errors.h"
#include "tests/support/test_env.h"

namespace {

class FilesTest : public ::testing::Test {
  protected:
    // A code page set by one test would otherwise carry over into the path conversion of the next;
    // 0 goes back to the default.
    void TearDown() override { QxSetAnsiCodePage(0); }
    qxtest::TempDir dir;
    qxtest::ScopedEnv root{"QX_DRIVE_ROOT", "/drives"};
};

TEST_F(FilesTest, MapPathTurnsWindowsPathsIntoNativeOnes) {
    struct Case {
        UINT codePage;
        std::string in, out;
    };
    // C:rel has no current directory of its own to refer to and maps to the same place as C:\rel.
    // In the last row the second byte of the character is 0x5C, the code of a backslash, so the
    // path must be decoded before separators are replaced, or the character would be torn apart.
    const Case cases[] = {
        {CP_UTF8, "C:\\QXLogs\\DBLogs", "/drives/c/QXLogs/DBLogs"},
        {CP_UTF8, "d:/data/x.db", "/drives/d/data/x.db"},
        {CP_UTF8, "C:", "/drives/c"},
        {CP_UTF8, "C:rel", "/drives/c/rel"},
        {CP_UTF8, "/already/native", "/already/native"},
        {CP_UTF8, "rel\\dir\\f.txt", "rel/dir/f.txt"},
        // 表 is B1 ED and 擺 ends in 0x5B.
        {CP_936, "C:\\\xB1\xED\\\x94\x5B", "/drives/c/\xE8\xA1\xA8/\xE6\x93\xBA"},
        {CP_936, "\x95\x5C.txt", "\xE6\x98\x9E.txt"},  // 昞 ends in 0x5C
    };
    for (const Case& c : cases) {
        QxSetAnsiCodePage(c.codePage);
        EXPECT_EQ(qx::MapPath(c.in), c.out) << c.in;
    }
}

// Two handles write to one file in turn. The second write through a must land at byte 10, after
// old (4 bytes), a1 and b1 (3 each). If a kept an offset of its own it would stand at 7 there and
// overwrite b1.
TEST_F(FilesTest, AppendAccessWritesAtTheEndWhateverTheOffset) {
    const std::string path = dir / "log.txt";
    qxtest::WriteFile(path, "old\n");
    HANDLE a = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    // OPEN_ALWAYS succeeds on an existing file and still sets this code, which is how a caller
    // tells an opened file from a new one.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE b = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(a, "a1\n", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(WriteFile(b, "b1\n", 3, &written, nullptr));
    EXPECT_TRUE(WriteFile(a, "a2\n", 3, &written, nullptr));
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_EQ(qxtest::ReadFile(path), "old\na1\nb1\na2\n");
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, DispositionsAndReadBack) {
    const std::string path = dir / "f.bin";
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // A missing file in a folder that exists gives this code; a missing folder, as with none/f
    // below, gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
    // The write left the position at 5. Going back to 1 leaves four bytes, so the read of 8
    // succeeds with n at 4, and n, not the buffer size, bounds the text.
    EXPECT_EQ(SetFilePointer(h, 1, nullptr, FILE_BEGIN), 1u);
    char buf[8] = {};
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "ello");
    EXPECT_EQ(GetFileSize(h, nullptr), 5u);
    CloseHandle(h);
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
    // CREATE_ALWAYS cut the existing file to nothing: the five bytes written before are gone.
    EXPECT_EQ(qxtest::ReadFile(path), "");
    EXPECT_EQ(
        CreateFileA((dir / "none/f").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CreateFileA(dir.path().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
}

TEST_F(FilesTest, AttributesDirectoriesAndMoves) {
    const std::string sub = dir / "sub";
    EXPECT_EQ(GetFileAttributesA(sub.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // One call makes one level only: a does not exist, so a/b cannot be made.
    EXPECT_FALSE(CreateDirectoryA((dir / "a/b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(GetFileAttributesA(sub.c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    qxtest::WriteFile(dir / "x.txt", "x");
    qxtest::WriteFile(dir / "y.txt", "y");
    EXPECT_FALSE(GetFileAttributesA((dir / "x.txt").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // An existing target refuses the move, and y.txt keeps its content. A plain POSIX rename would
    // replace it silently.
    EXPECT_FALSE(MoveFileA((dir / "x.txt").c_str(), (dir / "y.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(qxtest::ReadFile(dir / "y.txt"), "y");
    // The backslash in the target has to be mapped as well, or the file would land in dir under a
    // name containing a backslash.
    EXPECT_TRUE(MoveFileA((dir / "x.txt").c_str(), (dir / "sub\\z.txt").c_str()));
    EXPECT_EQ(qxtest::ReadFile(sub + "/z.txt"), "x");
    // The folder must be empty before RemoveDirectoryA can succeed.
    EXPECT_TRUE(DeleteFileA((sub + "/z.txt").c_str()));
    EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
}

// The drive letter maps as for every other call, and only the owner's write bit makes a file
// writable, as the read-only attribute does on Windows (root included).
TEST_F(FilesTest, AccessTestsPathsOverTheDriveMapping) {
    // Overrides the fixture's root, so that C: leads to the real folder c made below and D: to
    // nothing.
    qxtest::ScopedEnv drives("QX_DRIVE_ROOT", dir.path().c_str());
    qxtest::MakeDirs(dir / "c/Oracle/Db");
    qxtest::WriteFile(dir / "c/Oracle/Db/lib.so", "x");
    qxtest::WriteFile(dir / "c/Oracle/ro.txt", "x");
    ASSERT_EQ(0, chmod((dir / "c/Oracle/ro.txt").c_str(), 0444));
    struct Case {
        const char* path;
        int mode;
        int result;
        int error;
    };
    // Mode 0 asks whether the path exists, 2 for writing, 4 for reading and 6 for both; 1 is not
    // accepted and gives EINVAL even though the file exists. Dblib.so has its separator missing
    // and must not be matched to Db/lib.so.
    const Case cases[] = {
        {"C:\\Oracle\\Db\\lib.so", 0, 0, 0},
        {"c:/Oracle/Db/lib.so", 6, 0, 0},
        {"C:\\Oracle\\Db", 2, 0, 0},
        {"C:\\Oracle\\Dblib.so", 0, -1, ENOENT},
        {"D:\\Oracle\\Db\\lib.so", 0, -1, ENOENT},
        {"C:\\Oracle\\ro.txt", 4, 0, 0},
        {"C:\\Oracle\\ro.txt", 2, -1, EACCES},
        {"C:\\Oracle\\ro.txt", 1, -1, EINVAL},
    };
    for (const Case& c : cases) {
        // Cleared so that a value left by the row before cannot pass for this one.
        errno = 0;
        EXPECT_EQ(c.result, _access(c.path, c.mode)) << c.path << " " << c.mode;
        if (c.result != 0) {
            EXPECT_EQ(c.error, errno) << c.path << " " << c.mode;
        }
    }
}

}  // namespace
