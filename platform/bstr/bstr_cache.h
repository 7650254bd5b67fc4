// The cache of freed string blocks that the automation string calls draw on, as the Windows
// automation library keeps one: small blocks go to a list of their size class on the freeing
// thread and come back from there before malloc is asked. OANOCACHE in the environment (any
// value) turns it off, and it is never on under AddressSanitizer, which must see every block
// freed for real to report a use after free or a leak.
//
// Internal to the platform library; the hot paths are inline, since a string's life is a few
// dozen instructions.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace qx::bstr_cache {

// Block sizes of the classes; a larger block is never cached.
inline constexpr size_t kClassBytes[] = {32, 64, 128, 256};
inline constexpr int kClasses = 4;
// Blocks kept per class and thread: enough for the strings of a few rows.
inline constexpr int kDepth = 64;

// Trivially destructible, so that a string freed by a destructor that runs after the thread's
// closer (a static at process exit, say) still finds it, closed, and frees for real.
struct ThreadCache {
    void* blocks[kClasses][kDepth];
    int count[kClasses];
    bool armed;   // the closer of the thread is registered
    bool closed;  // the thread is ending: nothing more is kept
};
extern constinit thread_local ThreadCache t_cache;
// Whether this process caches blocks; read once, when the library loads.
extern const bool g_enabled;

inline bool Enabled() {
    return g_enabled;
}

// The class whose blocks hold bytes, or -1.
inline int ClassFor(size_t bytes) {
    if (bytes > kClassBytes[kClasses - 1]) return -1;
    if (bytes <= kClassBytes[0]) return 0;
    return 64 - __builtin_clzll(bytes - 1) - 5;  // 33..64 give 1, 65..128 give 2, ...
}

// Keeps block in its thread's list, registering the thread's closer first.
void KeepFirst(void* block, int sizeClass);

// A block of at least bytes bytes; *granted: how many it has. Null without memory.
inline void* Allocate(size_t bytes, size_t* granted) {
    const int c = Enabled() ? ClassFor(bytes) : -1;
    if (c < 0) {
        *granted = bytes;
        return std::malloc(bytes);
    }
    *granted = kClassBytes[c];
    ThreadCache* cache = &t_cache;
    if (cache->count[c] > 0) return cache->blocks[c][--cache->count[c]];
    return std::malloc(kClassBytes[c]);
}

// Gives back a block of Allocate with the size it granted.
inline void Release(void* block, size_t granted) {
    const int c = Enabled() ? ClassFor(granted) : -1;
    if (c >= 0 && kClassBytes[c] == granted) {
        ThreadCache* cache = &t_cache;
        if (cache->armed && !cache->closed && cache->count[c] < kDepth) {
            cache->blocks[c][cache->count[c]++] = block;
            return;
        }
        if (!cache->armed) return KeepFirst(block, c);
    }
    std::free(block);
}

}  // namespace qx::bstr_cache
