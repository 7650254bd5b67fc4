// The scanner: node boundaries, name tokens, name matching and attribute search over the
// document text, stepping by characters of the ANSI code page.
#include "xml/xml_scan.h"

#include <array>
#include <cstring>

#include "xml/xml_element.h"
#include "xml/xml_types.h"

namespace {

enum : uint8_t {
    kWhitespace = 1,    // " \t\n\r"
    kTagNameEnd = 2,    // " \t\n\r/>" and the end of the text
    kNameTokenEnd = 4,  // " \t\n\r<>=\\/?!\"';" and the end of the text
    kNameStart = 8,     // 'A'-'Z', '_', ':' and every byte above 0x60
    kTextEnd = 16,      // "<>" and the end of the text
    kMarkupStop = 32,   // what a tag's body reacts to: "<>\"'=", whitespace, the end
};

constexpr std::array<uint8_t, 256> MakeClasses() {
    std::array<uint8_t, 256> c{};
    for (unsigned char b : std::string_view(" \t\n\r"))
        c[b] |= kWhitespace;
    for (unsigned char b : std::string_view(" \t\n\r/>"))
        c[b] |= kTagNameEnd;
    for (unsigned char b : std::string_view(" \t\n\r<>=\\/?!\"';"))
        c[b] |= kNameTokenEnd;
    for (unsigned char b : std::string_view("<>\"'= \t\n\r"))
        c[b] |= kMarkupStop;
    c['<'] |= kTextEnd;
    c['>'] |= kTextEnd;
    c[0] |= kTagNameEnd | kNameTokenEnd | kTextEnd | kMarkupStop;
    for (int b = 'A'; b <= 'Z'; ++b)
        c[b] |= kNameStart;
    for (int b = 0x61; b <= 0xFF; ++b)
        c[b] |= kNameStart;
    c['_'] |= kNameStart;
    c[':'] |= kNameStart;
    return c;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

bool Is(unsigned char b, uint8_t cls) {
    return (kClasses[b] & cls) != 0;
}
bool IsQuote(unsigned char b) {
    return b == '"' || b == '\'';
}

std::string AtOffset(const char* what, int32_t offset) {
    return std::string(what) + " at offset " + std::to_string(offset);
}

}  // namespace

bool XmlScan::SkipWhitespace(const char* text, int32_t& offset) {
    while (Is(static_cast<unsigned char>(text[offset]), kWhitespace))
        ++offset;
    return text[offset] != 0;
}

int32_t XmlScan::ScanNode(XmlToken& token) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const int32_t start = next;
    token.start = start;
    token.flags = 0;
    int32_t kind;
    int32_t end = start;
    if (t[start] == 0) {
        token.length = 0;
        token.type = 0;
        return XmlScanKind::EndOfText;
    }
    if (t[start] != '<') {
        // Whitespace or text up to the next '<'; text also ends after a '>'. Every byte that
        // ends a run lies below 0x40, where no trail byte lies, so a trail never ends one.
        kind = Is(t[start], kWhitespace) ? XmlNodeType::Whitespace : XmlNodeType::Text;
        if (kind == XmlNodeType::Whitespace) {
            while (Is(t[end], kWhitespace))
                ++end;
            if (t[end] != 0 && t[end] != '<') {
                // The byte that turns the run into text never ends it, not even a '>'.
                kind = XmlNodeType::Text;
                end += step.At(text + end);
            }
        }
        if (kind == XmlNodeType::Text) {
            while (!Is(t[end], kTextEnd))
                ++end;
            if (t[end] == '>') ++end;
        }
    } else {
        bool terminated = true;
        kind = ScanMarkup(start, token, false, terminated);
        end = next;
        if (kind == XmlScanKind::StartTag &&
            end - start > int32_t{XmlElement::kMaxStartTagLength}) {
            kind = XmlScanKind::Error;
            token.string = AtOffset("Element tag", start) + " too long";
        } else if (kind == XmlScanKind::EndTag &&
                   end - start > int32_t{XmlElement::kMaxEndTagLength}) {
            kind = XmlScanKind::Error;
            token.string = AtOffset("Element end tag", start) + " too long";
        }
    }
    next = end;
    token.length = end - start;
    token.type = kind;
    return kind;
}

