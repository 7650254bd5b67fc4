#include "platform/bstr/bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int64_t> g_liveStrings{0};

constexpr size_t kPrefixBytes = sizeof(uint32_t);
// The byte length must fit the 32-bit prefix, with room for the terminator.
constexpr uint64_t kMaxBytes = UINT32_MAX - 8;

// A block of prefix + byteLength bytes + terminator. The text is zeroed where no source is
// given, and the terminator covers an odd length so that a NUL OLECHAR follows it too.
BSTR AllocateBytes(const void* source, uint64_t byteLength) {
    if (byteLength > kMaxBytes) return nullptr;
    const size_t bytes = static_cast<size_t>(byteLength);
    const size_t terminator = 2 + (bytes & 1);
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefixBytes + bytes + terminator));
    if (block == nullptr) return nullptr;
    const uint32_t prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, kPrefixBytes);
    unsigned char* text = block + kPrefixBytes;
    if (source != nullptr)
        std::memcpy(text, source, bytes);
    else
        std::memset(text, 0, bytes);
    std::memset(text + bytes, 0, terminator);
    g_liveStrings.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<BSTR>(text);
}

unsigned char* BlockOf(BSTR text) {
    return reinterpret_cast<unsigned char*>(text) - kPrefixBytes;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(qx::U16Len(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return AllocateBytes(text, static_cast<uint64_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) {
    return AllocateBytes(bytes, length);
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
    return SysReAllocStringLen(target, text, static_cast<UINT>(qx::U16Len(text)));
}

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
    if (target == nullptr) return FALSE;
    // Copy before freeing: text may point into the old string.
    BSTR fresh = SysAllocStringLen(text, length);
    if (fresh == nullptr) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

void SysFreeString(BSTR text) {
    if (text == nullptr) return;
    std::free(BlockOf(text));
    g_liveStrings.fetch_sub(1, std::memory_order_relaxed);
}

UINT SysStringByteLen(BSTR text) {
    if (text == nullptr) return 0;
    uint32_t prefix;
    std::memcpy(&prefix, BlockOf(text), kPrefixBytes);
    return prefix;
}

UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

int64_t QxBstrLiveCount(void) {
    return g_liveStrings.load(std::memory_order_relaxed);
}
