/*
 * Keeps the registry tree in a text file and runs callbacks that view or change it. A read takes
 * the process mutex, loads the file's text, parses it unless the same text is cached, and passes
 * on the cached tree. An update also takes a lock between processes, parses the file anew, lets
 * the callback edit a private tree and replaces the file only if the serialized form has changed.
 * Callbacks run with the mutex held, so they must not call ReadRegistry or UpdateRegistry
 * themselves. What the writing half produces the parsing half must accept, or a store could not be
 * read back.
 */
#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/codepage/codepage.h"
#include "platform/files/atomic_file.h"

namespace qx {

namespace {

// Indexed by the numeric value of RegRoot, so the order must match it. The names also begin the
// headers in the file, and ParseHeader refuses a header with any other.
constexpr const char* kRootNames[kRegRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                   "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

// Folds ASCII letters only, whatever the locale. The bytes of multi-byte UTF-8 characters are 0x80
// or above and pass unchanged, so accented letters that differ in case make different names.
char FoldUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldUpper(a[i]) != FoldUpper(b[i])) return false;
    return true;
}

// ---- UTF-8 <-> UTF-16 for the file, strict so that nothing changes on the way through.

bool Utf8ToUtf16(std::string_view in, std::u16string* out) {
    // The smallest code point that needs n bytes, indexed by n. It serves to refuse overlong
    // forms: C0 80 decodes to 0, which is below kShortest[2] = 0x80.
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    for (size_t i = 0; i < in.size();) {
        const auto lead = static_cast<unsigned char>(in[i]);
        size_t n = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            n = 1;
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            n = 2;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            n = 3;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            n = 4;
            cp = lead & 0x07;
        } else {
            return false;
        }
        // Tested before the trail bytes are read, so a sequence cut off at the end of the text
        // fails instead of reading past it.
        if (i + n > in.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const auto trail = static_cast<unsigned char>(in[i + k]);
            if ((trail & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (trail & 0x3F);
        }
        if (cp < kShortest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        // Such a code point becomes a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
        // ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return true;
}

// ---- Text form.

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, uint64_t v, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHexDigits[(v >> shift) & 0xF];
}

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// A string written as "..." must read back as the same code units: one terminator at the
// end, none inside, and no control character that would break the line.
bool QuotableText(const std::u16string& text, std::string* utf8) {
    // An empty text has no terminator, so it is left to the hex form. That keeps it apart from a
    // lone terminator, which is written as an empty pair of quotes.
    if (text.empty() || text.back() != u'\0') return false;
    const std::u16string_view body(text.data(), text.size() - 1);
    for (char16_t c : body)
        if (c < 0x20) return false;
    return qx::AppendStrictUtf8(body, utf8);
}

std::vector<BYTE> Utf16LeBytes(const std::u16string& text) {
    std::vector<BYTE> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return bytes;
}

// The last byte is the most significant: 01 02 00 00 gives 0x201, which AppendData writes as
// dword:00000201. Callers pass 4 or 8 bytes, which fit in v.
uint64_t LittleEndian(const std::vector<BYTE>& bytes) {
    uint64_t v = 0;
    for (size_t i = bytes.size(); i-- > 0;)
        v = (v << 8) | bytes[i];
    return v;
}

void AppendData(std::string& out, const RegValue& value) {
    std::string utf8;
    // The readable forms are used only where they read back exactly; other values fall through to
    // the hex form. A REG_SZ "ab" stored without its terminator is written as hex(1):61,00,62,00.
    if ((value.type == REG_SZ || value.type == REG_EXPAND_SZ) && QuotableText(value.text, &utf8)) {
        if (value.type == REG_EXPAND_SZ) out += "expand:";
        AppendQuoted(out, utf8);
        return;
    }
    if (value.type == REG_DWORD && value.bytes.size() == 4) {
        out += "dword:";
        AppendHex(out, LittleEndian(value.bytes), 8);
        return;
    }
    if (value.type == REG_QWORD && value.bytes.size() == 8) {
        out += "qword:";
        AppendHex(out, LittleEndian(value.bytes), 16);
        return;
    }
    // Finds the fewest digits that hold the type: 7 takes one, 0x10 takes two. Stopping at 8 keeps
    // the shift below 32, the width of a DWORD, where the result would be undefined.
    int typeDigits = 1;
    while (typeDigits < 8 && (value.type >> (typeDigits * 4)) != 0)
        ++typeDigits;
    out += "hex(";
    AppendHex(out, value.type, typeDigits);
    out += "):";
    const std::vector<BYTE> bytes =
        RegIsTextType(value.type) ? Utf16LeBytes(value.text) : value.bytes;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ',';
        AppendHex(out, bytes[i], 2);
    }
}

// Writes a key and then, by recursion, its subkeys, each under its full path. A subkey gets a
// header even when empty, since nothing else in the file would show that it exists; a root is
// there in any tree and is left out when it has neither flags nor values.
void AppendKey(std::string& out, const std::string& path, const RegKey& key, bool isRoot) {
    if (!isRoot || key.flags != 0 || !key.values.empty()) {
        out += '[';
        out += path;
        out += "]\n";
        if (key.flags != 0) {
            out += "@flags=";
            if (key.flags & QX_REG_DENY_OPEN) out += "deny-open";
            if ((key.flags & QX_REG_DENY_OPEN) && (key.flags & QX_REG_DENY_CREATE)) out += ',';
            if (key.flags & QX_REG_DENY_CREATE) out += "deny-create";
            out += '\n';
        }
        for (const auto& [name, value] : key.values) {
            // A bare @ stands for the unnamed value. A value whose name is the character @ is
            // written in quotes, so the two stay distinct.
            if (name.empty())
                out += '@';
            else
                AppendQuoted(out, name);
            out += '=';
            AppendData(out, value);
            out += '\n';
        }
        out += '\n';
    }
    for (const auto& [name, child] : key.subkeys)
        AppendKey(out, path + '\\' + name, *child, false);
}

// ---- Parsing.

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The digit limit also bounds the result: 16 digits are the most that fit in *v. Empty text is
// refused, which is how a stray comma in a byte list is caught.
bool ParseHexNumber(std::string_view s, size_t maxDigits, uint64_t* v) {
    if (s.empty() || s.size() > maxDigits) return false;
    *v = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        *v = (*v << 4) | static_cast<uint64_t>(d);
    }
    return true;
}

bool ParseHexBytes(std::string_view s, std::vector<BYTE>* bytes) {
    if (s.empty()) return true;
    for (;;) {
        const size_t comma = s.find(',');
        uint64_t byte = 0;
        if (!ParseHexNumber(s.substr(0, comma), 2, &byte)) return false;
        bytes->push_back(static_cast<BYTE>(byte));
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

// Reads "..." from the front of s, undoing \" and \\.
bool TakeQuoted(std::string_view& s, std::string* out) {
    if (s.empty() || s.front() != '"') return false;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (s[i] == '\\') {
            // A backslash must be followed by a quote or another backslash. The ++i steps onto
            // that character, which is then appended like any other.
            if (++i == s.size() || (s[i] != '"' && s[i] != '\\')) return false;
        }
        out->push_back(s[i]);
    }
    return false;
}

bool TakePrefix(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

bool ParseQuotedText(std::string_view s, DWORD type, RegValue* value) {
    std::string utf8;
    if (!TakeQuoted(s, &utf8) || !s.empty()) return false;
    value->type = type;
    if (!Utf8ToUtf16(utf8, &value->text)) return false;
    // Puts back the terminator that QuotableText required and left out of the quoted form.
    value->text.push_back(u'\0');
    return true;
}

bool ParseData(std::string_view s, RegValue* value) {
    if (!s.empty() && s.front() == '"') return ParseQuotedText(s, REG_SZ, value);
    if (TakePrefix(s, "expand:")) return ParseQuotedText(s, REG_EXPAND_SZ, value);
    uint64_t number = 0;
    size_t width = 0;
    if (TakePrefix(s, "dword:")) {
        value->type = REG_DWORD;
        width = 4;
    } else if (TakePrefix(s, "qword:")) {
        value->type = REG_QWORD;
        width = 8;
    }
    if (width != 0) {
        if (!ParseHexNumber(s, width * 2, &number)) return false;
        // Least significant byte first, the reverse of LittleEndian: dword:201 gives 01 02 00 00.
        for (size_t i = 0; i < width; ++i)
            value->bytes.push_back(static_cast<BYTE>(number >> (8 * i)));
        return true;
    }
    if (TakePrefix(s, "hex:")) {
        value->type = REG_BINARY;
    } else if (TakePrefix(s, "hex(")) {
        const size_t close = s.find("):");
        if (close == std::string_view::npos || !ParseHexNumber(s.substr(0, close), 8, &number))
            return false;
        value->type = static_cast<DWORD>(number);
        s.remove_prefix(close + 2);
    } else {
        return false;
    }
    if (!ParseHexBytes(s, &value->bytes)) return false;
    if (RegIsTextType(value->type)) {
        // Two bytes make one UTF-16 unit, low byte first, so an odd count cannot be text. The
        // bytes are cleared afterwards because text types keep their content in value->text alone.
        if (value->bytes.size() % 2 != 0) return false;
        for (size_t i = 0; i < value->bytes.size(); i += 2)
            value->text.push_back(
                static_cast<char16_t>(value->bytes[i] | (value->bytes[i + 1] << 8)));
        value->bytes.clear();
    }
    return true;
}

bool ParseFlags(std::string_view s, DWORD* flags) {
    *flags = 0;
    while (!s.empty()) {
        const size_t comma = s.find(',');
        const std::string_view word = s.substr(0, comma);
        if (word == "deny-open")
            *flags |= QX_REG_DENY_OPEN;
        else if (word == "deny-create")
            *flags |= QX_REG_DENY_CREATE;
        else
            return false;
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
        if (s.empty()) return false;
    }
    return true;
}

// Create adds missing levels, so a subkey's header may come before its parent's, and a repeated
// header simply goes on with the same key.
bool ParseHeader(std::string_view inner, RegTree* tree, RegKey** key) {
    const size_t slash = inner.find('\\');
    const std::string_view rootName = inner.substr(0, slash);
    size_t root = 0;
    while (root < kRegRootCount && !NamesEqual(rootName, kRootNames[root]))
        ++root;
    if (root == kRegRootCount) return false;
    RegPath path;
    if (slash != std::string_view::npos) {
        std::string_view rest = inner.substr(slash + 1);
        for (;;) {
            const size_t next = rest.find('\\');
            const std::string_view name = rest.substr(0, next);
            if (name.empty()) return false;
            path.emplace_back(name);
            if (next == std::string_view::npos) break;
            rest.remove_prefix(next + 1);
        }
    }
    *key = &tree->Create(static_cast<RegRoot>(root), path);
    return true;
}

// Needs a non-empty line, which ParseRegistry ensures. *key carries the current key from its
// header to the lines below it.
bool ParseLine(std::string_view line, RegTree* tree, RegKey** key) {
    if (line.front() == '[') {
        return line.back() == ']' && ParseHeader(line.substr(1, line.size() - 2), tree, key);
    }
    if (*key == nullptr) return false;
    // Must come before the test for a bare @, which would take the @ and then fail for want of an
    // = right after it.
    if (TakePrefix(line, "@flags=")) return ParseFlags(line, &(*key)->flags);
    std::string name;
    if (!TakePrefix(line, "@") && !TakeQuoted(line, &name)) return false;
    if (!TakePrefix(line, "=")) return false;
    // When a name occurs twice under one key, the later data wins and the first spelling stays, as
    // insert_or_assign leaves an existing key alone.
    RegValue value;
    if (!ParseData(line, &value)) return false;
    (*key)->values.insert_or_assign(std::move(name), std::move(value));
    return true;
}

// ---- The file.

struct StoreState {
    std::mutex mutex;
    std::string overridePath;
    // The text last read and its parse, so that an unchanged file is not parsed again.
    bool cacheValid = false;
    std::string cachePath;
    bool cacheMissing = false;
    std::string cacheText;
    RegTree cacheTree;
    bool cacheIntact = true;
};

StoreState& State() {
    static Immortal<StoreState> state;
    return state.get();
}

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string HomeFolder() {
    if (const char* home = NonEmptyEnv("HOME")) return home;
    const auto size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A result of 0 with found still null means that the user has no entry. pw_dir points into
    // buffer, and the conversion to std::string copies it before the buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_dir;
    return {};
}

// Read at every call: tests change the environment between operations.
LONG StorePath(const StoreState& state, std::string* path) {
    if (!state.overridePath.empty()) {
        *path = state.overridePath;
    } else if (const char* file = NonEmptyEnv("QX_REGISTRY_FILE")) {
        *path = file;
    } else if (const char* config = NonEmptyEnv("XDG_CONFIG_HOME")) {
        *path = std::string(config) + "/qxplatform/registry";
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return ERROR_PATH_NOT_FOUND;
        *path = home + "/.config/qxplatform/registry";
    }
    return ERROR_SUCCESS;
}

// ERROR_FILE_NOT_FOUND when there is no file.
LONG ReadWholeFile(const std::string& path, std::string* text) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno);
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ERROR_READ_FAULT;
        if (n == 0) return ERROR_SUCCESS;
        text->append(chunk, static_cast<size_t>(n));
    }
}

