// The vtable slot of a virtual member function, read from its pointer-to-member (the Itanium
// ABI stores 1 + the slot's byte offset for a virtual function).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qxtest {

template <class Method>
size_t VtableSlot(Method method) {
    static_assert(sizeof(Method) == 2 * sizeof(void*));
    uintptr_t words[2];
    std::memcpy(words, &method, sizeof words);
    return (words[0] - 1) / sizeof(void*);
}

}  // namespace qxtest
