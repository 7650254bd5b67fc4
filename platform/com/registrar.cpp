/*
 * Applies registry scripts and type library registrations, or takes them back out. A script passes
 * through Tokenize and Parser into a tree of ScriptRoot and ScriptKey; a type library builds the
 * same kind of tree directly in TypeLibTree. RunTree then hands the tree to Registration, which
 * writes it and journals each change for undo, or to UnregisterKey, which removes it without a
 * journal. A script is parsed to its end before the registry is touched, so a syntax error changes
 * nothing.
 */
#include "platform/com/registrar.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"

namespace qx {
namespace {

using Replacements = std::vector<std::pair<std::string, std::string>>;

// ---- The parsed script -------------------------------------------------------------------

enum class KeyRule { Plain, NoRemove, ForceRemove, Delete };

struct ScriptValue {
    DWORD type = REG_SZ;
    std::string bytes;  // exactly as RegSetValueExA takes them
};

// One path component with what goes under it. Full paths are not stored: the walkers build them
// with Join while descending from the root.
struct ScriptKey {
    std::string name;
    KeyRule rule = KeyRule::Plain;
    // Empty when the script gives the key no '=' part; registration then leaves an existing
    // default value as it is.
    std::optional<ScriptValue> value;  // the default value
    std::vector<std::pair<std::string, ScriptValue>> namedValues;
    std::vector<ScriptKey> subkeys;
};

struct ScriptRoot {
    HKEY root;
    std::vector<ScriptKey> keys;
};

// The registry counts the terminator as part of string data, so it is added here: "ab" becomes
// three bytes.
ScriptValue Text(std::string text) {
    text.push_back('\0');
    return ScriptValue{REG_SZ, std::move(text)};
}

// Folds A-Z only and is independent of the locale; bytes of 0x80 and above must be identical.
bool SameAsciiText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// ---- Tokens ------------------------------------------------------------------------------

enum class TokenKind { Word, Quoted, Open, Close, Equals, End };

// Keywords, root names and type letters are matched against raw, while key names, value names and
// data are taken from text.
struct Token {
    TokenKind kind;
    std::string raw;   // as written, so a replacement never turns into a keyword
    std::string text;  // with %NAME% replaced
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// %NAME% becomes its replacement, inserted as it is (no quoting needed); %% becomes %.
bool Substitute(std::string_view raw, const Replacements& replacements, std::string* out) {
    out->clear();
    for (size_t i = 0; i < raw.size();) {
        if (raw[i] != '%') {
            out->push_back(raw[i++]);
            continue;
        }
        // Scans to the next percent sign. In a%DIR%b the name is DIR, and with the replacement x
        // the result is axb; in %% the name is empty and one percent sign comes out.
        const size_t close = raw.find('%', i + 1);
        // A lone percent sign or an unknown name fails the whole script instead of being written
        // literally.
        if (close == std::string_view::npos) return false;
        const std::string_view name = raw.substr(i + 1, close - i - 1);
        if (name.empty()) {
            out->push_back('%');
        } else {
            const std::string* found = nullptr;
            // Names match without regard to ASCII case, and the first match in the list wins over
            // later duplicates.
            for (const auto& [key, value] : replacements)
                if (found == nullptr && SameAsciiText(key, name)) found = &value;
            if (found == nullptr) return false;
            out->append(*found);
        }
        // The scan moves on in raw, not in the output, so percent signs inside a replacement are
        // never expanded again.
        i = close + 1;
    }
    return true;
}

// Splits the script into tokens. A brace is a block delimiter when it stands apart from name
// characters, so a bare {GUID} stays one name. Double-byte characters are stepped over whole.
bool Tokenize(std::string_view script, const Replacements& replacements,
              std::vector<Token>* tokens) {
    // Names are later passed on as C strings, where an embedded NUL would silently cut them short,
    // so the script is refused.
    if (script.find('\0') != std::string_view::npos) return false;
    const std::string text(script);  // NUL-terminated for CharBytesAt
    const size_t n = text.size();
    size_t i = 0;
    for (;;) {
        while (i < n && IsSpace(text[i]))
            ++i;
        if (i == n) break;
        // Outside quotes an equals sign is a token by itself even without spaces: a=b gives three
        // tokens.
        if (text[i] == '=') {
            tokens->push_back({TokenKind::Equals, "=", "="});
            ++i;
            continue;
        }
        Token token{TokenKind::Word, {}, {}};
        if (text[i] == '\'') {
            token.kind = TokenKind::Quoted;
            ++i;
            for (;;) {
                // The text ended inside a quoted string.
                if (i == n) return false;
                if (text[i] == '\'') {
                    // A doubled quote stands for one quote character, so 'it''s' yields it's. Any
                    // other quote closes the string.
                    if (i + 1 < n && text[i + 1] == '\'') {
                        token.raw.push_back('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                const size_t width = CharBytesAt(&text[i]);
                token.raw.append(text, i, width);
                i += width;
            }
        } else {
            // A bare word runs to whitespace, an equals sign or a quote; braces don't end it. An
            // opening brace therefore needs a space before the first entry, as {val would be read
            // as one name.
            while (i < n && !IsSpace(text[i]) && text[i] != '=' && text[i] != '\'') {
                const size_t width = CharBytesAt(&text[i]);
                token.raw.append(text, i, width);
                i += width;
            }
            // Only a run made up entirely of braces is punctuation. It is split into one token per
            // brace, so }} closes two blocks.
            if (token.raw.find_first_not_of("{}") == std::string::npos) {
                for (char brace : token.raw) {
                    const TokenKind kind = brace == '{' ? TokenKind::Open : TokenKind::Close;
                    tokens->push_back({kind, std::string(1, brace), std::string(1, brace)});
                }
                continue;
            }
        }
        // Replacement happens after the token's limits are fixed, so spaces, quotes or braces in a
        // replacement can't split it or open a block.
        if (!Substitute(token.raw, replacements, &token.text)) return false;
        tokens->push_back(std::move(token));
    }
    // The end marker lets the parser look at the next token without checking bounds.
    tokens->push_back({TokenKind::End, {}, {}});
    return true;
}

// ---- Parser ------------------------------------------------------------------------------

std::optional<HKEY> RootKey(std::string_view word) {
    struct Named {
        const char* shortName;
        const char* longName;
        HKEY key;
    };
    // Either spelling is accepted in any ASCII case. Any other root gives nullopt, which makes
    // ParseScript fail.
    const Named roots[] = {
        {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKU", "HKEY_USERS", HKEY_USERS},
    };
    for (const Named& root : roots)
        if (SameAsciiText(word, root.shortName) || SameAsciiText(word, root.longName))
            return root.key;
    return std::nullopt;
}

// One name is one key: a backslash would reach past the tree the script shows.
bool UsableKeyName(const std::string& name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size();) {
        // Where char is signed, bytes of 0x80 and above are negative and would wrongly fall below
        // 0x20 without the cast.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == '\\') return false;
        // Steps by whole characters because the second byte of a double-byte character can be
        // 0x5C, the code of a backslash.
        i += CharBytesAt(&name[i]);
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads decimal, or hexadecimal after 0x. Signs, spaces and empty text are refused, and so is a
// bare 0x: it is too short to count as hexadecimal, and x is no decimal digit. On failure *out is
// not written.
bool ParseDword(std::string_view text, DWORD* out) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) text.remove_prefix(2);
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0) return false;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Checked after each digit, so the 64-bit value can't wrap however long the text is.
        // 4294967295 passes and 4294967296 fails.
        if (value > 0xFFFFFFFFu) return false;
    }
    *out = static_cast<DWORD>(value);
    return true;
}

// Two hex digits make one byte, high digit first: 0aFF gives 0x0A, 0xFF. Empty text is valid and
// gives an empty value. Bytes may already have been appended when a bad digit fails the call.
bool ParseBinary(std::string_view text, std::string* out) {
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]), low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out->push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

// Items are separated by the two characters \0; each is stored with its terminator, and one
// more terminator closes the list.
std::string MultiString(std::string_view text) {
    std::vector<std::string_view> items;
    // For a\0b the items are a and b, stored as five bytes: a, NUL, b, NUL, NUL. A separator at
    // the very end adds no empty item, because the loop stops once the text is used up. Empty text
    // leaves just the closing NUL.
    while (!text.empty()) {
        const size_t cut = text.find("\\0");
        items.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 2);
    }
    std::string bytes;
    for (std::string_view item : items) {
        bytes.append(item);
        bytes.push_back('\0');
    }
    bytes.push_back('\0');
    return bytes;
}

// Recursive descent with one token of look-ahead: ParseBody loops over a block's entries,
// ParseEntry reads one, and a key with its own block calls ParseBody again. The first error ends
// the parse with false, and the output may then be partly filled, so callers must discard it.
class Parser {
  public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    bool ParseScript(std::vector<ScriptRoot>* roots) {
        while (Peek().kind != TokenKind::End) {
            if (Peek().kind != TokenKind::Word) return false;
            // Uses raw, so a replacement can't choose the root key.
            const std::optional<HKEY> root = RootKey(Take().raw);
            if (!root || Take().kind != TokenKind::Open) return false;
            ScriptKey holder;
            if (!ParseBody(&holder, true)) return false;
            roots->push_back({*root, std::move(holder.subkeys)});
        }
        return true;
    }