// When intact is false the text had a bad line, and the tree holds only what came before it. Reads
// still see that part, while UpdateRegistry refuses to write it back.
struct LoadedStore {
    RegTree tree;
    bool intact = true;
};

LoadedStore StoreFromText(bool missing, std::string_view text) {
    LoadedStore store;
    if (missing)
        store.tree = RegTree::NewStore();
    else
        store.intact = ParseRegistry(text, &store.tree);
    return store;
}

// A missing file is not a failure: it is a new store (*missing).
LONG ReadStoreFile(const std::string& path, std::string* text, bool* missing) {
    const LONG rc = ReadWholeFile(path, text);
    *missing = rc == ERROR_FILE_NOT_FOUND;
    return *missing ? ERROR_SUCCESS : rc;
}

// Readers see the old or the new text and never half of one.
LONG ReplaceFile(const std::string& path, std::string_view text) {
    return ReplaceFileContents(path, text, 0666);
}

}  // namespace

const char* RegRootName(RegRoot root) {
    return kRootNames[static_cast<size_t>(root)];
}

// Orders names without regard to ASCII case, so Software and SOFTWARE are equivalent. The unsigned
// casts put bytes from 0x80 up after ASCII whether or not char is signed, and a name sorts before
// a longer one that starts with it.
bool RegNameLess::operator()(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(FoldUpper(a[i]));
        const auto y = static_cast<unsigned char>(FoldUpper(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Decides which field of a RegValue is in use, text or bytes. Writer, parser and the ANSI calls
// all ask here, so adding a type also changes how its values are stored.
bool RegIsTextType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

const RegKey* RegKey::Child(std::string_view name) const {
    const auto it = subkeys.find(name);
    return it == subkeys.end() ? nullptr : it->second.get();
}

RegKey* RegKey::Child(std::string_view name) {
    const auto it = subkeys.find(name);
    return it == subkeys.end() ? nullptr : it->second.get();
}

RegKey& RegKey::AddChild(std::string_view name) {
    if (RegKey* existing = Child(name)) return *existing;
    return *subkeys.emplace(std::string(name), std::make_unique<RegKey>()).first->second;
}

RegTree RegTree::NewStore() {
    RegTree tree;
    tree.Create(RegRoot::LocalMachine, {"SOFTWARE"});
    for (const char* name : {"CLSID", "TypeLib", "Interface"})
        tree.Create(RegRoot::ClassesRoot, {name});
    return tree;
}

namespace {
// One body for the const and the non-const Find. An empty path returns the starting key, so
// looking up a root itself cannot fail.
template <class Key>
Key* FindBelow(Key* key, const RegPath& path) {
    for (const std::string& name : path) {
        key = key->Child(name);
        if (key == nullptr) return nullptr;
    }
    return key;
}
}  // namespace

RegKey* RegTree::Find(RegRoot root, const RegPath& path) {
    return FindBelow(&Root(root), path);
}

const RegKey* RegTree::Find(RegRoot root, const RegPath& path) const {
    return FindBelow(&Root(root), path);
}

RegKey& RegTree::Create(RegRoot root, const RegPath& path) {
    RegKey* key = &Root(root);
    for (const std::string& name : path)
        key = &key->AddChild(name);
    return *key;
}

// Roots in a fixed order and names in map order let the text depend on the content alone, so
// UpdateRegistry can detect a change by comparing two texts.
std::string SerializeRegistry(const RegTree& tree) {
    std::string out;
    for (size_t root = 0; root < kRegRootCount; ++root)
        AppendKey(out, kRootNames[root], tree.Root(static_cast<RegRoot>(root)), true);
    return out;
}

bool ParseRegistry(std::string_view text, RegTree* tree) {
    RegKey* key = nullptr;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Drops a CR left by Windows line ends, and blanks. Blanks that belong to a name or a text
        // are followed by a closing quote or bracket and are not reached.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        // Lines that start with a semicolon are skipped and not kept in the tree, so the next
        // write of the file leaves them out.
        if (line.empty() || line.front() == ';') continue;
        if (!ParseLine(line, tree, &key)) return false;
    }
    return true;
}

LONG ReadRegistry(const std::function<LONG(const RegTree&)>& view) {
    StoreState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::string path;
    if (LONG rc = StorePath(state, &path); rc != ERROR_SUCCESS) return rc;
    std::string text;
    bool missing = false;
    if (LONG rc = ReadStoreFile(path, &text, &missing); rc != ERROR_SUCCESS) return rc;
    // The file is read on every call, which is how writes by other processes are noticed; a match
    // saves only the parsing.
    const bool cached = state.cacheValid && state.cachePath == path &&
                        state.cacheMissing == missing && state.cacheText == text;
    if (!cached) {
        state.cacheValid = false;
        LoadedStore store = StoreFromText(missing, text);
        state.cachePath = path;
        state.cacheMissing = missing;
        state.cacheText = std::move(text);
        state.cacheTree = std::move(store.tree);
        state.cacheIntact = store.intact;
        state.cacheValid = true;
    }
    return view(state.cacheTree);
}

LONG UpdateRegistry(const std::function<LONG(RegTree&)>& change) {
    StoreState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::string path;
    if (LONG rc = StorePath(state, &path); rc != ERROR_SUCCESS) return rc;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) return Win32ErrorFromErrno(ec.value());

    // The lock is on a file of its own, which is not replaced by a write to the store, so all
    // processes lock the same one. The mutex alone would cover only the threads of this process.
    UniqueFd lockFd(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (lockFd.get() < 0) return Win32ErrorFromErrno(errno);
    while (::flock(lockFd.get(), LOCK_EX) != 0)
        if (errno != EINTR) return Win32ErrorFromErrno(errno);

    // Read anew under the lock and not taken from the cache: another process may have written
    // meanwhile, and its change would be lost.
    std::string text;
    bool missing = false;
    if (LONG rc = ReadStoreFile(path, &text, &missing); rc != ERROR_SUCCESS) return rc;
    LoadedStore store = StoreFromText(missing, text);
    // Serialized from the tree and not taken from the file, so a difference in layout alone does
    // not count as a change.
    const std::string before = SerializeRegistry(store.tree);
    // A refused change ends here: the private tree is dropped with any edits made so far, and the
    // file stays as it was.
    if (LONG rc = change(store.tree); rc != ERROR_SUCCESS) return rc;
    const std::string after = SerializeRegistry(store.tree);
    if (after == before) return ERROR_SUCCESS;
    // Writing a tree cut short at a bad line would lose the rest of the file. A call that changed
    // nothing has already succeeded above.
    if (!store.intact) return ERROR_BADDB;
    // The next read parses the file itself rather than trusting this tree.
    state.cacheValid = false;
    return ReplaceFile(path, after);
}

void UseRegistryFile(const char* path) {
    StoreState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.overridePath = path != nullptr ? path : "";
    state.cacheValid = false;
}

}  // namespace qx
