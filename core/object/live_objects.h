// The process-wide table of the objects whose addresses the settings element carries: the
// caller's recordset clone and the custom recordset's document with its Fields and Records
// elements. A load takes a number only when the table holds a live object of the kind it
// expects under it, so a forged or stale number names nothing and counts as 0; no number
// read from a file is ever used as a pointer. The key is the number a save writes: the
// object's address in decimal, so the format stays as it was.
#pragma once

#include <cstdint>

#include "platform/com/com_ptr.h"

namespace live_objects {

enum class Kind : uint8_t { kCallerRecordset, kCustomDocument, kCustomFields, kCustomRecords };

// The number a save writes for an object.
uint64_t KeyOf(const IUnknown* object);

// An object's place in the table for as long as someone holds it: the table keeps a
// reference of its own from the first hold of an object to the end of the last.
class Hold {
  public:
    Hold() = default;
    ~Hold();
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    uint64_t key() const { return key_; }

  private:
    friend Hold HoldObject(Kind kind, IUnknown* object);
    explicit Hold(uint64_t key) : key_(key) {}
    void Drop();

    uint64_t key_ = 0;
};

Hold HoldObject(Kind kind, IUnknown* object);

// Keeps an object in the table for the life of the process, with a reference that is never
// released; `group` is the key of the object it belongs with (0 for none).
void KeepForProcess(Kind kind, IUnknown* object, uint64_t group);

// The object the table holds under key as that kind (and in that group, unless 0), with a
// reference for the caller; empty for any other number.
qx::ComPtr<IUnknown> Find(Kind kind, uint64_t key, uint64_t group = 0);

// The same, as the interface it was registered through.
template <class Interface>
qx::ComPtr<Interface> FindAs(Kind kind, uint64_t key, uint64_t group = 0) {
    qx::ComPtr<IUnknown> found = Find(kind, key, group);
    qx::ComPtr<Interface> typed;
    typed.Attach(static_cast<Interface*>(found.Detach()));  // registered as Interface*
    return typed;
}

}  // namespace live_objects
