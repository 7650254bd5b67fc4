/*
 * Converts text between GBK and UTF-8 through iconv and finds where a text can be cut without
 * splitting a character. ToUtf8 and FromUtf8 choose the pair of encodings and give Converter a
 * function that says how many bytes to pass over after a failure. A character set other than
 * kZhs16Gbk is handled as UTF-8 and still goes through iconv, which checks it. Each conversion
 * opens and closes its own descriptor, so calls share no state.
 */
#include "tests/oci_standin/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace standin {

namespace {

// Bytes of the UTF-8 sequence that starts with this byte, 1 for a stray byte.
size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    // 0xF5 to 0xFF never start a sequence and count as one byte, as do 0xC0 and 0xC1 below.
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

size_t GbkLength(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // A lead byte at the very end has no partner and counts alone.
    return lead >= 0x81 && lead <= 0xFE && at + 1 < text.size() ? 2 : 1;
}

class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts text; each unit that does not convert (its length from skip) becomes "?".
    template <class Skip>
    std::string Run(std::string_view text, Skip skip) {
        std::string out;
        // Without a descriptor the result is empty, whatever the input.
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return out;
        size_t at = 0;
        char buffer[256];
        while (at < text.size()) {
            char* in = const_cast<char*>(text.data() + at);
            size_t inLeft = text.size() - at;
            char* to = buffer;
            size_t toLeft = sizeof buffer;
            const size_t rc = iconv(cd_, &in, &inLeft, &to, &toLeft);
            out.append(buffer, static_cast<size_t>(to - buffer));
            at = text.size() - inLeft;
            // E2BIG only means that the buffer is full; the loop goes on from the first unread
            // byte.
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
                out += '?';
                at += skip(text, at);
                // Puts the descriptor back in its initial state before the next unit.
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

  private:
    iconv_t cd_;
};

// Valid UTF-8 unchanged; each stray byte or broken sequence becomes "?".
std::string CleanUtf8(std::string_view text) {
    Converter same("UTF-8", "UTF-8");
    return same.Run(text, [](std::string_view t, size_t at) {
        return std::min(Utf8Length(static_cast<unsigned char>(t[at])), t.size() - at);
    });
}

}  // namespace

bool SupportedCharset(ub2 charset) {
    return charset == kZhs16Gbk || charset == kAl32Utf8;
}

std::string ToUtf8(ub2 charset, std::string_view text) {
    if (charset != kZhs16Gbk) return CleanUtf8(text);
    Converter fromGbk("UTF-8", "GBK");
    return fromGbk.Run(text, GbkLength);
}

std::string FromUtf8(ub2 charset, std::string_view utf8) {
    if (charset != kZhs16Gbk) return CleanUtf8(utf8);
    Converter toGbk("GBK", "UTF-8");
    return toGbk.Run(utf8, [](std::string_view t, size_t at) {
        return std::min(Utf8Length(static_cast<unsigned char>(t[at])), t.size() - at);
    });
}

// With limit 3, "a" followed by a three-byte character gives 1, because the second character would
// end at 4.
size_t CharacterBoundary(ub2 charset, std::string_view text, size_t limit) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t next =
            at + (charset == kZhs16Gbk ? GbkLength(text, at)
                                       : std::min(Utf8Length(static_cast<unsigned char>(text[at])),
                                                  text.size() - at));
        if (next > limit) break;
        at = next;
    }
    return at;
}

}  // namespace standin