  private:
    const Token& Peek() const { return tokens_[at_]; }
    // Never steps past the end marker, so at_ always names a valid token. The returned reference
    // stays good over later calls because tokens_ isn't changed after construction.
    const Token& Take() {
        const Token& token = tokens_[at_];
        if (token.kind != TokenKind::End) ++at_;
        return token;
    }
    // Only a bare word counts as a keyword; quoting it, as in 'Delete', makes it an ordinary key
    // name.
    bool PeekKeyword(const char* keyword) const {
        return Peek().kind == TokenKind::Word && SameAsciiText(Peek().raw, keyword);
    }

    // The entries of a block, up to and including its closing brace.
    bool ParseBody(ScriptKey* owner, bool atRoot) {
        for (;;) {
            switch (Peek().kind) {
                case TokenKind::Close:
                    Take();
                    return true;
                case TokenKind::Word:
                case TokenKind::Quoted:
                    if (!ParseEntry(owner, atRoot)) return false;
                    break;
                // Reached at the end of the script, which means an unclosed block, or when an
                // equals sign or opening brace stands where an entry should begin.
                default:
                    return false;
            }
        }
    }

    bool ParseEntry(ScriptKey* owner, bool atRoot) {
        if (PeekKeyword("val")) {
            Take();
            std::string name;
            ScriptValue value;
            // A named value has the form val Name = s 'text'. It can't sit directly under a root,
            // and it can't have a block of its own.
            if (atRoot || !ParseName(&name) || Take().kind != TokenKind::Equals ||
                !ParseValue(&value) || Peek().kind == TokenKind::Open)
                return false;
            owner->namedValues.emplace_back(std::move(name), std::move(value));
            return true;
        }
        ScriptKey key;
        if (PeekKeyword("NoRemove")) {
            key.rule = KeyRule::NoRemove;
        } else if (PeekKeyword("ForceRemove")) {
            key.rule = KeyRule::ForceRemove;
        } else if (PeekKeyword("Delete")) {
            key.rule = KeyRule::Delete;
        }
        // The rule words are prefixes, so the key's name must still follow.
        if (key.rule != KeyRule::Plain) Take();
        // The name is checked after replacement, so a replacement that brings in a backslash is
        // refused as well.
        if (!ParseName(&key.name) || !UsableKeyName(key.name)) return false;
        if (key.rule == KeyRule::Delete) {
            // A key deleted on registration has nothing to write.
            if (Peek().kind == TokenKind::Equals || Peek().kind == TokenKind::Open) return false;
        } else {
            if (Peek().kind == TokenKind::Equals) {
                Take();
                // The value is created even for empty text, which keeps "set to an empty string"
                // apart from "not mentioned".
                key.value.emplace();
                if (!ParseValue(&*key.value)) return false;
            }
            if (Peek().kind == TokenKind::Open) {
                Take();
                if (!ParseBody(&key, false)) return false;
            }
        }
        owner->subkeys.push_back(std::move(key));
        return true;
    }