// A DOCTYPE runs to the first '>' at its own level, unquoted; a '<' inside opens a nested
// node whose own end does not end the DOCTYPE. Whatever ended last, it is kind DocType.
int32_t XmlScan::ScanDoctype(int32_t start, XmlToken& token, bool& terminated) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    int32_t pos = start + 2;
    for (;;) {
        const unsigned char c = t[pos];
        if (c == 0) {
            terminated = false;
            break;
        }
        if (c == '>') {
            ++pos;
            break;
        }
        if (c == '<') {
            bool inner = true;
            ScanMarkup(pos, token, true, inner);
            if (!inner) {
                terminated = false;
                break;
            }
            pos = next;
            continue;
        }
        ++pos;  // '<', '>' and the end lie below every trail byte
    }
    next = pos;
    if (terminated) return XmlNodeType::DocType;
    token.string = AtOffset("Doctype", start) + " unterminated";
    return XmlScanKind::Error;
}

// Markup from the '<' at start; leaves next after its last byte. Nested (inside a DOCTYPE)
// it leaves the token and the current token alone and reports an unterminated node through
// terminated only.
int32_t XmlScan::ScanMarkup(int32_t start, XmlToken& token, bool nested, bool& terminated) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const unsigned char c1 = t[start + 1];
    int32_t kind = XmlScanKind::Error;
    const char* unterminated = "tag";
    const char* error = nullptr;
    const char* terminator = ">";
    bool attributes = false;    // start-tag quoting: values after '='
    bool declaration = false;   // markup-declaration quoting: any quote
    bool stopBeforeLt = false;  // an erroneous node stops before the next '<'
    int32_t pos = start + 1;
    int32_t nameEnd = -1;
    auto nameFrom = [&](int32_t from) {
        int32_t p = from;
        while (!Is(t[p], kTagNameEnd))
            ++p;  // its end bytes lie below every trail byte
        return p;
    };
    if (Is(c1, kNameStart)) {
        kind = XmlScanKind::StartTag;
        unterminated = "Element tag";
        nameEnd = nameFrom(start + 1);
        if (!nested)
            token.string.assign(text + start + 1, static_cast<size_t>(nameEnd - start - 1));
        attributes = true;
        pos = nameEnd;
    } else if (c1 == '/') {
        kind = XmlScanKind::EndTag;
        unterminated = "Element end tag";
        nameEnd = nameFrom(start + 2);
        if (!nested) {
            left = start + 2;
            right = nameEnd - 1;
        }
        pos = nameEnd;
    } else if (c1 == '?') {
        kind = XmlNodeType::ProcessingInstruction;
        unterminated = "Processing instruction";
        terminator = "?>";
        nameEnd = nameFrom(start + 2);
        if (!nested)
            token.string.assign(text + start + 2, static_cast<size_t>(nameEnd - start - 2));
        pos = nameEnd;
    } else if (c1 == '!') {
        const unsigned char c2 = t[start + 2];
        if (c2 == '-') {
            if (t[start + 3] == '-') {
                kind = XmlNodeType::Comment;
                unterminated = "Comment";
                terminator = "-->";
                pos = start + 4;
            } else {
                error = "comment tag";
            }
        } else if (c2 == '[' && !nested) {
            if (t[start + 3] == 'C') {
                kind = XmlNodeType::CData;
                unterminated = "CDATA Section";
                terminator = "]]>";
                pos = start + 4;
            } else {
                error = "tag";
            }
        } else if (c2 == 'D' && !nested) {
            return ScanDoctype(start, token, terminated);
        } else if (c2 == 'E' || c2 == 'A' || c2 == 'N') {
            kind = XmlNodeType::DocType;
            unterminated = "Doctype";
            declaration = true;
            pos = start + 3;
        } else {
            error = "! tag";
        }
    } else {
        error = "tag name character";
    }
    if (error != nullptr) {
        kind = XmlScanKind::Error;
        if (!nested) token.string = AtOffset((std::string("Incorrect ") + error).c_str(), start);
        attributes = true;
        stopBeforeLt = true;
        pos = start + 1;
    }

    // The body up to the terminator. Every byte that decides here ('>', '<', quotes, '=',
    // whitespace, '-', '?') lies below 0x40, under the lowest trail byte, so a byte-wise walk
    // stops exactly where a walk by characters would; only ']' of "]]>" can trail a lead byte.
    const int32_t terminatorLength = static_cast<int32_t>(std::strlen(terminator));
    if (terminatorLength > 1 && (kind != XmlNodeType::CData || !step.Dbcs())) {
        // "?>", "-->", "]]>": a '>' ends the node when the bytes before it are the leading
        // bytes of the terminator; the look-back may reach into the opener.
        for (;;) {
            while (t[pos] != '>' && t[pos] != 0)
                ++pos;
            if (t[pos] == 0) {
                terminated = false;
                break;
            }
            if (pos > terminatorLength && t[pos - 1] == terminator[terminatorLength - 2] &&
                (terminatorLength == 2 || t[pos - 2] == terminator[0])) {
                ++pos;
                break;
            }
            ++pos;
        }
    } else if (terminatorLength > 1) {
        // "]]>" in a double-byte code page: the two ']' must be characters of their own.
        int32_t previous1 = pos - 1, previous2 = pos - 2;  // starts of the characters before pos
        for (;;) {
            const unsigned char c = t[pos];
            if (c == 0) {
                terminated = false;
                break;
            }
            if (c == '>' && pos > 3 && previous1 == pos - 1 && t[pos - 1] == ']' &&
                previous2 == pos - 2 && t[pos - 2] == ']') {
                ++pos;
                break;
            }
            previous2 = previous1;
            previous1 = pos;
            pos += step.At(text + pos);
        }
    } else {
        // Up to a '>' outside quotes: start tags and erroneous tags quote attribute values
        // after '=', markup declarations quote anywhere.
        enum { Names, ValueExpected, Unquoted } state = Names;
        unsigned char quote = 0;
        for (;;) {
            unsigned char c = t[pos];
            if (quote != 0) {
                while (c != quote && c != 0)
                    c = t[++pos];
                if (c == 0) {
                    terminated = false;
                    break;
                }
                quote = 0;
                ++pos;
                continue;
            }
            if (state == ValueExpected) {
                while (Is(c, kWhitespace))
                    c = t[++pos];
                if (IsQuote(c)) {
                    quote = c;
                    state = Names;
                    ++pos;
                    continue;
                }
                if (c != 0 && c != '>' && !(c == '<' && stopBeforeLt)) {
                    state = Unquoted;
                    ++pos;
                    continue;
                }
            }
            while (!Is(c, kMarkupStop))
                c = t[++pos];
            if (c == 0) {
                terminated = false;
                break;
            }
            if (c == '>') {
                if (kind == XmlScanKind::StartTag && !nested && t[pos - 1] == '/' &&
                    (pos - 1 == nameEnd || Is(t[pos - 2], kWhitespace) || IsQuote(t[pos - 2])))
                    token.flags |= XmlToken::EmptyElement;
                ++pos;
                break;
            }
            if (c == '<' && stopBeforeLt) break;
            if (attributes) {
                if (state == Names && c == '=')
                    state = ValueExpected;
                else if (state == Unquoted && Is(c, kWhitespace))
                    state = Names;
            } else if (declaration && IsQuote(c)) {
                quote = c;
            }
            ++pos;
        }
    }
    next = pos;
    if (!terminated) {
        if (!nested) token.string = AtOffset(unterminated, start) + " unterminated";
        return XmlScanKind::Error;
    }
    return kind;
}

