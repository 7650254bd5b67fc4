// Code-page conversions: the ANSI code page of the process, UTF-8 by hand, every other page
// through iconv (platform/codepage/code_page_table.h), with the sizes, errors and default
// characters of the Windows calls.
#include "platform/codepage/codepage.h"

#include <iconv.h>
#include <strings.h>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/codepage/code_page_table.h"
#include "platform/win32/errors.h"

namespace {

// ---- The ANSI code page ------------------------------------------------------------------

std::atomic<UINT> g_overridePage{0};
// 0 until the environment has been read.
std::atomic<UINT> g_environmentPage{0};

bool EqualsNoCase(std::string_view a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

UINT PageOfCodeSet(std::string_view codeSet) {
    for (const char* name : {"GBK", "GB2312", "GB18030", "CP936", "EUC-CN", "EUCCN"})
        if (EqualsNoCase(codeSet, name)) return CP_936;
    for (const char* name : {"UTF-8", "UTF8"})
        if (EqualsNoCase(codeSet, name)) return CP_UTF8;
    return 0;
}

UINT ReadEnvironmentPage() {
    if (const char* forced = std::getenv("QX_ANSI_CODEPAGE")) {
        if (std::strcmp(forced, "936") == 0) return CP_936;
        if (std::strcmp(forced, "65001") == 0) return CP_UTF8;
    }
    // The first non-empty of these decides, as setlocale would let it.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == 0) continue;
        std::string_view locale(value);
        size_t dot = locale.find('.');
        if (dot == std::string_view::npos) break;
        std::string_view codeSet = locale.substr(dot + 1);
        codeSet = codeSet.substr(0, codeSet.find('@'));
        UINT page = PageOfCodeSet(codeSet);
        return page != 0 ? page : CP_UTF8;
    }
    return CP_UTF8;
}

// A page this layer converts: UTF-8 by hand (no entry), the others through iconv.
struct ResolvedPage {
    UINT page = 0;  // 0: not a page converted here
    const qx::CodePageEntry* entry = nullptr;
    explicit operator bool() const { return page != 0; }
};

// CP_ACP (and CP_OEMCP, which equals it on the systems we stand in for) to a real page;
// nothing for a page that has no converter here.
ResolvedPage ResolvePage(UINT codePage) {
    if (codePage == CP_ACP || codePage == CP_OEMCP) codePage = GetACP();
    if (codePage == CP_UTF8) return {CP_UTF8, nullptr};
    const qx::CodePageEntry* entry = qx::FindCodePage(codePage);
    if (entry == nullptr || !qx::CodePageAvailable(*entry)) return {};
    return {codePage, entry};
}

constexpr bool Is936Lead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
// A byte that can trail a lead byte in the double-byte pages.
constexpr bool IsTrail(unsigned char b) {
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// ---- Output that either writes or only counts ----------------------------------------------

enum class Status { kOk, kInsufficientBuffer, kNoTranslation, kInvalidParameter };

DWORD ErrorOf(Status s) {
    switch (s) {
        case Status::kInsufficientBuffer:
            return ERROR_INSUFFICIENT_BUFFER;
        case Status::kNoTranslation:
            return ERROR_NO_UNICODE_TRANSLATION;
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

// Writes to dst when it is given, else counts only.
template <class Unit>
class Output {
  public:
    Output(Unit* dst, size_t capacity) : dst_(dst), capacity_(capacity) {}

    bool counting() const { return dst_ == nullptr; }
    size_t size() const { return size_; }

    bool Put(Unit u) {
        if (dst_ != nullptr) {
            if (size_ == capacity_) return false;
            dst_[size_] = u;
        }
        ++size_;
        return true;
    }
    bool Put(const Unit* units, size_t n) {
        if (dst_ != nullptr) {
            if (capacity_ - size_ < n) return false;
            std::memcpy(dst_ + size_, units, n * sizeof(Unit));
        }
        size_ += n;
        return true;
    }
    // Room that iconv may fill directly; only when writing.
    char* free_bytes() { return reinterpret_cast<char*>(dst_ + size_); }
    size_t free_count() const { return capacity_ - size_; }
    void Advance(size_t n) { size_ += n; }

  private:
    Unit* dst_;
    size_t capacity_;
    size_t size_ = 0;
};

// ---- UTF-8 ---------------------------------------------------------------------------------

constexpr char16_t kReplacement = 0xFFFD;

// Replaces each maximal invalid subpart with one U+FFFD (the Unicode recommendation, and what
// Windows does).
Status DecodeUtf8(const unsigned char* s, size_t n, bool strict, Output<char16_t>& out) {
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            if (!out.Put(b)) return Status::kInsufficientBuffer;
            ++i;
            continue;
        }
        size_t need;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;  // overlong
            else if (b == 0xED)
                hi = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;  // overlong
            else if (b == 0xF4)
                hi = 0x8F;  // above U+10FFFF
        } else {
            need = 0;  // 80..C1, F5..FF never start a character
            cp = 0;
        }
        size_t k = 1;
        bool valid = need > 0;
        for (; valid && k <= need; ++k) {
            if (i + k >= n) {
                valid = false;
                break;
            }
            unsigned char c = s[i + k];
            if (c < lo || c > hi) {
                valid = false;
                break;
            }
            lo = 0x80;
            hi = 0xBF;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!valid) {
            if (strict) return Status::kNoTranslation;
            if (!out.Put(kReplacement)) return Status::kInsufficientBuffer;
            i += k;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            const char16_t pair[2] = {static_cast<char16_t>(0xD800 + (cp >> 10)),
                                      static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
            if (!out.Put(pair, 2)) return Status::kInsufficientBuffer;
        } else if (!out.Put(static_cast<char16_t>(cp))) {
            return Status::kInsufficientBuffer;
        }
        i += need + 1;
    }
    return Status::kOk;
}

Status EncodeUtf8(const char16_t* s, size_t n, Output<char>& out) {
    size_t i = 0;
    while (i < n) {
        char32_t cp = s[i];
        if (cp < 0x80) {
            if (!out.Put(static_cast<char>(cp))) return Status::kInsufficientBuffer;
            ++i;
            continue;
        }
        size_t used = 1;
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                used = 2;
            } else {
                cp = kReplacement;  // unpaired surrogate
            }
        }
        char bytes[4];
        size_t len;
        if (cp < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 4;
        }
        if (!out.Put(bytes, len)) return Status::kInsufficientBuffer;
        i += used;
    }
    return Status::kOk;
}

