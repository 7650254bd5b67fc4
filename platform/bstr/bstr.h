// COM strings: UTF-16 text behind a 32-bit byte length, NUL-terminated, with the Windows
// layout. Null and empty strings are distinct values.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/codepage/codepage.h"
#include "platform/win32/types.h"

using BSTR = OLECHAR*;

QXAPI BSTR SysAllocString(const OLECHAR* text);
QXAPI BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
QXAPI BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
QXAPI INT SysReAllocString(BSTR* target, const OLECHAR* text);
QXAPI INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
QXAPI void SysFreeString(BSTR text);
QXAPI UINT SysStringLen(BSTR text);
QXAPI UINT SysStringByteLen(BSTR text);

// A string of length characters, each one byte of text widened as it is (Latin-1, so ASCII
// stays ASCII): one step from bytes known to be ASCII. The Re form reuses *target's memory
// where the text fits, as SysReAllocStringLen does; text must not lie inside *target.
QXAPI BSTR QxSysAllocStringWiden(const char* text, UINT length);
QXAPI INT QxSysReAllocStringWiden(BSTR* target, const char* text, UINT length);
// *target := a copy of source with its byte length (null gives null), reusing *target's memory
// where it fits; source may be *target itself. FALSE, with *target as it was, without memory.
QXAPI INT QxSysReAllocStringCopy(BSTR* target, BSTR source);

// Test hook: how many strings of this family are allocated and not yet freed.
QXAPI int64_t QxBstrLiveCount(void);
// Test hook: whether freed blocks are cached (see bstr_cache.h).
QXAPI BOOL QxBstrCacheEnabled(void);

namespace qx {
// Length of a NUL-terminated UTF-16 text; 0 for null.
inline size_t U16Len(const OLECHAR* s) {
    size_t n = 0;
    if (s != nullptr)
        while (s[n] != 0)
            ++n;
    return n;
}

// Owns one BSTR. Copies allocate, moves transfer, null stays null.
class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(const OLECHAR* text) : p_(SysAllocString(text)) {}
    explicit Bstr(std::u16string_view text)
        : p_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    static Bstr FromAnsi(std::string_view text, UINT codePage = CP_ACP) {
        return Bstr(std::u16string_view(AnsiToWide(text, codePage)));
    }
    static Bstr FromUtf8(std::string_view text) { return FromAnsi(text, CP_UTF8); }
    // Takes ownership of a string that someone allocated for us.
    static Bstr Adopt(BSTR owned) {
        Bstr b;
        b.p_ = owned;
        return b;
    }

    Bstr(const Bstr& other)
        : p_(other.p_ ? SysAllocStringLen(other.p_, other.length()) : nullptr) {}
    Bstr(Bstr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Bstr& operator=(const Bstr& other) {
        if (this != &other) *this = Bstr(other);
        return *this;
    }
    Bstr& operator=(Bstr&& other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Bstr() { SysFreeString(p_); }

    BSTR get() const { return p_; }
    bool is_null() const { return p_ == nullptr; }
    bool empty() const { return length() == 0; }
    UINT length() const { return SysStringLen(p_); }
    std::u16string_view view() const { return {p_ ? p_ : u"", length()}; }
    std::string ToAnsi(UINT codePage = CP_ACP) const { return WideToAnsi(view(), codePage); }
    std::string ToUtf8() const { return WideToAnsi(view(), CP_UTF8); }

    // A fresh copy for an [out] argument; null for null.
    BSTR Copy() const { return p_ ? SysAllocStringLen(p_, length()) : nullptr; }
    BSTR Detach() { return std::exchange(p_, nullptr); }
    void Attach(BSTR owned) {
        SysFreeString(p_);
        p_ = owned;
    }
    // Frees the current text and hands out the slot for a callee's [out] argument.
    BSTR* Out() {
        Attach(nullptr);
        return &p_;
    }

    friend bool operator==(const Bstr& a, const Bstr& b) {
        return a.is_null() == b.is_null() && a.view() == b.view();
    }

  private:
    BSTR p_ = nullptr;
};
}  // namespace qx