bool XmlScan::NextToken() {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    int32_t pos = next;
    SkipWhitespace(text, pos);
    left = pos;
    if (t[pos] == 0) {
        right = left - 1;
        next = left;
        return false;
    }
    int32_t end = pos;
    while (!Is(t[end], kNameTokenEnd))
        end += step.At(text + end);
    if (end == pos) end = pos + 1;  // a delimiter is a token of its own
    right = end - 1;
    next = end;
    return true;
}

std::string XmlScan::TokenText() const {
    if (right < left) return std::string();
    return std::string(text + left, static_cast<size_t>(right - left + 1));
}

int32_t XmlScan::CompareNoCase(const char* a, const char* b, int32_t count) {
    bool exact = false;  // once a non-ASCII byte has matched, bytes must be equal
    for (int32_t i = 0; i < count; ++i) {
        const auto ua = static_cast<unsigned char>(a[i]), ub = static_cast<unsigned char>(b[i]);
        if (ua == ub) {
            if (ua >= 0x80) exact = true;
            continue;
        }
        const bool caseOnly =
            (ua >= 'a' && ua <= 'z' && ua - 32 == ub) || (ub >= 'a' && ub <= 'z' && ub - 32 == ua);
        if (!exact && caseOnly) continue;
        return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
    }
    return 0;
}

