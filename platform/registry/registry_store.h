// The registry's keys and values in memory, their text form, and the file that holds them.
// Internal to libqxplatform: the Reg* calls in registry.cpp are its only users.
#pragma once

#include "platform/win32/immortal.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace qx {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users };
inline constexpr size_t kRegRootCount = 4;
const char* RegRootName(RegRoot root);

// The order the registry keeps names in: ASCII letters compare as upper case.
struct RegNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// String types keep UTF-16 text with exactly the terminators they were given; every other
// type keeps its bytes.
struct RegValue {
    DWORD type = REG_NONE;
    std::u16string text;
    std::vector<BYTE> bytes;
};
bool RegIsTextType(DWORD type);

// Names are UTF-8 and keep the case they were first created with.
struct RegKey {
    DWORD flags = 0;
    std::map<std::string, RegValue, RegNameLess> values;
    std::map<std::string, std::unique_ptr<RegKey>, RegNameLess> subkeys;

    const RegKey* Child(std::string_view name) const;
    RegKey* Child(std::string_view name);
    // The existing child of that name, else a new one.
    RegKey& AddChild(std::string_view name);
};

// A key below a root, one name per level.
using RegPath = std::vector<std::string>;

class RegTree {
  public:
    // What a store holds before anything was written: the keys every Windows machine has.
    static RegTree NewStore();

    RegKey& Root(RegRoot root) { return roots_[static_cast<size_t>(root)]; }
    const RegKey& Root(RegRoot root) const { return roots_[static_cast<size_t>(root)]; }
    // Null when a level is missing.
    RegKey* Find(RegRoot root, const RegPath& path);
    const RegKey* Find(RegRoot root, const RegPath& path) const;
    RegKey& Create(RegRoot root, const RegPath& path);

  private:
    std::array<RegKey, kRegRootCount> roots_;
};

std::string SerializeRegistry(const RegTree& tree);
// False when the text does not parse; the tree then holds what parsed before the error.
bool ParseRegistry(std::string_view text, RegTree* tree);

// Runs view over the file as it is now (a new store when the file is missing).
LONG ReadRegistry(const std::function<LONG(const RegTree&)>& view);
// Under the file's lock: re-reads the file, runs change, and writes the result when change
// succeeded and altered anything. A file that did not parse is never written: ERROR_BADDB.
LONG UpdateRegistry(const std::function<LONG(RegTree&)>& change);
// Null or "" returns to the environment's choice.
void UseRegistryFile(const char* path);

}  // namespace qx