    // Accepts an empty quoted name. For a val entry that addresses the key's default value; for a
    // key, UsableKeyName then refuses it.
    bool ParseName(std::string* name) {
        const Token& token = Take();
        if (token.kind != TokenKind::Word && token.kind != TokenKind::Quoted) return false;
        *name = token.text;
        return true;
    }

    bool ParseValue(ScriptValue* value) {
        // The type is a single bare letter, so data that follows an equals sign without one is an
        // error.
        const Token& type = Take();
        if (type.kind != TokenKind::Word || type.raw.size() != 1) return false;
        const Token& data = Take();
        if (data.kind != TokenKind::Word && data.kind != TokenKind::Quoted) return false;
        value->bytes.clear();
        switch (type.raw[0]) {
            case 's':
            case 'S':
                *value = Text(data.text);
                return true;
            case 'e':
            case 'E':
                *value = Text(data.text);
                // Text sets REG_SZ, so the type has to be changed after the assignment.
                value->type = REG_EXPAND_SZ;
                return true;
            case 'd':
            case 'D': {
                DWORD number = 0;
                if (!ParseDword(data.text, &number)) return false;
                value->type = REG_DWORD;
                // REG_DWORD data is stored low byte first: 258 (0x102) becomes 02 01 00 00.
                for (int shift = 0; shift < 32; shift += 8)
                    value->bytes.push_back(static_cast<char>(number >> shift & 0xFF));
                return true;
            }
            case 'b':
            case 'B':
                value->type = REG_BINARY;
                return ParseBinary(data.text, &value->bytes);
            case 'm':
            case 'M':
                value->type = REG_MULTI_SZ;
                value->bytes = MultiString(data.text);
                return true;
            default:
                return false;
        }
    }