// ---- The other pages through iconv ---------------------------------------------------------

constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

enum class Direction { kDecode, kEncode };

// Conversion descriptors per thread, a few pages at a time: iconv_t is not thread-safe, and
// opening one per call is slow. The per-thread slots are plain values, so a conversion that
// runs after the thread's destructors (a module's unload at process exit) still finds them:
// it then opens a descriptor of its own for the one call.
struct CachedDescriptor {
    UINT page = 0;
    Direction direction = Direction::kDecode;
    iconv_t cd = nullptr;
};
struct ThreadDescriptors {
    std::array<CachedDescriptor, 8> slots{};
    size_t victim = 0;  // the slot a new page takes when all are in use
    bool closed = false;
};
thread_local ThreadDescriptors t_descriptors;

struct ThreadDescriptorsCloser {
    ~ThreadDescriptorsCloser() {
        for (CachedDescriptor& slot : t_descriptors.slots)
            if (slot.cd != nullptr) iconv_close(slot.cd);
        t_descriptors = ThreadDescriptors{};
        t_descriptors.closed = true;
    }
};

// The descriptor of one conversion call, in its initial shift state.
class Descriptor {
  public:
    Descriptor(const qx::CodePageEntry& entry, Direction direction)
        : entry_(entry), direction_(direction) {}
    ~Descriptor() {
        if (owned_) iconv_close(cd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // False when iconv lacks the conversion.
    bool Open() {
        if (cd_ != nullptr) return true;
        const bool decode = direction_ == Direction::kDecode;
        if (!t_descriptors.closed) {
            for (CachedDescriptor& slot : t_descriptors.slots)
                if (slot.cd != nullptr && slot.page == entry_.page &&
                    slot.direction == direction_) {
                    cd_ = slot.cd;
                    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
                    return true;
                }
        }
        iconv_t fresh = decode ? iconv_open(kNativeUtf16, entry_.iconvName)
                               : iconv_open(entry_.iconvName, kNativeUtf16);
        if (fresh == reinterpret_cast<iconv_t>(-1)) return false;
        if (t_descriptors.closed) {
            owned_ = true;
            cd_ = fresh;
            return true;
        }
        thread_local ThreadDescriptorsCloser closer;
        CachedDescriptor& slot = t_descriptors.slots[t_descriptors.victim];
        t_descriptors.victim = (t_descriptors.victim + 1) % t_descriptors.slots.size();
        if (slot.cd != nullptr) iconv_close(slot.cd);
        slot = CachedDescriptor{entry_.page, direction_, fresh};
        cd_ = fresh;
        return true;
    }
    iconv_t get() const { return cd_; }

  private:
    const qx::CodePageEntry& entry_;
    Direction direction_;
    iconv_t cd_ = nullptr;
    bool owned_ = false;
};

// Runs iconv over [in, in + inLeft) into out. Stops at the end of the input, or at a unit
// that does not convert (returns false, errno EILSEQ or EINVAL, `in` at that unit).
template <class Unit>
bool ConvertRun(iconv_t cd, char*& in, size_t& inLeft, Output<Unit>& out, Status& status) {
    Unit scratch[256];
    while (inLeft > 0) {
        char* to;
        size_t toLeft;
        if (out.counting()) {
            to = reinterpret_cast<char*>(scratch);
            toLeft = sizeof scratch;
        } else {
            to = out.free_bytes();
            toLeft = out.free_count() * sizeof(Unit);
        }
        const size_t before = toLeft;
        size_t r = iconv(cd, &in, &inLeft, &to, &toLeft);
        int err = errno;
        out.Advance((before - toLeft) / sizeof(Unit));
        if (r != static_cast<size_t>(-1)) continue;
        if (err == E2BIG) {
            if (out.counting()) continue;
            status = Status::kInsufficientBuffer;
            return false;
        }
        errno = err;
        return false;
    }
    return true;
}

// Writes the bytes that return an encoder to its initial shift state (ISO-2022's ESC ( B,
// UTF-7's '-', EBCDIC's SI); nothing for a page without states.
Status FlushShiftState(iconv_t cd, Output<char>& out) {
    char scratch[16];
    char* to = out.counting() ? scratch : out.free_bytes();
    size_t toLeft = out.counting() ? sizeof scratch : out.free_count();
    const size_t before = toLeft;
    const size_t r = iconv(cd, nullptr, nullptr, &to, &toLeft);
    out.Advance(before - toLeft);
    return r == static_cast<size_t>(-1) && errno == E2BIG ? Status::kInsufficientBuffer
                                                          : Status::kOk;
}

// ASCII needs no table where it stays ASCII and carries no state.
bool TakesAsciiRuns(const qx::CodePageEntry& page) {
    return (page.traits & qx::kAsciiCompatible) && !(page.traits & qx::kStateful);
}

Status DecodeIconv(const qx::CodePageEntry& page, const unsigned char* s, size_t n, bool strict,
                   Output<char16_t>& out) {
    Descriptor cd(page, Direction::kDecode);
    const bool asciiRuns = TakesAsciiRuns(page);
    size_t i = 0;
    while (i < n) {
        size_t end = n;
        if (asciiRuns) {
            if (s[i] < 0x80) {
                if (!out.Put(s[i])) return Status::kInsufficientBuffer;
                ++i;
                continue;
            }
            // A run of non-ASCII characters (whose trail bytes may look like ASCII).
            end = i;
            while (end < n && s[end] >= 0x80)
                end += qx::IsLeadByte(page, s[end]) && end + 1 < n ? 2 : 1;
        }
        if (!cd.Open()) return Status::kInvalidParameter;
        char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(s + i));
        size_t inLeft = end - i;
        while (inLeft > 0) {
            Status status = Status::kOk;
            if (ConvertRun(cd.get(), in, inLeft, out, status)) break;
            if (status != Status::kOk) return status;
            if (strict) return Status::kNoTranslation;
            // One "?" per bad unit: a lead byte with a byte of the trail range, else one byte.
            // iconv keeps its shift state over the bad unit.
            const auto* bad = reinterpret_cast<const unsigned char*>(in);
            size_t skip = qx::IsLeadByte(page, bad[0]) && inLeft > 1 && IsTrail(bad[1]) ? 2 : 1;
            if (!out.Put(u'?')) return Status::kInsufficientBuffer;
            in += skip;
            inLeft -= skip;
        }
        i = end;
    }
    return Status::kOk;
}

// The page's own default character: what it writes for "?" (0x6F in EBCDIC).
std::string PageDefaultChar(const qx::CodePageEntry& page) {
    Descriptor cd(page, Direction::kEncode);
    char bytes[16];
    Output<char> out(bytes, sizeof bytes);
    const char16_t question = u'?';
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(&question));
    size_t inLeft = sizeof question;
    Status status = Status::kOk;
    if (!cd.Open() || !ConvertRun(cd.get(), in, inLeft, out, status) || out.size() == 0) return "?";
    return std::string(bytes, out.size());
}

