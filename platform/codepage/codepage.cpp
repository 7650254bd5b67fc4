#include "platform/codepage/codepage.h"

#include <iconv.h>
#include <strings.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

// CP_ACP (and CP_OEMCP, which equals it on the systems we stand in for) to a real page;
// 0 for a page we do not convert.
UINT ResolvePage(UINT codePage) {
    if (codePage == CP_ACP || codePage == CP_OEMCP) codePage = GetACP();
    return codePage == CP_UTF8 || codePage == CP_936 ? codePage : 0;
}

constexpr bool Is936Lead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
constexpr bool Is936Trail(unsigned char b) {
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

// ---- 936 through iconv ---------------------------------------------------------------------

constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// One conversion descriptor per thread and direction: iconv_t is not thread-safe, and opening
// one per call is slow. The per-thread slots are plain values, so a conversion that runs after
// the thread's destructors (a module's unload at process exit) still finds them: it then opens
// a descriptor of its own for the one call.
struct ThreadDescriptors {
    iconv_t decoder = nullptr;
    iconv_t encoder = nullptr;
    bool closed = false;
};
thread_local ThreadDescriptors t_descriptors;

struct ThreadDescriptorsCloser {
    ~ThreadDescriptorsCloser() {
        for (iconv_t* cd : {&t_descriptors.decoder, &t_descriptors.encoder})
            if (*cd != nullptr) iconv_close(*cd);
        t_descriptors = ThreadDescriptors{nullptr, nullptr, true};
    }
};

enum class Direction { kDecode, kEncode };

// The descriptor of one conversion call, in its initial state.
class Descriptor936 {
  public:
    explicit Descriptor936(Direction direction) : direction_(direction) {}
    ~Descriptor936() {
        if (owned_) iconv_close(cd_);
    }
    Descriptor936(const Descriptor936&) = delete;
    Descriptor936& operator=(const Descriptor936&) = delete;

    // False when glibc lacks the conversion.
    bool Open() {
        if (cd_ != nullptr) return true;
        const bool decode = direction_ == Direction::kDecode;
        iconv_t* slot = decode ? &t_descriptors.decoder : &t_descriptors.encoder;
        if (*slot == nullptr || t_descriptors.closed) {
            iconv_t fresh =
                decode ? iconv_open(kNativeUtf16, "CP936") : iconv_open("CP936", kNativeUtf16);
            if (fresh == reinterpret_cast<iconv_t>(-1)) return false;
            if (t_descriptors.closed) {
                owned_ = true;
                cd_ = fresh;
                return true;
            }
            thread_local ThreadDescriptorsCloser closer;
            *slot = fresh;
        }
        cd_ = *slot;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return true;
    }
    iconv_t get() const { return cd_; }

  private:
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

Status Decode936(const unsigned char* s, size_t n, bool strict, Output<char16_t>& out) {
    Descriptor936 cd(Direction::kDecode);
    size_t i = 0;
    while (i < n) {
        // ASCII needs no table.
        if (s[i] < 0x80) {
            if (!out.Put(s[i])) return Status::kInsufficientBuffer;
            ++i;
            continue;
        }
        // A run of double-byte characters (whose trail bytes may look like ASCII).
        size_t end = i;
        while (end < n && s[end] >= 0x80)
            end += Is936Lead(s[end]) && end + 1 < n ? 2 : 1;
        if (!cd.Open()) return Status::kInvalidParameter;
        char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(s + i));
        size_t inLeft = end - i;
        while (inLeft > 0) {
            Status status = Status::kOk;
            if (ConvertRun(cd.get(), in, inLeft, out, status)) break;
            if (status != Status::kOk) return status;
            if (strict) return Status::kNoTranslation;
            // One "?" per bad unit: a lead byte with a byte of the trail range, else one byte.
            const auto* bad = reinterpret_cast<const unsigned char*>(in);
            size_t skip = Is936Lead(bad[0]) && inLeft > 1 && Is936Trail(bad[1]) ? 2 : 1;
            if (!out.Put(u'?')) return Status::kInsufficientBuffer;
            in += skip;
            inLeft -= skip;
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
        i = end;
    }
    return Status::kOk;
}

Status Encode936(const char16_t* s, size_t n, const char* defaultChar, BOOL* usedDefault,
                 Output<char>& out) {
    const char question = '?';
    if (defaultChar == nullptr) defaultChar = &question;
    const size_t defaultLen =
        Is936Lead(static_cast<unsigned char>(defaultChar[0])) && defaultChar[1] != 0 ? 2 : 1;
    Descriptor936 cd(Direction::kEncode);
    size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            if (!out.Put(static_cast<char>(s[i]))) return Status::kInsufficientBuffer;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && s[end] >= 0x80)
            ++end;
        if (!cd.Open()) return Status::kInvalidParameter;
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(s + i));
        size_t inLeft = (end - i) * sizeof(char16_t);
        while (inLeft > 0) {
            Status status = Status::kOk;
            if (ConvertRun(cd.get(), in, inLeft, out, status)) break;
            if (status != Status::kOk) return status;
            // A character 936 lacks, or an unpaired surrogate: a pair is one character.
            char16_t bad[2] = {};
            std::memcpy(bad, in, inLeft >= 4 ? 4 : 2);
            size_t skip = bad[0] >= 0xD800 && bad[0] <= 0xDBFF && inLeft >= 4 && bad[1] >= 0xDC00 &&
                                  bad[1] <= 0xDFFF
                              ? 4
                              : 2;
            if (!out.Put(defaultChar, defaultLen)) return Status::kInsufficientBuffer;
            if (usedDefault != nullptr) *usedDefault = TRUE;
            in += skip;
            inLeft -= skip;
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
        i = end;
    }
    return Status::kOk;
}