    std::vector<Token> tokens_;
    size_t at_ = 0;
};

bool ParseRegistryScript(std::string_view script, const Replacements& replacements,
                         std::vector<ScriptRoot>* roots) {
    std::vector<Token> tokens;
    if (!Tokenize(script, replacements, &tokens)) return false;
    return Parser(std::move(tokens)).ParseScript(roots);
}

// ---- Registry helpers --------------------------------------------------------------------

class ScopedKey {
  public:
    ScopedKey() = default;
    // Closes the handle at the end of the scope. Use out() at most once per object, as it doesn't
    // close a handle already held.
    ~ScopedKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;

    HKEY get() const { return key_; }
    PHKEY out() { return &key_; }

  private:
    HKEY key_ = nullptr;
};

// A top-level key has an empty parent and must not get a leading backslash, so its path is just
// its name.
std::string Join(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "\\" + name;
}

LONG OpenKey(HKEY root, const std::string& path, REGSAM access, ScopedKey* key) {
    return RegOpenKeyExA(root, path.c_str(), 0, access, key->out());
}

// Opens the key when it exists and creates it otherwise. The disposition, which may be null, tells
// the two apart, and WriteKey relies on it for its undo.
LONG CreateKey(HKEY root, const std::string& path, ScopedKey* key, DWORD* disposition) {
    return RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, key->out(), disposition);
}

// An empty name writes the key's default value. The size passed includes any terminators already
// in bytes.
LONG SetValue(HKEY key, const std::string& name, const ScriptValue& value) {
    return RegSetValueExA(key, name.c_str(), 0, value.type,
                          reinterpret_cast<const BYTE*>(value.bytes.data()),
                          static_cast<DWORD>(value.bytes.size()));
}

// Collects every name before the caller acts on any, since deleting subkeys during enumeration
// would shift the indexes and skip some.
LONG SubkeyNames(HKEY key, std::vector<std::string>* names) {
    std::string buffer(256, '\0');
    for (DWORD index = 0;;) {
        // Reset on each pass because the call overwrites it with the length of the name it
        // returned.
        DWORD cch = static_cast<DWORD>(buffer.size());
        const LONG rc =
            RegEnumKeyExA(key, index, buffer.data(), &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        // The same index is tried again with twice the room, from 256 up to 1048576 bytes; at that
        // limit the error is returned.
        if (rc == ERROR_MORE_DATA && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != ERROR_SUCCESS) return rc;
        names->emplace_back(buffer.data(), cch);
        ++index;
    }
}

// The value's type and bytes; *value stays empty when the key has no such value.
LONG ReadValue(HKEY key, const std::string& name, std::optional<ScriptValue>* value) {
    for (;;) {
        DWORD type = REG_NONE, size = 0;
        LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
        // A missing value counts as success and leaves *value empty, which Undo later takes as
        // "delete it".
        if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS) return rc;
        std::string bytes(size, '\0');
        rc = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(bytes.data()), &size);
        if (rc == ERROR_MORE_DATA) continue;  // changed between the two calls
        if (rc != ERROR_SUCCESS) return rc;
        // The value may have shrunk since its size was asked for, so the length from the second
        // call decides.
        bytes.resize(size);
        *value = ScriptValue{type, std::move(bytes)};
        return ERROR_SUCCESS;
    }
}

