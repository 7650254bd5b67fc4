#include "core/object/live_objects.h"

#include <map>
#include <mutex>

#include "platform/win32/immortal.h"

namespace live_objects {
namespace {

struct Entry {
    Kind kind;
    IUnknown* object;  // the table's own reference
    uint64_t group;
    int64_t holders;
    bool forever;
};

struct Table {
    std::mutex lock;
    std::map<uint64_t, Entry> entries;
};

// Never destroyed: what it keeps for the process's life stays reachable to the end.
Table& TheTable() {
    static qx::Immortal<Table> table;
    return table.get();
}

// Adds an object, or a use of one already there; false when the key is taken by an object of
// another kind (which a live object cannot be).
bool Add(Kind kind, IUnknown* object, uint64_t group, bool forever) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    const uint64_t key = KeyOf(object);
    auto found = table.entries.find(key);
    if (found == table.entries.end()) {
        object->AddRef();
        table.entries.emplace(key, Entry{kind, object, group, forever ? 0 : 1, forever});
        return true;
    }
    if (found->second.kind != kind) return false;
    if (forever)
        found->second.forever = true;
    else
        ++found->second.holders;
    return true;
}

}  // namespace

uint64_t KeyOf(const IUnknown* object) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
}

Hold HoldObject(Kind kind, IUnknown* object) {
    if (object == nullptr || !Add(kind, object, 0, false)) return Hold();
    return Hold(KeyOf(object));
}

Hold::~Hold() {
    Drop();
}

Hold::Hold(Hold&& other) noexcept : key_(other.key_) {
    other.key_ = 0;
}

Hold& Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        Drop();
        key_ = other.key_;
        other.key_ = 0;
    }
    return *this;
}

void Hold::Drop() {
    if (key_ == 0) return;
    IUnknown* released = nullptr;
    {
        Table& table = TheTable();
        std::lock_guard<std::mutex> guard(table.lock);
        auto found = table.entries.find(key_);
        if (found != table.entries.end() && --found->second.holders <= 0 &&
            !found->second.forever) {
            released = found->second.object;
            table.entries.erase(found);
        }
    }
    key_ = 0;
    if (released != nullptr) released->Release();  // outside the lock: it may end the object
}

void KeepForProcess(Kind kind, IUnknown* object, uint64_t group) {
    if (object != nullptr) Add(kind, object, group, true);
}

qx::ComPtr<IUnknown> Find(Kind kind, uint64_t key, uint64_t group) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.entries.find(key);
    if (found == table.entries.end() || found->second.kind != kind ||
        (group != 0 && found->second.group != group))
        return {};
    return qx::ComPtr<IUnknown>(found->second.object);
}

}  // namespace live_objects
