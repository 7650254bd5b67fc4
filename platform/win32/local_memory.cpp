#include "platform/win32/local_memory.h"

#include <cstdlib>

#include "platform/win32/errors.h"

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    // A zero-byte block is still a distinct block, as on Windows.
    void* block = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                          : std::malloc(bytes ? bytes : 1);
    if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
