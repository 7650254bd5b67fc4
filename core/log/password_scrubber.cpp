#include "core/log/password_scrubber.h"

#include "platform/codepage/codepage.h"

namespace {

// A quoted value may itself be a connection string (OLE DB's "Extended Properties" of an
// ODBC DSN), so its text is scrubbed too, up to this depth.
constexpr int kMaxNesting = 4;

template <typename Char>
bool IsSpace(Char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

template <typename Char>
Char AsciiLower(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
bool EndsWithNoCase(std::basic_string_view<Char> text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    text.remove_prefix(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (AsciiLower(text[i]) != static_cast<Char>(suffix[i])) return false;
    }
    return true;
}

// Narrow keys are compared byte-wise: a trail byte that happens to spell the name only makes
// the scrubber drop more, never less.
template <typename Char>
bool IsPasswordKey(std::basic_string_view<Char> key) {
    while (!key.empty() && IsSpace(key.front()))
        key.remove_prefix(1);
    while (!key.empty() && IsSpace(key.back()))
        key.remove_suffix(1);
    return (key.size() == 3 && EndsWithNoCase(key, "pwd")) || EndsWithNoCase(key, "password");
}

// Steps one character of the ANSI code page, so a DBCS trail byte ('{', '}', '\') never
// counts as syntax. A lead byte before a byte that cannot trail stands alone, as in the
// conversion to UTF-16: otherwise "UID=<lead>;Pwd=x" would hide the Pwd item in UID's value.
class AnsiStepper {
  public:
    AnsiStepper() : codePage_(GetACP()) {}
    size_t operator()(std::string_view text, size_t i) const {
        if (i + 1 >= text.size() || qx::CharBytesAt(text.data() + i, codePage_) == 1) return 1;
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        return trail >= 0x40 && trail != 0x7F && trail != 0xFF ? 2 : 1;
    }

  private:
    UINT codePage_;
};

// Surrogates never equal an ASCII delimiter, so UTF-16 steps by code unit.
struct WideStepper {
    size_t operator()(std::u16string_view, size_t) const { return 1; }
};

template <typename Char>
Char ClosingOf(Char open) {
    return open == '{' ? Char('}') : open;
}

template <typename Char, typename Step>
std::basic_string<Char> Unescape(std::basic_string_view<Char> raw, Char close, const Step& step) {
    std::basic_string<Char> text;
    for (size_t i = 0; i < raw.size();) {
        if (raw[i] == close && i + 1 < raw.size() && raw[i + 1] == close) {
            text += close;
            i += 2;
            continue;
        }
        size_t n = step(raw, i);
        text.append(raw.substr(i, n));
        i += n;
    }
    return text;
}

template <typename Char, typename Step>
std::basic_string<Char> Escape(std::basic_string_view<Char> text, Char close, const Step& step) {
    std::basic_string<Char> raw;
    for (size_t i = 0; i < text.size();) {
        size_t n = step(text, i);
        raw.append(text.substr(i, n));
        if (n == 1 && text[i] == close) raw += close;
        i += n;
    }
    return raw;
}

template <typename Char, typename Step>
std::basic_string<Char> Scrub(std::basic_string_view<Char> text, const Step& step, int depth);

// The value text[begin, end) of a key that is not a password, with any password nested in it
// dropped; unchanged bytes when there is none.
template <typename Char, typename Step>
std::basic_string<Char> ScrubNested(std::basic_string_view<Char> text, size_t begin, size_t end,
                                    size_t open, size_t innerEnd, const Step& step, int depth) {
    std::basic_string_view<Char> value = text.substr(begin, end - begin);
    if (depth >= kMaxNesting) return std::basic_string<Char>(value);
    if (open == std::basic_string_view<Char>::npos) return Scrub(value, step, depth + 1);
    Char close = ClosingOf(text[open]);
    std::basic_string<Char> inner =
        Unescape(text.substr(open + 1, innerEnd - open - 1), close, step);
    std::basic_string<Char> scrubbed = Scrub(std::basic_string_view<Char>(inner), step, depth + 1);
    if (scrubbed == inner) return std::basic_string<Char>(value);
    std::basic_string<Char> out(text.substr(begin, open + 1 - begin));
    out += Escape(std::basic_string_view<Char>(scrubbed), close, step);
    out.append(text.substr(innerEnd, end - innerEnd));
    return out;
}

template <typename Char, typename Step>
std::basic_string<Char> Scrub(std::basic_string_view<Char> text, const Step& step, int depth) {
    constexpr auto npos = std::basic_string_view<Char>::npos;
    const size_t n = text.size();
    std::basic_string<Char> out;
    out.reserve(n);
    size_t pos = 0;
    for (;;) {
        size_t i = pos;
        while (i < n && text[i] != '=' && text[i] != ';')
            i += step(text, i);
        if (i >= n || text[i] == ';') {  // no "=": kept as it is
            out.append(text.substr(pos, i - pos));
            if (i >= n) break;
            out += ';';
            pos = i + 1;
            continue;
        }
        std::basic_string_view<Char> key = text.substr(pos, i - pos);
        out.append(key);
        out += '=';

        const size_t valueBegin = i + 1;
        size_t k = valueBegin;
        while (k < n && IsSpace(text[k]))
            ++k;
        size_t open = npos;
        size_t innerEnd = n;  // an unterminated quote runs to the end of the text
        if (k < n && (text[k] == '\'' || text[k] == '"' || text[k] == '{')) {
            open = k;
            const Char close = ClosingOf(text[k]);
            for (++k; k < n;) {
                if (text[k] != close) {
                    k += step(text, k);
                } else if (k + 1 < n && text[k + 1] == close) {
                    k += 2;
                } else {
                    innerEnd = k++;
                    break;
                }
            }
        }
        while (k < n && text[k] != ';')
            k += step(text, k);
        if (!IsPasswordKey(key))
            out += ScrubNested(text, valueBegin, k, open, innerEnd, step, depth);
        if (k >= n) break;
        out += ';';
        pos = k + 1;
    }
    return out;
}

}  // namespace

std::string ScrubPasswords(std::string_view connectionText) {
    return Scrub(connectionText, AnsiStepper(), 0);
}

std::u16string ScrubPasswords(std::u16string_view connectionText) {
    return Scrub(connectionText, WideStepper(), 0);
}