// A key with everything below it, kept so that a failed registration can put it back.
struct KeySnapshot {
    std::string name;
    std::vector<std::pair<std::string, ScriptValue>> values;
    std::vector<KeySnapshot> subkeys;
};

// The handle is closed before descending; subkeys are opened again by path. The top node's name
// stays empty because its path is kept by the caller. On an error the tree is incomplete and must
// not be used for restoring.
LONG ReadTree(HKEY root, const std::string& path, KeySnapshot* tree) {
    std::vector<std::string> names;
    {
        ScopedKey key;
        if (LONG rc = OpenKey(root, path, KEY_READ, &key); rc != ERROR_SUCCESS) return rc;
        std::string name(256, '\0');
        std::string data(256, '\0');
        for (DWORD index = 0;;) {
            DWORD cchName = static_cast<DWORD>(name.size());
            DWORD cbData = static_cast<DWORD>(data.size());
            DWORD type = REG_NONE;
            const LONG rc = RegEnumValueA(key.get(), index, name.data(), &cchName, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data.data()), &cbData);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            if (rc == ERROR_MORE_DATA && name.size() < (1u << 20)) {
                // The error doesn't say which buffer was short. A reported data size above the
                // buffer's points to the data, which then grows to that size; otherwise the name
                // buffer is doubled.
                if (cbData > data.size())
                    data.resize(cbData);
                else
                    name.resize(name.size() * 2);
                continue;
            }
            if (rc != ERROR_SUCCESS) return rc;
            tree->values.emplace_back(std::string(name.data(), cchName),
                                      ScriptValue{type, data.substr(0, cbData)});
            ++index;
        }
        if (LONG rc = SubkeyNames(key.get(), &names); rc != ERROR_SUCCESS) return rc;
    }
    for (std::string& name : names) {
        KeySnapshot& sub = tree->subkeys.emplace_back();
        // The path is joined before the name is moved away below. The recursion adds only to this
        // node's own subkeys, so the reference remains valid.
        if (LONG rc = ReadTree(root, Join(path, name), &sub); rc != ERROR_SUCCESS) return rc;
        sub.name = std::move(name);
    }
    return ERROR_SUCCESS;
}

// Creates a key before its subkeys. Values and subkeys that are already there but not in the
// snapshot are left in place.
LONG WriteTree(HKEY root, const std::string& path, const KeySnapshot& tree) {
    ScopedKey key;
    if (LONG rc = CreateKey(root, path, &key, nullptr); rc != ERROR_SUCCESS) return rc;
    for (const auto& [name, value] : tree.values)
        if (LONG rc = SetValue(key.get(), name, value); rc != ERROR_SUCCESS) return rc;
    for (const KeySnapshot& sub : tree.subkeys)
        if (LONG rc = WriteTree(root, Join(path, sub.name), sub); rc != ERROR_SUCCESS) return rc;
    return ERROR_SUCCESS;
}