Status EncodeIconv(const qx::CodePageEntry& page, const char16_t* s, size_t n,
                   const char* defaultChar, BOOL* usedDefault, Output<char>& out) {
    std::string fallback;
    size_t defaultLen = 1;
    if (defaultChar == nullptr) {
        fallback = PageDefaultChar(page);
        defaultChar = fallback.c_str();
        defaultLen = fallback.size();
    } else if (qx::IsLeadByte(page, static_cast<unsigned char>(defaultChar[0])) &&
               defaultChar[1] != 0) {
        defaultLen = 2;
    }
    Descriptor cd(page, Direction::kEncode);
    const bool asciiRuns = TakesAsciiRuns(page);
    size_t i = 0;
    while (i < n) {
        size_t end = n;
        if (asciiRuns) {
            if (s[i] < 0x80) {
                if (!out.Put(static_cast<char>(s[i]))) return Status::kInsufficientBuffer;
                ++i;
                continue;
            }
            end = i;
            while (end < n && s[end] >= 0x80)
                ++end;
        }
        if (!cd.Open()) return Status::kInvalidParameter;
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(s + i));
        size_t inLeft = (end - i) * sizeof(char16_t);
        while (inLeft > 0) {
            Status status = Status::kOk;
            if (ConvertRun(cd.get(), in, inLeft, out, status)) break;
            if (status != Status::kOk) return status;
            // A character the page lacks, or an unpaired surrogate: a pair is one character.
            char16_t bad[2] = {};
            std::memcpy(bad, in, inLeft >= 4 ? 4 : 2);
            size_t skip = bad[0] >= 0xD800 && bad[0] <= 0xDBFF && inLeft >= 4 && bad[1] >= 0xDC00 &&
                                  bad[1] <= 0xDFFF
                              ? 4
                              : 2;
            // The default character is written in the initial shift state.
            if (Status flushed = FlushShiftState(cd.get(), out); flushed != Status::kOk)
                return flushed;
            if (!out.Put(defaultChar, defaultLen)) return Status::kInsufficientBuffer;
            if (usedDefault != nullptr) *usedDefault = TRUE;
            in += skip;
            inLeft -= skip;
        }
        i = end;
    }
    if (page.traits & qx::kStateful) {
        if (!cd.Open()) return Status::kInvalidParameter;
        return FlushShiftState(cd.get(), out);
    }
    return Status::kOk;
}

