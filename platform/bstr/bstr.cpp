#include "platform/bstr/bstr.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/bstr/bstr_cache.h"

namespace {

std::atomic<int64_t> g_liveStrings{0};

// A block is its capacity (the bytes after the head that it holds), the 32-bit byte length,
// then the text and its terminator; the string points at the text. As on 64-bit Windows, the
// text starts 8 bytes into the block, so it is 8-byte aligned.
struct Head {
    uint32_t capacity;
    uint32_t byteLength;
};
static_assert(sizeof(Head) == 8);
// The byte length must fit the 32-bit prefix, with room for the terminator.
constexpr uint64_t kMaxBytes = UINT32_MAX - 8;

Head* HeadOf(BSTR text) {
    return reinterpret_cast<Head*>(reinterpret_cast<unsigned char*>(text) - sizeof(Head));
}

// A block for byteLength bytes and their terminator, the text left for the caller to fill. The
// terminator covers an odd length so that a NUL OLECHAR follows it too.
[[gnu::always_inline]] inline unsigned char* NewText(uint64_t byteLength) {
    if (byteLength > kMaxBytes) return nullptr;
    const size_t bytes = static_cast<size_t>(byteLength);
    const size_t terminator = 2 + (bytes & 1);
    size_t granted = 0;
    auto* block = static_cast<unsigned char*>(
        qx::bstr_cache::Allocate(sizeof(Head) + bytes + terminator, &granted));
    if (block == nullptr) return nullptr;
    const Head head{static_cast<uint32_t>(granted - sizeof(Head)), static_cast<uint32_t>(bytes)};
    std::memcpy(block, &head, sizeof head);
    unsigned char* text = block + sizeof(Head);
    text[bytes] = 0;
    text[bytes + 1] = 0;
    if (terminator == 3) text[bytes + 2] = 0;
    g_liveStrings.fetch_add(1, std::memory_order_relaxed);
    return text;
}

// The text is zeroed where no source is given.
BSTR AllocateBytes(const void* source, uint64_t byteLength) {
    unsigned char* text = NewText(byteLength);
    if (text == nullptr) return nullptr;
    if (source != nullptr)
        std::memcpy(text, source, static_cast<size_t>(byteLength));
    else
        std::memset(text, 0, static_cast<size_t>(byteLength));
    return reinterpret_cast<BSTR>(text);
}

// Short texts are the common case: from 4 bytes on, two loads that may overlap cover them.
[[gnu::always_inline]] inline void Widen(const char* from, UINT length, OLECHAR* to) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto widen8 = [&](UINT at) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), _mm_unpacklo_epi8(bytes, zero));
    };
    const auto widen4 = [&](UINT at) {
        int32_t word;
        std::memcpy(&word, from + at, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + at),
                         _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero));
    };
    if (length >= 8) {
        UINT i = 0;
        for (; i + 8 <= length; i += 8)
            widen8(i);
        if (i < length) widen8(length - 8);
        return;
    }
    if (length >= 4) {
        widen4(0);
        widen4(length - 4);
        return;
    }
#endif
    for (UINT i = 0; i < length; ++i)
        to[i] = static_cast<unsigned char>(from[i]);
}

// memmove for short texts without a call: every load happens before any store, so the source
// may overlap the target.
[[gnu::always_inline]] inline void MoveText(void* to, const void* from, size_t bytes) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    const auto pair = [&](auto word) {
        decltype(word) head, tail;
        std::memcpy(&head, in, sizeof head);
        std::memcpy(&tail, in + bytes - sizeof tail, sizeof tail);
        std::memcpy(out, &head, sizeof head);
        std::memcpy(out + bytes - sizeof tail, &tail, sizeof tail);
    };
    struct Words16 {
        uint64_t a, b;
    };
    if (bytes > 32)
        std::memmove(to, from, bytes);
    else if (bytes >= 16)
        pair(Words16{});
    else if (bytes >= 8)
        pair(uint64_t{});
    else if (bytes >= 4)
        pair(uint32_t{});
    else if (bytes >= 2)
        pair(uint16_t{});
    else if (bytes == 1)
        *out = *in;
}

