/*
 * Implements the ANSI registry calls over a tree of keys loaded from the store file. A call first
 * has Resolve turn its handle into a root, a path and the granted access, tests that access where
 * it needs a right, and converts names from the ANSI code page to UTF-8. Work on the tree runs in
 * a lambda under ReadRegistry or UpdateRegistry, which looks the key up by path again; found data
 * reaches the caller's buffers after the lambda has succeeded. The handle table is the shared
 * state here, and its mutex is not held while a lambda runs.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/codepage/codepage.h"
#include "platform/registry/registry_store.h"

namespace {

using qx::RegKey;
using qx::RegPath;
using qx::RegRoot;
using qx::RegTree;
using qx::RegValue;

// Bits a caller may pass in place of specific rights. Granted adds the KEY_* rights they stand
// for, because Allows tests specific rights.
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericRead = 0x80000000;

// A handle names its key by path, so that a key deleted meanwhile is noticed on next use.
struct OpenKey {
    RegRoot root = RegRoot::LocalMachine;
    RegPath path;
    REGSAM access = 0;
};

// Every handle given out lives here until RegCloseKey, so a stale or foreign handle is
// refused instead of followed.
class HandleTable {
  public:
    HKEY Add(OpenKey key) {
        // The record's heap address serves as the handle value. The map owns the record through a
        // pointer, so a rehash does not move the record, and the value stays unique while the
        // handle is open.
        auto owned = std::make_unique<OpenKey>(std::move(key));
        const HKEY handle = reinterpret_cast<HKEY>(owned.get());
        std::lock_guard<std::mutex> lock(mutex_);
        keys_.emplace(handle, std::move(owned));
        return handle;
    }

    // Returns a copy, so the caller can go on using it after the lock is released even if another
    // thread closes the handle meanwhile.
    std::optional<OpenKey> Find(HKEY handle) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = keys_.find(handle);
        if (it == keys_.end()) return std::nullopt;
        return *it->second;
    }

    bool Remove(HKEY handle) {
        // Declared before the lock and so destroyed after it: the record is freed once the mutex
        // has been released.
        std::unique_ptr<OpenKey> closed;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = keys_.find(handle);
        if (it == keys_.end()) return false;
        closed = std::move(it->second);
        keys_.erase(it);
        return true;
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<HKEY, std::unique_ptr<OpenKey>> keys_;
};

HandleTable& Handles() {
    static qx::Immortal<HandleTable> table;
    return table.get();
}

std::optional<RegRoot> PredefinedRoot(HKEY key) {
    if (key == HKEY_CLASSES_ROOT) return RegRoot::ClassesRoot;
    if (key == HKEY_CURRENT_USER) return RegRoot::CurrentUser;
    if (key == HKEY_LOCAL_MACHINE) return RegRoot::LocalMachine;
    if (key == HKEY_USERS) return RegRoot::Users;
    return std::nullopt;
}

// Fills *key for either kind of handle. A predefined root yields an empty path with
// KEY_ALL_ACCESS, so the Allows tests pass on it; on ERROR_INVALID_HANDLE *key is left as it was.
LONG Resolve(HKEY handle, OpenKey* key) {
    if (const auto root = PredefinedRoot(handle)) {
        *key = OpenKey{*root, {}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    auto found = Handles().Find(handle);
    if (!found) return ERROR_INVALID_HANDLE;
    *key = std::move(*found);
    return ERROR_SUCCESS;
}

// The WOW64 view bits are dropped, as there is one tree for both views. For example 0x80000100,
// generic read with the 64-bit view, becomes 0x80020019: the generic bit stays and KEY_READ is
// added.
REGSAM Granted(REGSAM desired) {
    REGSAM access = desired & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    if (access & (kMaximumAllowed | kGenericAll)) access |= KEY_ALL_ACCESS;
    if (access & (kGenericRead | kGenericExecute)) access |= KEY_READ;
    if (access & kGenericWrite) access |= KEY_WRITE;
    return access;
}

// Requires every bit of right. KEY_READ (0x20019) contains KEY_QUERY_VALUE (0x1) but not
// KEY_SET_VALUE (0x2), so RegSetValueExA refuses a handle opened with KEY_READ alone.
bool Allows(const OpenKey& key, REGSAM right) {
    return (key.access & right) == right;
}

// The file is line-based, so a name may not carry a control character.
bool StorableName(std::string_view name) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there,
    // compare below 0x20 and be refused.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// A null name and an empty one both mean the key's unnamed value, which the tree keeps under an
// empty string.
std::string NameFromAnsi(LPCSTR name) {
    return name != nullptr ? qx::AnsiToUtf8(name) : std::string();
}

// Converted before splitting: a trail byte of the 936 code page may be 0x5C ("\").
LONG AppendSubKey(LPCSTR subKey, RegPath* path) {
    if (subKey == nullptr || *subKey == '\0') return ERROR_SUCCESS;
    const std::string text = qx::AnsiToUtf8(subKey);
    std::string_view rest = text;
    if (rest.empty() || rest.front() == '\\') return ERROR_BAD_PATHNAME;
    if (rest.back() == '\\') rest.remove_suffix(1);
    for (;;) {
        const size_t slash = rest.find('\\');
        const std::string_view name = rest.substr(0, slash);
        if (name.empty()) return ERROR_BAD_PATHNAME;
        if (!StorableName(name)) return ERROR_INVALID_PARAMETER;
        path->emplace_back(name);
        if (slash == std::string_view::npos) return ERROR_SUCCESS;
        rest.remove_prefix(slash + 1);
    }
}

// Strings cross between the ANSI code page and UTF-16 with their NULs exactly as given: the
// pieces between them go through the converter, the NULs never do. (No 936 trail byte is 0.)
std::u16string TextFromAnsi(std::string_view bytes) {
    // The four bytes a, b, NUL, NUL become four units: "ab" is converted, each NUL is added by
    // hand, and the empty piece after the last NUL ends the loop.
    std::u16string text;
    for (;;) {
        const size_t nul = bytes.find('\0');
        text += qx::AnsiToWide(bytes.substr(0, nul));
        if (nul == std::string_view::npos) return text;
        text += u'\0';
        bytes.remove_prefix(nul + 1);
    }
}

std::string TextToAnsi(std::u16string_view text) {
    // Splits at NULs in the same way as TextFromAnsi, so a missing terminator stays missing and
    // the double NUL that ends a REG_MULTI_SZ survives.
    std::string bytes;
    for (;;) {
        const size_t nul = text.find(u'\0');
        bytes += qx::WideToAnsi(text.substr(0, nul));
        if (nul == std::u16string_view::npos) return bytes;
        bytes += '\0';
        text.remove_prefix(nul + 1);
    }
}

// The bytes a caller of the ANSI calls sees.
std::string CallerBytes(const RegValue& value) {
    if (qx::RegIsTextType(value.type)) return TextToAnsi(value.text);
    return std::string(value.bytes.begin(), value.bytes.end());
}

DWORD SizeOf(const std::string& bytes) {
    return static_cast<DWORD>(bytes.size());
}

// Copies name and its terminator when it fits in cch characters; cch then counts without it.
bool CopyName(const std::string& name, LPSTR out, LPDWORD cch) {
    // The >= leaves room for the terminator: a three-letter name needs *cch to be at least 4, and
    // *cch is 3 after the copy. On failure neither out nor *cch is changed.
    if (name.size() >= *cch) return false;
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = '\0';
    *cch = SizeOf(name);
    return true;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM desired, PHKEY result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey parent;
    if (LONG rc = Resolve(key, &parent); rc != ERROR_SUCCESS) return rc;
    // The new handle's rights come from desired, not from the parent handle. An empty subKey thus
    // gives a second handle to the same key with its own access.
    OpenKey target{parent.root, parent.path, Granted(desired)};
    if (LONG rc = AppendSubKey(subKey, &target.path); rc != ERROR_SUCCESS) return rc;
    const LONG rc = qx::ReadRegistry([&](const RegTree& tree) {
        // Tells a handle whose own key has gone from a subkey that does not exist. A predefined
        // root has an empty path and is found in any tree.
        if (tree.Find(parent.root, parent.path) == nullptr) return ERROR_KEY_DELETED;
        const RegKey* found = tree.Find(target.root, target.path);
        if (found == nullptr) return ERROR_FILE_NOT_FOUND;
        if (found->flags & QX_REG_DENY_OPEN) return ERROR_ACCESS_DENIED;
        return ERROR_SUCCESS;
    });
    // Added after ReadRegistry has returned, so a refused open leaves no entry behind and the
    // table's mutex is not taken inside the store's.
    if (rc == ERROR_SUCCESS) *result = Handles().Add(std::move(target));
    return rc;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*keyClass*/,
                     DWORD /*options*/, REGSAM desired, LPSECURITY_ATTRIBUTES /*security*/,
                     PHKEY result, LPDWORD disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey parent;
    if (LONG rc = Resolve(key, &parent); rc != ERROR_SUCCESS) return rc;
    OpenKey target{parent.root, parent.path, Granted(desired)};
    if (LONG rc = AppendSubKey(subKey, &target.path); rc != ERROR_SUCCESS) return rc;
    // Set inside the lambda but copied to *disposition only after the store has been updated, so a
    // failed write reports neither a handle nor an outcome.
    DWORD outcome = 0;
    const LONG rc = qx::UpdateRegistry([&](RegTree& tree) {
        RegKey* at = tree.Find(parent.root, parent.path);
        if (at == nullptr) return ERROR_KEY_DELETED;
        // Walks down from the handle's key while levels exist. With the handle on SOFTWARE and
        // subKey A\B where only A exists, level starts at 1 and stops at 2, and the loop further
        // down adds just B.
        size_t level = parent.path.size();
        for (; level < target.path.size(); ++level) {
            RegKey* child = at->Child(target.path[level]);
            if (child == nullptr) break;
            at = child;
        }
        // Nothing is missing, so the call acts as an open. The tree is unchanged, and
        // UpdateRegistry then leaves the file alone.
        if (level == target.path.size()) {
            if (at->flags & QX_REG_DENY_OPEN) return ERROR_ACCESS_DENIED;
            outcome = REG_OPENED_EXISTING_KEY;
            return ERROR_SUCCESS;
        }
        // Only the deepest existing key can carry the flag: every level below it is new.
        if (at->flags & QX_REG_DENY_CREATE) return ERROR_ACCESS_DENIED;
        for (; level < target.path.size(); ++level)
            at = &at->AddChild(target.path[level]);
        outcome = REG_CREATED_NEW_KEY;
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    *result = Handles().Add(std::move(target));
    if (disposition != nullptr) *disposition = outcome;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD cbData) {
    if (reserved != nullptr || (data != nullptr && cbData == nullptr))
        return ERROR_INVALID_PARAMETER;
    OpenKey open;
    if (LONG rc = Resolve(key, &open); rc != ERROR_SUCCESS) return rc;
    if (!Allows(open, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const std::string name = NameFromAnsi(valueName);
    RegValue value;
    const LONG rc = qx::ReadRegistry([&](const RegTree& tree) {
        const RegKey* at = tree.Find(open.root, open.path);
        if (at == nullptr) return ERROR_KEY_DELETED;
        const auto it = at->values.find(name);
        if (it == at->values.end()) return ERROR_FILE_NOT_FOUND;
        value = it->second;
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    if (type != nullptr) *type = value.type;
    if (cbData == nullptr) return ERROR_SUCCESS;
    const std::string bytes = CallerBytes(value);
    // The caller's size is saved before it is overwritten with the needed one. For "abc" stored
    // with its terminator and room for 3, *cbData becomes 4 and the call returns ERROR_MORE_DATA.
    const DWORD room = *cbData;
    *cbData = SizeOf(bytes);
    if (data == nullptr) return ERROR_SUCCESS;
    if (room < bytes.size()) return ERROR_MORE_DATA;
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD cbData) {
    if (data == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
    OpenKey open;
    if (LONG rc = Resolve(key, &open); rc != ERROR_SUCCESS) return rc;
    if (!Allows(open, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    const std::string name = NameFromAnsi(valueName);
    if (!StorableName(name)) return ERROR_INVALID_PARAMETER;
    RegValue value;
    value.type = type;
    // Text is kept as given, with no terminator added: a cbData of 3 for "abc" stores three units,
    // and a later query returns 3 bytes.
    if (qx::RegIsTextType(type))
        value.text = TextFromAnsi(std::string_view(reinterpret_cast<const char*>(data), cbData));
    else if (cbData != 0)
        value.bytes.assign(data, data + cbData);
    return qx::UpdateRegistry([&](RegTree& tree) {
        RegKey* at = tree.Find(open.root, open.path);
        if (at == nullptr) return ERROR_KEY_DELETED;
        // An existing value keeps the case of its name, as on Windows.
        const auto it = at->values.find(name);
        if (it != at->values.end())
            it->second = std::move(value);
        else
            at->values.emplace(name, std::move(value));
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    OpenKey open;
    if (LONG rc = Resolve(key, &open); rc != ERROR_SUCCESS) return rc;
    if (!Allows(open, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    const std::string name = NameFromAnsi(valueName);
    return qx::UpdateRegistry([&](RegTree& tree) {
        RegKey* at = tree.Find(open.root, open.path);
        if (at == nullptr) return ERROR_KEY_DELETED;
        const auto it = at->values.find(name);
        if (it == at->values.end()) return ERROR_FILE_NOT_FOUND;
        at->values.erase(it);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
    OpenKey parent;
    if (LONG rc = Resolve(key, &parent); rc != ERROR_SUCCESS) return rc;
    RegPath path = parent.path;
    if (LONG rc = AppendSubKey(subKey, &path); rc != ERROR_SUCCESS) return rc;
    // Empty only for a predefined root with an empty subKey; a root has no key above it to be
    // removed from.
    if (path.empty()) return ERROR_ACCESS_DENIED;
    // The entry is erased from the key above, so the last name is split off: for SOFTWARE\A\B the
    // lambda finds SOFTWARE\A and erases B. An empty subKey deletes the handle's own key.
    const std::string leaf = path.back();
    path.pop_back();
    return qx::UpdateRegistry([&](RegTree& tree) {
        if (tree.Find(parent.root, parent.path) == nullptr) return ERROR_KEY_DELETED;
        RegKey* above = tree.Find(parent.root, path);
        if (above == nullptr) return ERROR_FILE_NOT_FOUND;
        const auto it = above->subkeys.find(leaf);
        if (it == above->subkeys.end()) return ERROR_FILE_NOT_FOUND;
        if (it->second->flags & QX_REG_DENY_OPEN) return ERROR_ACCESS_DENIED;
        if (!it->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
        // Handles open on the key stay in the table. Their next use gets ERROR_KEY_DELETED, unless
        // the key has been created again at the same path.
        above->subkeys.erase(it);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved,
                   LPSTR keyClass, LPDWORD cchClass, void* lastWriteTime) {
    if (name == nullptr || cchName == nullptr || reserved != nullptr)
        return ERROR_INVALID_PARAMETER;
    OpenKey open;
    if (LONG rc = Resolve(key, &open); rc != ERROR_SUCCESS) return rc;
    if (!Allows(open, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    std::string found;
    const LONG rc = qx::ReadRegistry([&](const RegTree& tree) {
        const RegKey* at = tree.Find(open.root, open.path);
        if (at == nullptr) return ERROR_KEY_DELETED;
        if (index >= at->subkeys.size()) return ERROR_NO_MORE_ITEMS;
        // An index is a position in the current map, not a lasting id. Deleting subkey 0 makes the
        // former subkey 1 the new 0, so a caller that deletes while enumerating must allow for the
        // shift.
        found = std::next(at->subkeys.begin(), index)->first;
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    if (!CopyName(qx::Utf8ToAnsi(found), name, cchName)) return ERROR_MORE_DATA;
    // No classes or write times are kept: an empty class, a zero FILETIME.
    if (keyClass != nullptr && cchClass != nullptr) {
        if (*cchClass > 0) keyClass[0] = '\0';
        *cchClass = 0;
    }
    if (lastWriteTime != nullptr) std::memset(lastWriteTime, 0, 2 * sizeof(DWORD));
    return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD cchValueName, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD cbData) {
    if (valueName == nullptr || cchValueName == nullptr || reserved != nullptr ||
        (data != nullptr && cbData == nullptr))
        return ERROR_INVALID_PARAMETER;
    OpenKey open;
    if (LONG rc = Resolve(key, &open); rc != ERROR_SUCCESS) return rc;
    if (!Allows(open, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    std::string foundName;
    RegValue value;
    const LONG rc = qx::ReadRegistry([&](const RegTree& tree) {
        const RegKey* at = tree.Find(open.root, open.path);
        if (at == nullptr) return ERROR_KEY_DELETED;
        if (index >= at->values.size()) return ERROR_NO_MORE_ITEMS;
        const auto it = std::next(at->values.begin(), index);
        foundName = it->first;
        value = it->second;
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    const std::string ansiName = qx::Utf8ToAnsi(foundName);
    const std::string bytes = CallerBytes(value);
    const bool dataFits = data == nullptr || bytes.size() <= *cbData;
    if (type != nullptr) *type = value.type;
    // The needed data size is reported even when the call then fails, whereas *cchValueName
    // changes only on success, in CopyName.
    if (cbData != nullptr) *cbData = SizeOf(bytes);
    // Nothing is copied unless both the name and the data fit.
    if (!dataFits || ansiName.size() >= *cchValueName) return ERROR_MORE_DATA;
    // The result can be ignored: the size test just above is the same one that CopyName makes.
    CopyName(ansiName, valueName, cchValueName);
    if (data != nullptr) std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD cchClass, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                      LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptor,
                      void* lastWriteTime) {
    if (reserved != nullptr || (keyClass != nullptr && cchClass == nullptr))
        return ERROR_INVALID_PARAMETER;
    OpenKey open;
    if (LONG rc = Resolve(key, &open); rc != ERROR_SUCCESS) return rc;
    if (!Allows(open, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    DWORD subKeyCount = 0, longestSubKey = 0, valueCount = 0, longestName = 0, longestData = 0;
    const LONG rc = qx::ReadRegistry([&](const RegTree& tree) {
        const RegKey* at = tree.Find(open.root, open.path);
        if (at == nullptr) return ERROR_KEY_DELETED;
        subKeyCount = static_cast<DWORD>(at->subkeys.size());
        // Names are measured after conversion, since callers size ANSI buffers from the result: a
        // common Chinese character takes three bytes in UTF-8 but two in code page 936.
        for (const auto& [name, child] : at->subkeys)
            longestSubKey = std::max(longestSubKey, SizeOf(qx::Utf8ToAnsi(name)));
        valueCount = static_cast<DWORD>(at->values.size());
        for (const auto& [name, value] : at->values) {
            longestName = std::max(longestName, SizeOf(qx::Utf8ToAnsi(name)));
            // Measures what a query would return, so a stored terminator is counted here, while a
            // caller must add one for the name lengths.
            longestData = std::max(longestData, SizeOf(CallerBytes(value)));
        }
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
    if (keyClass != nullptr && *cchClass > 0) keyClass[0] = '\0';
    if (cchClass != nullptr) *cchClass = 0;
    if (subKeys != nullptr) *subKeys = subKeyCount;
    if (maxSubKeyLen != nullptr) *maxSubKeyLen = longestSubKey;
    if (maxClassLen != nullptr) *maxClassLen = 0;
    if (values != nullptr) *values = valueCount;
    if (maxValueNameLen != nullptr) *maxValueNameLen = longestName;
    if (maxValueLen != nullptr) *maxValueLen = longestData;
    if (securityDescriptor != nullptr) *securityDescriptor = 0;
    if (lastWriteTime != nullptr) std::memset(lastWriteTime, 0, 2 * sizeof(DWORD));
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (PredefinedRoot(key)) return ERROR_SUCCESS;
    // Closing removes the table entry and does not touch the store; changes were written by the
    // calls that made them.
    return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG QxRegSetKeyFlags(HKEY root, LPCSTR subKey, DWORD flags) {
    // Other bits are refused because the store file has words for these two only, and an unknown
    // bit would be lost when written.
    if (flags & ~(QX_REG_DENY_OPEN | QX_REG_DENY_CREATE)) return ERROR_INVALID_PARAMETER;
    OpenKey parent;
    if (LONG rc = Resolve(root, &parent); rc != ERROR_SUCCESS) return rc;
    RegPath path = parent.path;
    if (LONG rc = AppendSubKey(subKey, &path); rc != ERROR_SUCCESS) return rc;
    return qx::UpdateRegistry([&](RegTree& tree) {
        if (tree.Find(parent.root, parent.path) == nullptr) return ERROR_KEY_DELETED;
        // Missing levels are created first. The flags are replaced and not merged, so 0 clears
        // both, and no deny flag is tested here, so a key that refuses to be opened can still have
        // its flags changed.
        tree.Create(parent.root, path).flags = flags;
        return ERROR_SUCCESS;
    });
}

// Handles opened earlier stay in the table. As they hold a path and not a key, they are looked up
// in the newly chosen file from then on.
void QxRegUseFile(LPCSTR path) {
    qx::UseRegistryFile(path);
}