// ---- Shared entry points -------------------------------------------------------------------

Status ToWide(const ResolvedPage& page, bool strict, const char* src, size_t n,
              Output<char16_t>& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(src);
    return page.entry == nullptr ? DecodeUtf8(bytes, n, strict, out)
                                 : DecodeIconv(*page.entry, bytes, n, strict, out);
}

Status FromWide(const ResolvedPage& page, const char16_t* src, size_t n, const char* defaultChar,
                BOOL* usedDefault, Output<char>& out) {
    if (usedDefault != nullptr) *usedDefault = FALSE;
    return page.entry == nullptr ? EncodeUtf8(src, n, out)
                                 : EncodeIconv(*page.entry, src, n, defaultChar, usedDefault, out);
}

// The pages whose calls take no flags and, when encoding, no default character.
bool RefusesDefaultChar(const ResolvedPage& page) {
    return page.entry != nullptr && (page.entry->traits & qx::kNoDefaultChar);
}

bool IsValidUtf8(std::string_view text) {
    Output<char16_t> counter(nullptr, 0);
    return DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), true,
                      counter) == Status::kOk;
}

}  // namespace

UINT GetACP(void) {
    if (UINT forced = g_overridePage.load(std::memory_order_acquire)) return forced;
    UINT page = g_environmentPage.load(std::memory_order_acquire);
    if (page == 0) {
        page = ReadEnvironmentPage();
        g_environmentPage.store(page, std::memory_order_release);
    }
    return page;
}