bool XmlScan::Match(const char* name) const {
    if (name == nullptr) return false;
    const int32_t n = right < left ? 0 : right - left + 1;
    const char* token = text + left;
    if (flags & XmlDocFlag::IgnoreCase) {
        if (CompareNoCase(token, name, n) != 0) return false;
    } else {
        // Byte by byte: a shorter name fails at its NUL before anything past it is read.
        for (int32_t i = 0; i < n; ++i)
            if (token[i] != name[i]) return false;
    }
    const char after = name[n];
    return after == 0 || std::strchr(" =/[]", after) != nullptr;
}

bool XmlScan::FindAttr(const char* name, int32_t index) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    int32_t number = -1;  // the tag name comes first; attributes count from 0 after it
    bool found = false;
    bool valueExpected = false;
    int32_t foundLeft = 0, foundRight = -1;
    // The found attribute had no value: its name is the current token.
    auto nameAsValue = [&] {
        left = foundLeft;
        right = foundRight;
        return true;
    };
    for (;;) {
        const int32_t p = next;
        int32_t pos = p;
        if (!SkipWhitespace(text, pos)) {
            next = pos;
            if (!found) return false;
            if (!valueExpected) return nameAsValue();
            left = pos;  // '=' and then the end: an empty value
            right = pos - 1;
            return true;
        }
        const int32_t space = pos - p;
        bool quoted = false;
        if (IsQuote(t[pos])) {
            const unsigned char q = t[pos];
            int32_t end = pos + 1;
            while (t[end] != 0 && t[end] != q)
                end += step.At(text + end);
            left = pos + 1;
            right = end - 1;
            next = t[end] == q ? end + 1 : end;
            flags |= QuotedValue;
            quoted = true;
        } else {
            flags &= ~QuotedValue;
            const char* delimiters = valueExpected ? " \t\n\r>" : "= \t\n\r>/?";
            int32_t end = pos;
            while (t[end] != 0 && std::strchr(delimiters, t[end]) == nullptr)
                end += step.At(text + end);
            if (end == pos) end = pos + 1;
            left = pos;
            right = end - 1;
            next = end;
        }
        const unsigned char first = t[left];
        const bool single = !quoted && right == left;
        if (valueExpected) {
            if (single && first == '>') {  // '=' and then the end of the tag: an empty value
                next = p;
                if (!found) return false;
                left = pos;
                right = pos - 1;
                return true;
            }
            if (found) return true;  // the token is the found attribute's value
            valueExpected = false;
            continue;
        }
        if (quoted) {
            if (found) return nameAsValue();  // a quoted token without '=' before it
            continue;
        }
        if (single && first == '=') {
            valueExpected = true;
            continue;
        }
        if (single && (first == '>' || first == '/' || first == '?')) {
            next = p;  // where a new attribute would go
            return found ? nameAsValue() : false;
        }
        // A name.
        if (found) {
            next = p;
            return nameAsValue();
        }
        if (number >= 0) {
            const bool wanted = name != nullptr ? Match(name) : number == index;
            if (wanted) {
                found = true;
                foundLeft = left;
                foundRight = right;
                preSpaceStart = p;
                preSpaceLength = space;
                if (name == nullptr) return true;
            }
        }
        ++number;
    }
}
