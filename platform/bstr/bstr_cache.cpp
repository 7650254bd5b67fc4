/*
 * Holds each thread's lists of freed string blocks and the slow path for its first block. That
 * path registers a closer that empties the lists when the thread ends.
 */
#include "platform/bstr/bstr_cache.h"

namespace qx::bstr_cache {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Frees what the thread keeps when it ends.
struct CacheCloser {
    bool armed = false;
    ~CacheCloser() {
        for (int c = 0; c < kClasses; ++c) {
            for (int i = 0; i < t_cache.count[c]; ++i)
                std::free(t_cache.blocks[c][i]);
            t_cache.count[c] = 0;
        }
        // armed stays true, so a later Release on this thread passes KeepFirst by and frees its
        // block for real.
        t_cache.closed = true;
    }
};
thread_local CacheCloser t_closer;

}  // namespace

constinit thread_local ThreadCache t_cache{};
const bool g_enabled = !kSanitized && std::getenv("OANOCACHE") == nullptr;

void KeepFirst(void* block, int sizeClass) {
    t_closer.armed = true;  // the first use registers its destructor
    t_cache.armed = true;
    t_cache.blocks[sizeClass][t_cache.count[sizeClass]++] = block;
}

}  // namespace qx::bstr_cache