void QxSetAnsiCodePage(UINT codePage) {
    if (codePage == 0) g_environmentPage.store(0, std::memory_order_release);
    g_overridePage.store(codePage, std::memory_order_release);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbMultiByte, OLECHAR* dst,
                        int cchWideChar) {
    const ResolvedPage page = ResolvePage(codePage);
    if (!page || src == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && dst == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (RefusesDefaultChar(page) && flags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const size_t n = cbMultiByte == -1 ? std::strlen(src) + 1 : static_cast<size_t>(cbMultiByte);
    Output<char16_t> out(cchWideChar > 0 ? dst : nullptr, static_cast<size_t>(cchWideChar));
    Status status = ToWide(page, (flags & MB_ERR_INVALID_CHARS) != 0, src, n, out);
    if (status != Status::kOk) {
        SetLastError(ErrorOf(status));
        return 0;
    }
    // Never more units than input bytes, so this fits.
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* src, int cchWideChar, LPSTR dst,
                        int cbMultiByte, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    const ResolvedPage page = ResolvePage(codePage);
    if (!page || src == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && dst == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (RefusesDefaultChar(page)) {
        if (flags != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        if (defaultChar != nullptr || usedDefaultChar != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    size_t n = 0;
    if (cchWideChar == -1) {
        while (src[n] != 0)
            ++n;
        ++n;
    } else {
        n = static_cast<size_t>(cchWideChar);
    }
    Output<char> out(cbMultiByte > 0 ? dst : nullptr, static_cast<size_t>(cbMultiByte));
    Status status = FromWide(page, src, n, defaultChar, usedDefaultChar, out);
    if (status != Status::kOk) {
        SetLastError(ErrorOf(status));
        return 0;
    }
    if (out.size() > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(out.size());
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    const ResolvedPage page = ResolvePage(codePage);
    if (!page) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return page.entry != nullptr && qx::IsLeadByte(*page.entry, testChar) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByte(BYTE testChar) {
    return IsDBCSLeadByteEx(CP_ACP, testChar);
}

unsigned char* _mbsrchr(const unsigned char* s, unsigned int c) {
    if (s == nullptr) return nullptr;
    const bool dbcs = GetACP() == CP_936;
    const unsigned char* last = nullptr;
    for (const unsigned char* p = s;;) {
        if (dbcs && Is936Lead(p[0]) && p[1] != 0) {
            // A double-byte c is written lead * 256 + trail, as the CRT takes it.
            if (c == (static_cast<unsigned int>(p[0]) << 8 | p[1])) last = p;
            p += 2;
            continue;
        }
        if (p[0] == c) last = p;
        if (p[0] == 0) break;
        ++p;
    }
    return const_cast<unsigned char*>(last);
}

namespace qx {

std::u16string AnsiToWide(std::string_view text, UINT codePage) {
    if (text.empty()) return {};
    const ResolvedPage page = ResolvePage(codePage);
    if (!page) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    // One UTF-16 unit per input byte is enough for every page; should a converter ever give
    // more, the text is measured and converted again.
    std::u16string result(text.size(), u'\0');
    Output<char16_t> out(result.data(), result.size());
    Status status = ToWide(page, false, text.data(), text.size(), out);
    if (status == Status::kInsufficientBuffer) {
        Output<char16_t> counter(nullptr, 0);
        if (ToWide(page, false, text.data(), text.size(), counter) != Status::kOk) return {};
        result.assign(counter.size(), u'\0');
        out = Output<char16_t>(result.data(), result.size());
        status = ToWide(page, false, text.data(), text.size(), out);
    }
    if (status != Status::kOk) return {};
    result.resize(out.size());
    return result;
}

std::string WideToAnsi(std::u16string_view text, UINT codePage) {
    if (text.empty()) return {};
    const ResolvedPage page = ResolvePage(codePage);
    if (!page) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    // UTF-8 needs at most 3 bytes per unit (a pair gives 4 for 2), the double-byte pages at
    // most 2; shift sequences can need more, and then the text is measured first.
    std::string result(text.size() * 3, '\0');
    Output<char> out(result.data(), result.size());
    Status status = FromWide(page, text.data(), text.size(), nullptr, nullptr, out);
    if (status == Status::kInsufficientBuffer) {
        Output<char> counter(nullptr, 0);
        if (FromWide(page, text.data(), text.size(), nullptr, nullptr, counter) != Status::kOk)
            return {};
        result.assign(counter.size(), '\0');
        out = Output<char>(result.data(), result.size());
        status = FromWide(page, text.data(), text.size(), nullptr, nullptr, out);
    }
    if (status != Status::kOk) return {};
    result.resize(out.size());
    return result;
}

std::string AnsiToUtf8(std::string_view text) {
    if (GetACP() == CP_UTF8 && IsValidUtf8(text)) return std::string(text);
    return WideToAnsi(AnsiToWide(text, CP_ACP), CP_UTF8);
}

std::string Utf8ToAnsi(std::string_view text) {
    if (GetACP() == CP_UTF8 && IsValidUtf8(text)) return std::string(text);
    return WideToAnsi(AnsiToWide(text, CP_UTF8), CP_ACP);
}

bool AppendStrictUtf8(std::u16string_view in, std::string* out) {
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 == in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
        }
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

size_t CharBytesAt(const char* p, UINT codePage) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // A lead byte pairs only with a byte that can trail it: a ";" after a stray lead byte
    // stays a separator.
    const ResolvedPage page = ResolvePage(codePage);
    return page.entry != nullptr && IsLeadByte(*page.entry, b[0]) && IsTrail(b[1]) ? 2 : 1;
}

}  // namespace qx