// RegDeleteKeyA only takes leaves, so the subkeys go first. ERROR_FILE_NOT_FOUND when missing.
LONG DeleteTree(HKEY root, const std::string& path) {
    std::vector<std::string> names;
    {
        ScopedKey key;
        if (LONG rc = OpenKey(root, path, KEY_READ, &key); rc != ERROR_SUCCESS) return rc;
        if (LONG rc = SubkeyNames(key.get(), &names); rc != ERROR_SUCCESS) return rc;
    }
    // The block above has closed this key's handle, so it isn't held open by this function while
    // the key is deleted. A subkey that vanished in the meantime counts as deleted; any other
    // error stops and leaves the tree partly removed.
    for (const std::string& name : names) {
        const LONG rc = DeleteTree(root, Join(path, name));
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
    }
    return RegDeleteKeyA(root, path.c_str());
}

// ---- Running the script ------------------------------------------------------------------

// Writes a script's keys, noting how to take back each change so that a failure halfway
// leaves the registry as it found it.
class Registration {
  public:
    // Applies the keys in script order. On the first failure it undoes the journal and returns the
    // error that caused it, not one from the undoing.
    LONG Run(const std::vector<ScriptRoot>& roots) {
        for (const ScriptRoot& root : roots)
            for (const ScriptKey& key : root.keys)
                if (LONG rc = WriteKey(root.root, std::string(), key); rc != ERROR_SUCCESS) {
                    Undo();
                    return rc;
                }
        return ERROR_SUCCESS;
    }

  private:
    struct UndoStep {
        // RemoveKey needs just the root and path, PutValueBack also valueName and oldValue, and
        // PutTreeBack the tree.
        enum class Kind { RemoveKey, PutValueBack, PutTreeBack } kind;
        HKEY root;
        std::string path;
        std::string valueName;
        // Empty when the value did not exist before, in which case undoing deletes it.
        std::optional<ScriptValue> oldValue;
        KeySnapshot tree;
    };

    LONG WriteKey(HKEY root, const std::string& parent, const ScriptKey& key) {
        const std::string path = Join(parent, key.name);
        // ForceRemove clears the old tree and then carries on to create the key afresh; Delete
        // stops after the removal.
        if (key.rule == KeyRule::Delete || key.rule == KeyRule::ForceRemove) {
            if (LONG rc = RemoveTree(root, path); rc != ERROR_SUCCESS) return rc;
            if (key.rule == KeyRule::Delete) return ERROR_SUCCESS;
        }
        ScopedKey handle;
        DWORD disposition = 0;
        if (LONG rc = CreateKey(root, path, &handle, &disposition); rc != ERROR_SUCCESS) return rc;
        // Only a key that did not exist is noted for removal, so undoing never deletes one that
        // was there before. Parents are created one level at a time on the way down, which gives
        // each new one its own note.
        if (disposition == REG_CREATED_NEW_KEY)
            journal_.push_back({UndoStep::Kind::RemoveKey, root, path, {}, {}, {}});
        if (key.value) {
            if (LONG rc = WriteValue(root, path, handle.get(), std::string(), *key.value);
                rc != ERROR_SUCCESS)
                return rc;
        }
        for (const auto& [name, value] : key.namedValues)
            if (LONG rc = WriteValue(root, path, handle.get(), name, value); rc != ERROR_SUCCESS)
                return rc;
        for (const ScriptKey& sub : key.subkeys)
            if (LONG rc = WriteKey(root, path, sub); rc != ERROR_SUCCESS) return rc;
        return ERROR_SUCCESS;
    }

    LONG WriteValue(HKEY root, const std::string& path, HKEY key, const std::string& name,
                    const ScriptValue& value) {
        std::optional<ScriptValue> old;
        if (LONG rc = ReadValue(key, name, &old); rc != ERROR_SUCCESS) return rc;
        // Noted before the write, so a write that fails is covered too; putting the old value back
        // over itself does no harm.
        journal_.push_back({UndoStep::Kind::PutValueBack, root, path, name, std::move(old), {}});
        return SetValue(key, name, value);
    }

