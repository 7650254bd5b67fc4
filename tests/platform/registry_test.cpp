/*
 * Runs the ANSI registry calls against a store kept in a text file, and checks both what the calls
 * return and what the file holds. The fixture points the store at a file in its own temporary
 * directory; the helpers wrap the raw calls, and Key owns the handles they yield. Some tests write
 * through the calls and compare the text, others plant a text and read it back through the calls.
 * The chosen file and the ANSI code page are settings that outlast a single call, so tests that
 * change them also set them back.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "tests/support/test_env.h"

using namespace std::string_literals;

namespace {

// Closes its key at the end of the scope.
class Key {
  public:
    Key() = default;
    ~Key() { Reset(); }
    // A copy would close the same handle a second time, and RegCloseKey answers that with
    // ERROR_INVALID_HANDLE.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY get() const { return key_; }
    // Closes the held handle before lending the address, so one Key can serve several calls in a
    // row. After a failed call get() is therefore null unless the call itself wrote something,
    // which several tests check.
    PHKEY out() {
        Reset();
        return &key_;
    }
    void Reset() {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = nullptr;
    }

  private:
    HKEY key_ = nullptr;
};

// The parent handle must not come from the same Key that receives the result: key.out() closes
// that handle before the registry call runs.
LONG Create(HKEY root, const char* path, Key& key, REGSAM access = KEY_ALL_ACCESS,
            DWORD* disposition = nullptr) {
    return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                           key.out(), disposition);
}

LONG Open(HKEY root, const char* path, Key& key, REGSAM access = KEY_READ) {
    return RegOpenKeyExA(root, path, 0, access, key.out());
}

// Stores exactly bytes.size() bytes and adds no terminator, so callers spell it out: "9\0"s stores
// two bytes. The s suffix matters, because a plain literal would be cut at its first NUL when
// converted to std::string.
LONG Set(HKEY key, const char* name, DWORD type, const std::string& bytes) {
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
}

// Type and bytes of a value, read with a buffer of exactly the size announced.
LONG Query(HKEY key, const char* name, DWORD* type, std::string* bytes) {
    // The first call passes no buffer and just learns the size; a missing value or a handle
    // without read access already ends here.
    DWORD size = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    std::string buffer(size, '\0');
    rc = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    // The second call writes size again, and the result is cut to that. On failure *bytes keeps
    // what it held.
    if (rc == ERROR_SUCCESS) *bytes = buffer.substr(0, size);
    return rc;
}

// The bytes of a value, or the error code as text, for one-line expectations.
std::string ValueOf(HKEY key, const char* name) {
    DWORD type = 0;
    std::string bytes;
    const LONG rc = Query(key, name, &type, &bytes);
    return rc == ERROR_SUCCESS ? bytes : "error " + std::to_string(rc);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class RegistryTest : public ::testing::Test {
  protected:
    // The file does not exist yet at this point. A test either plants one or lets its first write
    // create it.
    void SetUp() override { QxRegUseFile(file_.c_str()); }
    // Null drops the override, after which the environment decides on the file again, as
    // EnvironmentChoosesTheFile shows. This runs before dir_ is destroyed.
    void TearDown() override { QxRegUseFile(nullptr); }

    // Must stay declared before file_, whose initializer uses it; members are initialized in order
    // of declaration.
    qxtest::TempDir dir_;
    std::string file_ = dir_ / "registry";
};

TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheFile) {
    // One value with its raw bytes as the caller passes them and the line expected in the file,
    // without the line end.
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
        std::string line;
    };
    // A string gets the quoted form when it ends in exactly one terminator and fits on a line.
    // "Bare" has no terminator, "Twice" has two and "Lines" holds a newline, so they fall back to
    // hex(1). Hex data of string types is UTF-16, low byte first, so "a" becomes 61,00, while
    // other types list their bytes as they are. Numbers are little-endian in memory: 0a 00 00 00
    // reads dword:0000000a. "Short" has two bytes instead of four and so cannot be a dword line.
    const Case cases[] = {
        {"Debug", REG_SZ, "9\0"s, R"("Debug"="9")"},
        {"", REG_SZ, "default\0"s, R"(@="default")"},
        {"Say \"hi\"", REG_SZ, "a \"b\" \\c\0"s, R"("Say \"hi\""="a \"b\" \\c")"},
        {"Path", REG_EXPAND_SZ, "%HOME%\\x\0"s, R"("Path"=expand:"%HOME%\\x")"},
        {"List", REG_MULTI_SZ, "ab\0c\0\0"s,
         R"("List"=hex(7):61,00,62,00,00,00,63,00,00,00,00,00)"},
        {"Count", REG_DWORD, "\x0a\0\0\0"s, R"("Count"=dword:0000000a)"},
        {"Big", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x88"s, R"("Big"=qword:8807060504030201)"},
        {"Blob", REG_BINARY, "\x00\xff\x22"s, R"("Blob"=hex(3):00,ff,22)"},
        {"Short", REG_DWORD, "\x01\x02"s, R"("Short"=hex(4):01,02)"},
        {"Bare", REG_SZ, "12345"s, R"("Bare"=hex(1):31,00,32,00,33,00,34,00,35,00)"},
        {"Twice", REG_SZ, "x\0\0"s, R"("Twice"=hex(1):78,00,00,00,00,00)"},
        {"Lines", REG_SZ, "a\nb\0"s, R"("Lines"=hex(1):61,00,0a,00,62,00,00,00)"},
        {"None", REG_NONE, ""s, R"("None"=hex(0):)"},
        {"Custom", 0x12345, "\x7f"s, R"("Custom"=hex(12345):7f)"},
    };
    {
        // The inner scope closes this handle before the store is switched to another file below.
        Key key;
        ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix\\QuorvixDb", key));
        for (const Case& c : cases)
            ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), c.name, c.type, c.bytes));
    }
    const std::string text = qxtest::ReadFile(file_);
    EXPECT_TRUE(Contains(text, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvix\\QuorvixDb]\n")) << text;

    // Another file in between, so nothing can come from what this process remembers.
    const std::string other = dir_ / "other";
    QxRegUseFile(other.c_str());
    Key absent;
    // Finding nothing here proves that the switch took effect and the keys written above are not
    // served from memory.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix", absent));
    QxRegUseFile(file_.c_str());

    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix\\QuorvixDb", key));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The appended line end makes this a match up to the end of the line: for "None" it shows
        // that no bytes follow the colon.
        EXPECT_TRUE(Contains(text, c.line + "\n")) << text;
        DWORD type = 0;
        std::string bytes;
        ASSERT_EQ(ERROR_SUCCESS, Query(key.get(), c.name, &type, &bytes));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.bytes, bytes);
    }
}

// The reader accepts more than the writer produces: comment lines, CRLF mixed with LF, a dword
// with fewer than eight digits, hex without a type number, and the default value after named ones.
TEST_F(RegistryTest, HandWrittenFileIsRead) {
    qxtest::WriteFile(file_,
                      "; written by hand\r\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvix\\QuorvixDb]\r\n"
                      "\"logpath\"=\"C:\\\\QXLogs \\\"x\\\"\"\r\n"
                      "\"n\"=dword:A\n"
                      "\"raw\"=hex:01,ff\n"
                      "@=\"root\"\n");
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix\\QuorvixDb", key));
    // A quoted string in the file has no terminator, and reading adds it: "root" comes back as
    // five bytes.
    EXPECT_EQ("C:\\QXLogs \"x\"\0"s, ValueOf(key.get(), "logpath"));
    EXPECT_EQ("\x0a\0\0\0"s, ValueOf(key.get(), "n"));
    EXPECT_EQ("\x01\xff"s, ValueOf(key.get(), "raw"));
    EXPECT_EQ("root\0"s, ValueOf(key.get(), nullptr));
    DWORD type = 0;
    std::string bytes;
    ASSERT_EQ(ERROR_SUCCESS, Query(key.get(), "raw", &type, &bytes));
    // Plain hex: means REG_BINARY, the type the writer itself spells hex(3).
    EXPECT_EQ(REG_BINARY, type);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepIt) {
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix\\QuorvixDb", key));
    ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), "Debug", REG_SZ, "9\0"s));

    Key upper;
    ASSERT_EQ(ERROR_SUCCESS,
              Open(HKEY_LOCAL_MACHINE, "software\\QUORVIX\\quorvixdb", upper, KEY_ALL_ACCESS));
    EXPECT_EQ("9\0"s, ValueOf(upper.get(), "DEBUG"));
    // Setting under another spelling must replace the value, not add a second one, and the handle
    // opened first must see the change.
    ASSERT_EQ(ERROR_SUCCESS, Set(upper.get(), "debug", REG_SZ, "7\0"s));
    EXPECT_EQ("7\0"s, ValueOf(key.get(), "Debug"));

    DWORD disposition = 0;
    Key again;
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\QUORVIX\\QUORVIXDB", again,
                                    KEY_READ, &disposition));
    // Create with different case finds the existing key instead of making a sibling.
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);

    char name[32];
    DWORD cch = sizeof name;
    ASSERT_EQ(ERROR_SUCCESS,
              RegEnumValueA(key.get(), 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
    // The spelling of the first write survives the later write as "debug".
    EXPECT_STREQ("Debug", name);
    cch = sizeof name;
    // Index 1 is already past the end, so there is still a single value.
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumValueA(key.get(), 1, name, &cch, nullptr, nullptr, nullptr, nullptr));

    const std::string text = qxtest::ReadFile(file_);
    // Header and value are matched as one piece, which also shows that the key path kept its first
    // spelling after being opened in two others.
    EXPECT_TRUE(Contains(text,
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvix\\QuorvixDb]\n"
                         "\"Debug\"=\"7\"\n"))
        << text;
}

// The component reads "Debug" into 5 bytes and keeps what the buffer held when that fails.
TEST_F(RegistryTest, FiveByteBuffer) {
    // size is the stored length in bytes, expected both from the size query and from the read,
    // even when the read fails.
    struct Case {
        const char* label;
        std::string stored;
        LONG rc;
        DWORD size;
    };
    // Six bytes do not fit into five. "1234" with its terminator fits exactly. The unterminated
    // "12345" also fits exactly and comes back without a terminator, so success does not mean that
    // the buffer holds a C string.
    const Case cases[] = {
        {"12345 and terminator", "12345\0"s, ERROR_MORE_DATA, 6},
        {"1234 and terminator", "1234\0"s, ERROR_SUCCESS, 5},
        {"12345 unterminated", "12345"s, ERROR_SUCCESS, 5},
    };
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix\\QuorvixDb", key));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), "Debug", REG_SZ, c.stored));

        DWORD needed = 0;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegQueryValueExA(key.get(), "Debug", nullptr, nullptr, nullptr, &needed));
        EXPECT_EQ(c.size, needed);

        // The buffer is larger than the five bytes announced, and the filler reveals a write past
        // them as well as a partial write on failure.
        std::array<BYTE, 8> buffer;
        buffer.fill('Z');
        DWORD type = 0;
        DWORD size = 5;
        EXPECT_EQ(c.rc, RegQueryValueExA(key.get(), "Debug", nullptr, &type, buffer.data(), &size));
        EXPECT_EQ(REG_SZ, type);
        EXPECT_EQ(c.size, size);
        const std::string seen(reinterpret_cast<const char*>(buffer.data()), buffer.size());
        // On success the stored bytes are followed by untouched filler, for example "1234\0" and
        // then "ZZZ". On ERROR_MORE_DATA all eight bytes must still be filler.
        EXPECT_EQ(c.rc == ERROR_SUCCESS ? c.stored + std::string(8 - c.size, 'Z') : "ZZZZZZZZ"s,
                  seen);
    }
}

TEST_F(RegistryTest, MissingKeysAndValues) {
    Key key;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix", key));
    EXPECT_EQ(nullptr, key.get());

    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix", key));
    DWORD size = 16;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(key.get(), "Debug", nullptr, nullptr, nullptr, &size));
    // The empty name means the default value. A new key has none, and that is reported as missing
    // rather than as an empty string.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(key.get(), "", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(key.get(), "Debug"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(key.get(), "Nothing"));
}

TEST_F(RegistryTest, HandleOfDeletedKey) {
    Key parent;
    Key child;
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix", parent));
    ASSERT_EQ(ERROR_SUCCESS, Create(parent.get(), "QuorvixDb", child));
    ASSERT_EQ(ERROR_SUCCESS, Set(child.get(), "Debug", REG_SZ, "1\0"s));

    // A key that still has subkeys cannot be deleted, so children have to go first.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix"));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(parent.get(), "QUORVIXDB"));

    // The handle itself is still open, so the error says that the key is gone, not that the handle
    // is invalid. Writing, reading, opening and creating below it are all refused this way.
    EXPECT_EQ(ERROR_KEY_DELETED, Set(child.get(), "Debug", REG_SZ, "2\0"s));
    EXPECT_EQ("error " + std::to_string(ERROR_KEY_DELETED), ValueOf(child.get(), "Debug"));
    Key below;
    EXPECT_EQ(ERROR_KEY_DELETED, Open(child.get(), "Below", below));
    EXPECT_EQ(ERROR_KEY_DELETED, Create(child.get(), "Below", below));
    // Nothing came back to life through the stale handle.
    Key reopened;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(parent.get(), "QuorvixDb", reopened));
    // This succeeds because the child is gone. Had a stale write brought it back, the call would
    // be denied as it was above.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix"));
}

TEST_F(RegistryTest, SubkeyPathsAndHandles) {
    Key key;
    // A single trailing backslash is accepted, unlike the leading and doubled ones further down.
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix\\", key));
    ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), "Debug", REG_SZ, "3\0"s));
    // A null or empty subkey opens the same key again under a separate handle that needs its own
    // close. The cast gives both list elements one type, which the deduction needs.
    for (const char* same : {static_cast<const char*>(nullptr), ""}) {
        Key again;
        ASSERT_EQ(ERROR_SUCCESS, Open(key.get(), same, again));
        EXPECT_NE(key.get(), again.get());
        EXPECT_EQ("3\0"s, ValueOf(again.get(), "Debug"));
    }

    constexpr LONG kBadPathname = 161;
    Key bad;
    EXPECT_EQ(kBadPathname, Open(HKEY_LOCAL_MACHINE, "\\SOFTWARE", bad));
    EXPECT_EQ(kBadPathname, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\\\Quorvix", bad));
    EXPECT_EQ(nullptr, bad.get());

    // Closing a predefined root reports success and leaves it usable, as the next open shows.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
    // A bare handle instead of a Key, since the test closes it itself and goes on using the closed
    // value.
    HKEY raw = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &raw));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(raw));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(raw));
    EXPECT_EQ(ERROR_INVALID_HANDLE, Set(raw, "x", REG_SZ, "\0"s));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(nullptr));
}

TEST_F(RegistryTest, DenyOpenAndDenyCreate) {
    // Neither key exists yet: setting flags creates the key, and the flags are stored on a line of
    // their own below its header.
    ASSERT_EQ(ERROR_SUCCESS, QxRegSetKeyFlags(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked",
                                              QX_REG_DENY_OPEN | QX_REG_DENY_CREATE));
    ASSERT_EQ(ERROR_SUCCESS,
              QxRegSetKeyFlags(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix", QX_REG_DENY_CREATE));
    const std::string text = qxtest::ReadFile(file_);
    EXPECT_TRUE(Contains(text,
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Locked]\n"
                         "@flags=deny-open,deny-create\n"))
        << text;

    Key key;
    EXPECT_EQ(ERROR_ACCESS_DENIED, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", key));
    // Create on an existing key would just open it, so it is refused too, whatever the case of the
    // name.
    EXPECT_EQ(ERROR_ACCESS_DENIED, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\locked", key));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked"));
    EXPECT_EQ(nullptr, key.get());

    // deny-create refuses every level below and writes nothing; the key itself still opens.
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix\\QuorvixDb\\Deeper", key));
    EXPECT_EQ(nullptr, key.get());
    // The levels between the locked key and the requested one must not be left behind, so the file
    // has to be identical to the text read before.
    EXPECT_EQ(text, qxtest::ReadFile(file_));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix\\QuorvixDb", key));
    EXPECT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix", key));

    // The new flags replace the old ones, so 0 lifts the restriction and the same path can now be
    // created.
    ASSERT_EQ(ERROR_SUCCESS, QxRegSetKeyFlags(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix", 0));
    DWORD disposition = 0;
    EXPECT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix\\QuorvixDb", key,
                                    KEY_READ, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    // The searched text cannot match the line of the other key, which is still in the file: there
    // deny-open follows the equals sign.
    EXPECT_FALSE(Contains(qxtest::ReadFile(file_), "@flags=deny-create\n"));
}

TEST_F(RegistryTest, AccessOfTheHandle) {
    Key readOnly;
    DWORD disposition = 0;
    // KEY_READ is what the component asks for, and the key is still created.
    ASSERT_EQ(ERROR_SUCCESS,
              Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix", readOnly, KEY_READ, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    // The access asked for limits the handle even when the same call created the key.
    EXPECT_EQ(ERROR_ACCESS_DENIED, Set(readOnly.get(), "Debug", REG_SZ, "9\0"s));

    Key writable;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix", writable, KEY_WRITE));
    ASSERT_EQ(ERROR_SUCCESS, Set(writable.get(), "Debug", REG_SZ, "9\0"s));
    // KEY_WRITE does not include the right to query values, so the handle that just wrote the
    // value cannot read it.
    EXPECT_EQ("error " + std::to_string(ERROR_ACCESS_DENIED), ValueOf(writable.get(), "Debug"));
    EXPECT_EQ("9\0"s, ValueOf(readOnly.get(), "Debug"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueA(readOnly.get(), "Debug"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(writable.get(), "Debug"));
}

TEST_F(RegistryTest, AnotherProcessSeesWrites) {
    // The child inherits the file chosen in SetUp, so both processes work on the same store.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Key key;
        const bool ok = Create(HKEY_CURRENT_USER, "Software\\FromChild", key) == ERROR_SUCCESS &&
                        Set(key.get(), "Answer", REG_DWORD, "\x2a\0\0\0"s) == ERROR_SUCCESS;
        // _exit skips destructors, so the child neither removes the temporary directory nor closes
        // its key. The value must therefore be in the file once Set returns. The exit code carries
        // the result, as a failure recorded in the child would not reach the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waiting first guarantees that the child has finished writing before the parent looks.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, "Software\\FromChild", key));
    EXPECT_EQ("\x2a\0\0\0"s, ValueOf(key.get(), "Answer"));
}

// Two processes add 40 keys each to one file at the same time. A writer that saved an outdated
// picture of the store would wipe out keys of the other, and the final loop over all 80 would miss
// them.
TEST_F(RegistryTest, ConcurrentWritersKeepEachOthersKeys) {
    constexpr int kKeysEach = 40;
    std::vector<pid_t> children;
    for (const char* prefix : {"A", "B"}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            for (int i = 0; i < kKeysEach && ok; ++i) {
                Key key;
                const std::string name =
                    "SOFTWARE\\Race\\" + std::string(prefix) + std::to_string(i);
                // Each key holds its own number, so A7 stores "7" and a terminator. The loop stops
                // at the first failure and the exit code reports it.
                ok = Create(HKEY_LOCAL_MACHINE, name.c_str(), key) == ERROR_SUCCESS &&
                     Set(key.get(), "i", REG_SZ, std::to_string(i) + '\0') == ERROR_SUCCESS;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    // Both children are started before the first wait; waiting inside the loop above would run
    // them one after the other.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const char* prefix : {"A", "B"}) {
        for (int i = 0; i < kKeysEach; ++i) {
            Key key;
            const std::string name = "SOFTWARE\\Race\\" + std::string(prefix) + std::to_string(i);
            ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, name.c_str(), key)) << name;
            EXPECT_EQ(std::to_string(i) + '\0', ValueOf(key.get(), "i")) << name;
        }
    }
}

TEST_F(RegistryTest, MalformedFileRefusesEveryWrite) {
    // The fourth line is the bad one. What stands before it can be read, while the key after it is
    // not found.
    const std::string broken =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvix]\n"
        "\"Debug\"=\"9\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvix\\Old]\n"
        "this line is not a registry line\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\After]\n";
    qxtest::WriteFile(file_, broken);

    Key key;
    // Full access is granted, so the refusals below come from the state of the file and not from
    // the rights of the handle.
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix", key, KEY_ALL_ACCESS));
    EXPECT_EQ("9\0"s, ValueOf(key.get(), "Debug"));
    Key after;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\After", after));
    // Opening what exists writes nothing, so it still works.
    Key existing;
    EXPECT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix", existing));

    // One entry for each kind of change: setting, creating, deleting a value, deleting a key and
    // setting flags. The lambdas work on the handles above by reference.
    const std::pair<const char*, std::function<LONG()>> writes[] = {
        {"set", [&] { return Set(key.get(), "Debug", REG_SZ, "1\0"s); }},
        {"create", [&] { return Create(key.get(), "New", existing); }},
        {"delete value", [&] { return RegDeleteValueA(key.get(), "Debug"); }},
        {"delete key", [&] { return RegDeleteKeyA(key.get(), "Old"); }},
        {"flags", [&] { return QxRegSetKeyFlags(key.get(), nullptr, QX_REG_DENY_OPEN); }},
    };
    for (const auto& [label, write] : writes) {
        SCOPED_TRACE(label);
        EXPECT_EQ(ERROR_BADDB, write());
        // Rewriting the file from what could be read would lose the lines from the bad one on, so
        // it must stay byte for byte as it was.
        EXPECT_EQ(broken, qxtest::ReadFile(file_));
    }
}

TEST_F(RegistryTest, TextsThatDoNotParse) {
    // The lines without a remark hold a dword of nine digits where eight fill 32 bits, a character
    // that is no hex digit, text after the closing quote, and an unknown flag name.
    const char* const texts[] = {
        "\"Debug\"=\"9\"\n",                                // value before any key
        "[HKEY_NOWHERE\\SOFTWARE]\n",                       // unknown root
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\\Twice]\n",        // empty key name
        "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"a\"=\"\\n\"\n",  // unknown escape
        "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"a\"=\"open\n",   // unclosed string
        "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"a\"=dword:123456789\n",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"a\"=hex(1):41\n",  // half a UTF-16 unit
        "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"a\"=hex:4g\n",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"a\"=\"x\" junk\n",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\"a\"=\"\xff\"\n",  // not UTF-8
        "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n@flags=deny-all\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        qxtest::WriteFile(file_, text);
        // The write goes to another root than the texts name, so the refusal is about the file as
        // a whole and not about one key.
        EXPECT_EQ(ERROR_BADDB, QxRegSetKeyFlags(HKEY_CURRENT_USER, "Other", QX_REG_DENY_OPEN));
        EXPECT_EQ(text, qxtest::ReadFile(file_));
    }
}

TEST_F(RegistryTest, NewStoreHoldsTheMachineKeys) {
    // The directories above the file do not exist yet either.
    const std::string nested = dir_ / "config/qxplatform/registry";
    QxRegUseFile(nested.c_str());
    const std::pair<HKEY, const char*> builtIn[] = {
        {HKEY_LOCAL_MACHINE, "SOFTWARE"},
        {HKEY_CLASSES_ROOT, "CLSID"},
        {HKEY_CLASSES_ROOT, "TypeLib"},
        {HKEY_CLASSES_ROOT, "Interface"},
    };
    for (const auto& [root, name] : builtIn) {
        Key key;
        EXPECT_EQ(ERROR_SUCCESS, Open(root, name, key)) << name;
    }
    // The built-in keys can be opened without a file, and opening them does not create one.
    EXPECT_FALSE(qxtest::Exists(nested));

    Key key;
    // The first write creates the missing directories and saves the built-in keys along with the
    // new one.
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CLASSES_ROOT, "CLSID\\{1}", key));
    const std::string text = qxtest::ReadFile(nested);
    for (const char* header :
         {"[HKEY_LOCAL_MACHINE\\SOFTWARE]\n", "[HKEY_CLASSES_ROOT\\CLSID]\n",
          "[HKEY_CLASSES_ROOT\\CLSID\\{1}]\n", "[HKEY_CLASSES_ROOT\\Interface]\n",
          "[HKEY_CLASSES_ROOT\\TypeLib]\n"})
        EXPECT_TRUE(Contains(text, header)) << header << text;
}

TEST_F(RegistryTest, EnumerationOrderAndSmallBuffers) {
    Key key;
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvix", key));
    // Created out of order, so the expected sequence cannot come from the order of creation.
    for (const char* name : {"gamma", "_under", "alpha", "Beta"}) {
        Key child;
        ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), name, child));
    }
    // Names compare as upper case, so "_" sorts after the letters.
    const char* const expected[] = {"alpha", "Beta", "gamma", "_under"};
    char name[16];
    for (DWORD i = 0; i < 4; ++i) {
        // Set anew in each round: it goes in as the capacity with terminator and comes out as the
        // length without it, so 16 becomes 5 for "alpha".
        DWORD cch = sizeof name;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegEnumKeyExA(key.get(), i, name, &cch, nullptr, nullptr, nullptr, nullptr));
        EXPECT_STREQ(expected[i], name);
        EXPECT_EQ(std::strlen(expected[i]), cch);
    }
    DWORD cch = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumKeyExA(key.get(), 4, name, &cch, nullptr, nullptr, nullptr, nullptr));
    cch = 5;  // "gamma" needs a sixth for its terminator
    EXPECT_EQ(ERROR_MORE_DATA,
              RegEnumKeyExA(key.get(), 2, name, &cch, nullptr, nullptr, nullptr, nullptr));

    ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), "b", REG_DWORD, "\x05\0\0\0"s));
    // Set second, yet enumerated first: the empty name of the default value sorts before the
    // others.
    ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), nullptr, REG_SZ, "def\0"s));
    ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), "A", REG_SZ, "xy\0"s));
    struct Seen {
        const char* name;
        DWORD type;
        std::string bytes;
    };
    const Seen values[] = {
        {"", REG_SZ, "def\0"s}, {"A", REG_SZ, "xy\0"s}, {"b", REG_DWORD, "\x05\0\0\0"s}};
    for (DWORD i = 0; i < 3; ++i) {
        SCOPED_TRACE(values[i].name);
        char data[8] = {};
        DWORD cchName = sizeof name;
        DWORD cbData = sizeof data;
        DWORD type = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegEnumValueA(key.get(), i, name, &cchName, nullptr, &type,
                                               reinterpret_cast<BYTE*>(data), &cbData));
        EXPECT_STREQ(values[i].name, name);
        EXPECT_EQ(values[i].type, type);
        // cbData comes back as the number of bytes stored, 3 for "xy" with its terminator, and the
        // comparison uses that many.
        EXPECT_EQ(values[i].bytes, std::string(data, cbData));
    }
    DWORD cchName = sizeof name;
    DWORD cbData = 2;
    BYTE data[2] = {'Z', 'Z'};
    // Index 1 is "A" with three bytes and the buffer has two: the call reports the needed size and
    // leaves the buffer alone.
    EXPECT_EQ(ERROR_MORE_DATA,
              RegEnumValueA(key.get(), 1, name, &cchName, nullptr, nullptr, data, &cbData));
    EXPECT_EQ(3u, cbData);
    EXPECT_EQ('Z', data[0]);
    cchName = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumValueA(key.get(), 3, name, &cchName, nullptr, nullptr, nullptr, nullptr));
}

// Lengths count what the ANSI calls hand out: 中文 is 4 bytes under 936 and 6 under UTF-8.
TEST_F(RegistryTest, InfoOfAKeyCountsAndMeasuresInAnsi) {
    for (UINT codePage : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(codePage);
        // Must come before the conversion below, as it decides which bytes the narrow strings
        // consist of.
        QxSetAnsiCodePage(codePage);
        const std::string chinese = qx::WideToAnsi(u"中文");
        Key key;
        ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Info", key));
        for (const std::string& name : {std::string("ab"), chinese}) {
            Key child;
            ASSERT_EQ(ERROR_SUCCESS, Create(key.get(), name.c_str(), child));
        }
        ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), "Path", REG_SZ, chinese + '\0'));
        ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), "n", REG_DWORD, "\x05\0\0\0"s));
        // The odd starting values expose a result that the call fails to write, which a zero would
        // hide.
        DWORD subKeys = 99, maxSubKey = 99, maxClass = 99, values = 99, maxName = 99, maxData = 99,
              security = 99;
        DWORD written[2] = {1, 1};
        ASSERT_EQ(ERROR_SUCCESS,
                  RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKey,
                                   &maxClass, &values, &maxName, &maxData, &security, written));
        EXPECT_EQ(2u, subKeys);
        // The Chinese name is the longest subkey under both code pages, with 4 or 6 bytes against
        // 2 for "ab". Name lengths leave out the terminator.
        EXPECT_EQ(chinese.size(), maxSubKey);
        EXPECT_EQ(2u, values);
        EXPECT_EQ(4u, maxName);
        // Data lengths include the terminator: 5 or 7 bytes, in both cases more than the 4 of the
        // dword.
        EXPECT_EQ(chinese.size() + 1, maxData);
        EXPECT_EQ(0u, maxClass);
        EXPECT_EQ(0u, security);
        EXPECT_EQ(0u, written[0] | written[1]);
        key.Reset();
        // Children go before their parent, and under the code page that named them. The next round
        // then starts without the key, so its counts are its own.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegDeleteKeyA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Info\\" + chinese).c_str()));
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Info\\ab"));
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Info"));
    }
    QxSetAnsiCodePage(0);

    Key empty;
    ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Empty", empty));
    // Results the caller does not want may be null; here the number of subkeys is the single one
    // requested.
    DWORD subKeys = 99;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyA(empty.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, subKeys);
    Key listOnly;
    ASSERT_EQ(ERROR_SUCCESS,
              Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Empty", listOnly, KEY_ENUMERATE_SUB_KEYS));
    // The right to list subkeys alone is not enough for this call, even though the number of
    // subkeys is all it asks for.
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegQueryInfoKeyA(listOnly.get(), nullptr, nullptr, nullptr, &subKeys, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Empty"));
    EXPECT_EQ(ERROR_KEY_DELETED,
              RegQueryInfoKeyA(empty.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RegistryTest, EnvironmentChoosesTheFile) {
    // Drops the file set in SetUp, which would otherwise take precedence over the environment.
    QxRegUseFile(nullptr);
    const std::string variable = dir_ / "variable/registry";
    const std::string config = dir_ / "config";
    const std::string home = dir_ / "home";
    struct Choice {
        const char* file;
        const char* config;
        std::string expected;
    };
    // QX_REGISTRY_FILE names the file itself and wins. Next comes XDG_CONFIG_HOME and last .config
    // below HOME, both with a fixed path appended. The rows keep pointers into the strings above,
    // which have to outlive them.
    const Choice choices[] = {
        {variable.c_str(), config.c_str(), variable},
        {nullptr, config.c_str(), config + "/qxplatform/registry"},
        {nullptr, nullptr, home + "/.config/qxplatform/registry"},
        {"", "", home + "/.config/qxplatform/registry"},  // empty counts as unset
    };
    // Set for all rounds, so the fallback lands in the temporary directory and not in the real
    // home.
    qxtest::ScopedEnv homeEnv("HOME", home.c_str());
    int n = 0;
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.expected);
        qxtest::ScopedEnv fileEnv("QX_REGISTRY_FILE", c.file);
        qxtest::ScopedEnv configEnv("XDG_CONFIG_HOME", c.config);
        // The last two rows share one file, so a new name per round is needed to show that this
        // round wrote it: Choice4 cannot be mistaken for Choice3.
        const std::string keyName = "Choice" + std::to_string(++n);
        Key key;
        // The environment changes between rounds within one process, so the choice must not be
        // fixed at first use.
        ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_CURRENT_USER, keyName.c_str(), key));
        EXPECT_TRUE(Contains(qxtest::ReadFile(c.expected), "[HKEY_CURRENT_USER\\" + keyName + "]"));
    }
}

// The file is UTF-8 whatever the code page; callers see their code page's bytes.
TEST_F(RegistryTest, ChineseTextUnderBothCodePages) {
    for (UINT codePage : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(codePage);
        QxSetAnsiCodePage(codePage);
        // The same text names the key and its value, so the conversion is checked for key names,
        // value names and data at once.
        const std::string keyName = qx::WideToAnsi(u"数据库");
        const std::string text = qx::WideToAnsi(u"中文");
        const std::string keyPath = "SOFTWARE\\" + keyName;
        Key key;
        ASSERT_EQ(ERROR_SUCCESS, Create(HKEY_LOCAL_MACHINE, keyPath.c_str(), key));
        ASSERT_EQ(ERROR_SUCCESS, Set(key.get(), keyName.c_str(), REG_SZ, text + '\0'));
        EXPECT_EQ(text + '\0', ValueOf(key.get(), keyName.c_str()));

        const std::string file = qxtest::ReadFile(file_);
        // The expected text is the same in both rounds, though under 936 the caller passed
        // different bytes.
        EXPECT_TRUE(Contains(file, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + qx::WideToUtf8(u"数据库") +
                                       "]\n\"" + qx::WideToUtf8(u"数据库") + "\"=\"" +
                                       qx::WideToUtf8(u"中文") + "\"\n"))
            << file;

        Key software;
        ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, "SOFTWARE", software));
        char name[32];
        DWORD cch = sizeof name;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegEnumKeyExA(software.get(), 0, name, &cch, nullptr, nullptr, nullptr, nullptr));
        // The key is the sole child of SOFTWARE, hence index 0. cch counts bytes, not characters:
        // 6 under 936 and 9 under UTF-8 for these three.
        EXPECT_EQ(keyName, std::string(name, cch));
        // Removed so that the next round creates the key itself instead of finding this one.
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath.c_str()));
    }
    QxSetAnsiCodePage(0);
}

}  // namespace
