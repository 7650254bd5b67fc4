/*
 * One scanner, Format, walks the template text once and calls a renderer for each %d, %u or %s,
 * passing the next argument in list order. Render produces narrow text and RenderWide UTF-16; the
 * two FormatText overloads only pair a character width with its renderer.
 */
#include "core/module/text_format.h"

#include "platform/codepage/codepage.h"

namespace {

std::string Render(char directive, const TextArg& arg) {
    switch (arg.kind()) {
        case TextArg::Kind::Signed:
            // The cast wraps a negative number modulo 2^64, so -1 under %u gives
            // 18446744073709551615, while %d and %s give -1.
            if (directive == 'u') return std::to_string(static_cast<uint64_t>(arg.signedValue()));
            return std::to_string(arg.signedValue());
        case TextArg::Kind::Unsigned:
            return std::to_string(arg.unsignedValue());
        case TextArg::Kind::Ansi:
            return std::string(arg.ansi());
        case TextArg::Kind::Wide:
            return qx::WideToAnsi(arg.wide());
    }
    return {};
}

std::u16string RenderWide(char directive, const TextArg& arg) {
    switch (arg.kind()) {
        case TextArg::Kind::Wide:
            return std::u16string(arg.wide());
        case TextArg::Kind::Ansi:
            return qx::AnsiToWide(arg.ansi());
        default: {
            const std::string digits = Render(directive, arg);
            // Decimal digits and the minus sign are ASCII, so widening char by char is exact here;
            // other text needs AnsiToWide.
            return std::u16string(digits.begin(), digits.end());
        }
    }
}

template <class Char, class RenderFn>
std::basic_string<Char> Format(std::basic_string_view<Char> format,
                               std::initializer_list<TextArg> args, RenderFn render) {
    std::basic_string<Char> out;
    out.reserve(format.size());
    const TextArg* next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const Char c = format[i];
        // A % in last place has no directive after it; copying it here keeps format[i + 1] within
        // the text.
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const Char directive = format[i + 1];
        if (directive == 'd' || directive == 'u' || directive == 's') {
            if (next != args.end()) out += render(static_cast<char>(directive), *next++);
        } else {
            // %% is not an escape: both characters are copied, so "5%%" stays "5%%".
            out += c;
            out += directive;
        }
        ++i;
    }
    return out;
}

}  // namespace

std::string FormatText(std::string_view format, std::initializer_list<TextArg> args) {
    return Format<char>(format, args, Render);
}

std::u16string FormatText(std::u16string_view format, std::initializer_list<TextArg> args) {
    return Format<char16_t>(format, args, RenderWide);
}