    LONG RemoveTree(HKEY root, const std::string& path) {
        KeySnapshot tree;
        // The snapshot must be complete before anything is deleted. If reading fails, the error is
        // returned with the tree untouched, and a missing tree is no error.
        LONG rc = ReadTree(root, path, &tree);
        if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS) return rc;
        rc = DeleteTree(root, path);
        // A partly deleted tree is still put back whole.
        journal_.push_back({UndoStep::Kind::PutTreeBack, root, path, {}, {}, std::move(tree)});
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }

    // Best effort: a registry that refused the change may refuse its undoing too.
    void Undo() {
        // Newest first, because later steps build on earlier ones. Replacing an existing key under
        // ForceRemove notes PutTreeBack, then RemoveKey; taken in reverse, the new key goes and
        // the old tree returns. In forward order the restored tree would be deleted again.
        for (auto step = journal_.rbegin(); step != journal_.rend(); ++step) {
            switch (step->kind) {
                case UndoStep::Kind::RemoveKey:
                    DeleteTree(step->root, step->path);
                    break;
                case UndoStep::Kind::PutValueBack: {
                    ScopedKey key;
                    // A key that can't be opened is passed over so that the remaining steps still
                    // run.
                    if (OpenKey(step->root, step->path, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
                        break;
                    if (step->oldValue)
                        SetValue(key.get(), step->valueName, *step->oldValue);
                    else
                        RegDeleteValueA(key.get(), step->valueName.c_str());
                    break;
                }
                case UndoStep::Kind::PutTreeBack:
                    WriteTree(step->root, step->path, step->tree);
                    break;
            }
        }
        journal_.clear();
    }

    std::vector<UndoStep> journal_;
};

// Removes what registration wrote: NoRemove keys stay (their named values and subkeys are
// walked), every other key goes with everything below it, Delete keys are left alone.
LONG UnregisterKey(HKEY root, const std::string& parent, const ScriptKey& key) {
    const std::string path = Join(parent, key.name);
    switch (key.rule) {
        case KeyRule::Delete:
            return ERROR_SUCCESS;
        case KeyRule::Plain:
        case KeyRule::ForceRemove: {
            const LONG rc = DeleteTree(root, path);
            // A key that is already gone counts as success, so unregistering twice works.
            return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
        }
        case KeyRule::NoRemove:
            break;
    }
    {
        ScopedKey handle;
        const LONG rc = OpenKey(root, path, KEY_ALL_ACCESS, &handle);
        if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS) return rc;
        for (const auto& entry : key.namedValues) {
            const LONG deleted = RegDeleteValueA(handle.get(), entry.first.c_str());
            // A value that is missing was removed earlier or never written; either way the wanted
            // state is reached.
            if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return deleted;
        }
    }
    // The handle is closed by now. An error in a subkey ends the walk, and what was removed before
    // it stays removed.
    for (const ScriptKey& sub : key.subkeys)
        if (LONG rc = UnregisterKey(root, path, sub); rc != ERROR_SUCCESS) return rc;
    return ERROR_SUCCESS;
}

// Turns the registry error code into an HRESULT: 0 becomes S_OK, and 2 (file not found) becomes
// 0x80070002.
HRESULT RunTree(const std::vector<ScriptRoot>& roots, bool registering) {
    LONG rc = ERROR_SUCCESS;
    if (registering) {
        rc = Registration().Run(roots);
    } else {
        for (const ScriptRoot& root : roots)
            for (const ScriptKey& key : root.keys)
                if (rc == ERROR_SUCCESS) rc = UnregisterKey(root.root, std::string(), key);
    }
    return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

// ---- Type libraries ----------------------------------------------------------------------

constexpr const char* kOleAutomationProxy = "{00020424-0000-0000-C000-000000000046}";

// Type library versions are written in hexadecimal in the registry, so major 10, minor 0 gives
// a.0.
std::string VersionText(const TypeLibRegistration& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.%x", static_cast<unsigned>(t.major),
                  static_cast<unsigned>(t.minor));
    return text;
}

// Leaves the rule as Plain, so unregistering deletes such a key with all below it unless the
// caller sets another rule.
ScriptKey TextKey(std::string name, std::string value) {
    ScriptKey key;
    key.name = std::move(name);
    key.value = Text(std::move(value));
    return key;
}