// ---- Shared entry points -------------------------------------------------------------------

// page is already resolved.
Status ToWide(UINT page, bool strict, const char* src, size_t n, Output<char16_t>& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(src);
    return page == CP_UTF8 ? DecodeUtf8(bytes, n, strict, out) : Decode936(bytes, n, strict, out);
}

Status FromWide(UINT page, const char16_t* src, size_t n, const char* defaultChar,
                BOOL* usedDefault, Output<char>& out) {
    if (usedDefault != nullptr) *usedDefault = FALSE;
    return page == CP_UTF8 ? EncodeUtf8(src, n, out)
                           : Encode936(src, n, defaultChar, usedDefault, out);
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
    const UINT page = ResolvePage(codePage);
    if (page == 0 || src == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && dst == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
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

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const OLECHAR* src, int cchWideChar,
                        LPSTR dst, int cbMultiByte, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    const UINT page = ResolvePage(codePage);
    if (page == 0 || src == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && dst == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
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
    const UINT page = ResolvePage(codePage);
    if (page == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return page == CP_936 && Is936Lead(testChar) ? TRUE : FALSE;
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
    const UINT page = ResolvePage(codePage);
    if (page == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    // Both pages give at most one UTF-16 unit per input byte.
    std::u16string result(text.size(), u'\0');
    Output<char16_t> out(result.data(), result.size());
    if (ToWide(page, false, text.data(), text.size(), out) != Status::kOk) return {};
    result.resize(out.size());
    return result;
}

std::string WideToAnsi(std::u16string_view text, UINT codePage) {
    if (text.empty()) return {};
    const UINT page = ResolvePage(codePage);
    if (page == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    // UTF-8 needs at most 3 bytes per unit (a pair gives 4 for 2), 936 at most 2.
    std::string result(text.size() * (page == CP_UTF8 ? 3 : 2), '\0');
    Output<char> out(result.data(), result.size());
    if (FromWide(page, text.data(), text.size(), nullptr, nullptr, out) != Status::kOk) return {};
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
    const bool trail = b[1] >= 0x40 && b[1] <= 0xFE && b[1] != 0x7F;
    return ResolvePage(codePage) == CP_936 && Is936Lead(b[0]) && trail ? 2 : 1;
}

}  // namespace qx