// Whether text's own block holds byteLength bytes and their terminator. A block much larger
// than what it would hold is given back instead, so that one long text does not keep its
// memory for a string that stays short.
bool FitsInPlace(BSTR text, uint64_t byteLength) {
    constexpr uint64_t kAlwaysKept = 256;
    const uint64_t capacity = HeadOf(text)->capacity;
    const uint64_t needed = byteLength + 2 + (byteLength & 1);
    return needed <= capacity && (capacity <= kAlwaysKept || needed * 2 >= capacity);
}

// Gives text length characters of its own block, the caller to fill them.
void Shorten(BSTR text, UINT length) {
    text[length] = 0;
    HeadOf(text)->byteLength = static_cast<uint32_t>(length * sizeof(OLECHAR));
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
    const uint64_t bytes = static_cast<uint64_t>(length) * sizeof(OLECHAR);
    if (*target != nullptr && bytes <= kMaxBytes && FitsInPlace(*target, bytes)) {
        // Moved: text may lie inside the string it replaces.
        if (text != nullptr)
            MoveText(*target, text, static_cast<size_t>(bytes));
        else
            std::memset(*target, 0, static_cast<size_t>(bytes));
        Shorten(*target, length);
        return TRUE;
    }
    // Copy before freeing: text may point into the old string.
    BSTR fresh = SysAllocStringLen(text, length);
    if (fresh == nullptr) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

void SysFreeString(BSTR text) {
    if (text == nullptr) return;
    Head* head = HeadOf(text);
    qx::bstr_cache::Release(head, sizeof(Head) + head->capacity);
    g_liveStrings.fetch_sub(1, std::memory_order_relaxed);
}

UINT SysStringByteLen(BSTR text) {
    return text == nullptr ? 0 : HeadOf(text)->byteLength;
}

UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

BSTR QxSysAllocStringWiden(const char* text, UINT length) {
    unsigned char* made = NewText(static_cast<uint64_t>(length) * sizeof(OLECHAR));
    if (made == nullptr) return nullptr;
    Widen(text, length, reinterpret_cast<OLECHAR*>(made));
    return reinterpret_cast<BSTR>(made);
}

INT QxSysReAllocStringWiden(BSTR* target, const char* text, UINT length) {
    if (target == nullptr) return FALSE;
    const uint64_t bytes = static_cast<uint64_t>(length) * sizeof(OLECHAR);
    if (*target != nullptr && bytes <= kMaxBytes && FitsInPlace(*target, bytes)) {
        Widen(text, length, *target);
        Shorten(*target, length);
        return TRUE;
    }
    BSTR fresh = QxSysAllocStringWiden(text, length);
    if (fresh == nullptr) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

INT QxSysReAllocStringCopy(BSTR* target, BSTR source) {
    if (target == nullptr) return FALSE;
    if (source == nullptr) {
        SysFreeString(*target);
        *target = nullptr;
        return TRUE;
    }
    const UINT bytes = HeadOf(source)->byteLength;
    const bool inPlace = *target != nullptr && FitsInPlace(*target, bytes);
    unsigned char* text = inPlace ? reinterpret_cast<unsigned char*>(*target) : NewText(bytes);
    if (text == nullptr) return FALSE;
    MoveText(text, source, bytes);  // source may be *target itself
    text[bytes] = 0;
    text[bytes + 1] = 0;
    if (bytes & 1) text[bytes + 2] = 0;
    if (inPlace) {
        HeadOf(*target)->byteLength = bytes;
    } else {
        SysFreeString(*target);
        *target = reinterpret_cast<BSTR>(text);
    }
    return TRUE;
}

int64_t QxBstrLiveCount(void) {
    return g_liveStrings.load(std::memory_order_relaxed);
}

BOOL QxBstrCacheEnabled(void) {
    return qx::bstr_cache::Enabled() ? TRUE : FALSE;
}