// The keys as a script tree, so that writing them gets the same undo as a script.
std::vector<ScriptRoot> TypeLibTree(const TypeLibRegistration& t) {
    const std::string libid = GuidToString(t.libid);
    const std::string version = VersionText(t);

    ScriptKey versionKey = TextKey(version, t.helpString);
    // Registering again replaces this version's key whole, so nothing from an earlier registration
    // is left under it.
    versionKey.rule = KeyRule::ForceRemove;
    ScriptKey lcid;
    lcid.name = "0";
    lcid.subkeys.push_back(TextKey("win64", t.modulePath));
    // Each child is completed before it is moved into its parent, because the local variable is
    // empty afterwards.
    versionKey.subkeys.push_back(std::move(lcid));
    versionKey.subkeys.push_back(TextKey("FLAGS", "0"));
    versionKey.subkeys.push_back(TextKey("HELPDIR", t.helpDir));

    ScriptKey libKey;
    libKey.name = libid;
    // Other versions of the library may be registered under the same GUID, so unregistering must
    // not delete this key outright.
    libKey.rule = KeyRule::NoRemove;
    libKey.subkeys.push_back(std::move(versionKey));
    ScriptKey typeLibs;
    typeLibs.name = "TypeLib";
    typeLibs.rule = KeyRule::NoRemove;
    typeLibs.subkeys.push_back(std::move(libKey));

    ScriptKey interfaces;
    interfaces.name = "Interface";
    // Shared with the interfaces of other libraries; only the interface keys listed below it are
    // removed.
    interfaces.rule = KeyRule::NoRemove;
    for (const auto& [iid, name] : t.interfaces) {
        ScriptKey key = TextKey(GuidToString(iid), name);
        key.rule = KeyRule::ForceRemove;
        key.subkeys.push_back(TextKey("ProxyStubClsid32", kOleAutomationProxy));
        key.subkeys.push_back(TextKey("ProxyStubClsid", kOleAutomationProxy));
        ScriptKey typeLib = TextKey("TypeLib", libid);
        // Holds the same text as the version key above, so the interface's entry leads to TypeLib,
        // then the library's GUID, then this version.
        typeLib.namedValues.emplace_back("Version", Text(version));
        key.subkeys.push_back(std::move(typeLib));
        interfaces.subkeys.push_back(std::move(key));
    }

    ScriptRoot root{HKEY_CLASSES_ROOT, {}};
    root.keys.push_back(std::move(typeLibs));
    root.keys.push_back(std::move(interfaces));
    return {std::move(root)};
}

LONG DeleteIfNoSubkeys(HKEY root, const std::string& path) {
    std::vector<std::string> names;
    {
        ScopedKey key;
        const LONG rc = OpenKey(root, path, KEY_READ, &key);
        if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS) return rc;
        if (LONG listed = SubkeyNames(key.get(), &names); listed != ERROR_SUCCESS) return listed;
    }
    // Only subkeys keep the key alive; any values it holds are deleted along with it.
    if (!names.empty()) return ERROR_SUCCESS;
    const LONG rc = RegDeleteKeyA(root, path.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

}  // namespace

HRESULT RunRegistryScript(std::string_view script, bool registering,
                          const Replacements& replacements) {
    std::vector<ScriptRoot> roots;
    // Every kind of parse error gives the same E_FAIL, and it is returned before RunTree can
    // change anything.
    if (!ParseRegistryScript(script, replacements, &roots)) return E_FAIL;
    return RunTree(roots, registering);
}

HRESULT RegisterTypeLibrary(const TypeLibRegistration& t) {
    return RunTree(TypeLibTree(t), true);
}

HRESULT UnregisterTypeLibrary(const TypeLibRegistration& t) {
    if (HRESULT hr = RunTree(TypeLibTree(t), false); FAILED(hr)) return hr;
    // The library's GUID key is marked NoRemove and so outlives the walk above. It is deleted here
    // once no version is left below it.
    const LONG rc = DeleteIfNoSubkeys(HKEY_CLASSES_ROOT, "TypeLib\\" + GuidToString(t.libid));
    return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

}  // namespace qx
