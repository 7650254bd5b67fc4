// Name and markup checks for edits, stepping by characters of the ANSI code page.
#include "xml/xml_markup.h"

#include <cstring>

#include "xml/xml_char.h"
#include "xml/xml_scan.h"
#include "xml/xml_types.h"

namespace xmlmarkup {
namespace {

// Every character of name is a double-byte one or a byte outside forbidden.
bool NoneOf(const char* name, const char* forbidden) {
    // Stepping by whole characters matters because the second byte of a double-byte character can
    // equal a forbidden one, such as the backslash.
    const XmlCharStep step;
    for (const char* p = name; *p != 0;) {
        const int32_t n = step.At(p);
        if (n == 1 && std::strchr(forbidden, *p) != nullptr) return false;
        p += n;
    }
    return true;
}

bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// The test above 0x60 lets in lowercase letters and all bytes from 0x80 up. Digits, '-' and '.'
// may follow but not lead: "a2" passes, "2a" does not.
bool IsElementName(const char* name) {
    if (name == nullptr || *name == 0) return false;
    const auto first = static_cast<unsigned char>(*name);
    const bool nameStart =
        (first >= 'A' && first <= 'Z') || first == '_' || first == ':' || first > 0x60;
    return nameStart && NoneOf(name, " \t\n\r<>=\\/?!\"';");
}

bool IsAttributeName(const char* name) {
    return name != nullptr && *name != 0 && NoneOf(name, " \t\n\r<>=/?\"'[]");
}

bool ScansAsOneNode(const std::string& markup, int32_t nodeType) {
    if (markup.empty()) return false;
    XmlScan scan(markup.c_str(), 0);
    XmlToken token;
    const int32_t kind = scan.ScanNode(token);
    // A node that ends early means that more follows: "<a/><b/>" stops at 4 of 8 bytes and is
    // refused.
    if (static_cast<size_t>(scan.next) != markup.size()) return false;
    switch (nodeType) {
        case XmlNodeType::Element:
            // A lone start tag such as "<a>" would leave an element open, so it is refused.
            return kind == XmlScanKind::StartTag && (token.flags & XmlToken::EmptyElement);
        case XmlNodeType::Text:
        case XmlNodeType::Whitespace:
            return kind == XmlNodeType::Text || kind == XmlNodeType::Whitespace;
        default:
            return kind == nodeType;
    }
}

// Takes node after node until the text ends; a tag, comment or scan error fails the whole markup.
bool ScansAsText(const std::string& markup) {
    XmlScan scan(markup.c_str(), 0);
    XmlToken token;
    for (;;) {
        const int32_t kind = scan.ScanNode(token);
        if (kind == XmlScanKind::EndOfText) return true;
        if (kind != XmlNodeType::Text && kind != XmlNodeType::Whitespace &&
            kind != XmlNodeType::CData)
            return false;
    }
}

// In "a  <b>" offset 1 gives 3; in "a  b" it stays 1, because that whitespace belongs to the text
// after it.
int32_t PastWhitespaceToTag(const std::string& text, int32_t offset) {
    size_t end = static_cast<size_t>(offset);
    while (end < text.size() && IsWhitespace(text[end]))
        ++end;
    if (end == static_cast<size_t>(offset)) return offset;
    return end == text.size() || text[end] == '<' ? static_cast<int32_t>(end) : offset;
}

}  // namespace xmlmarkup
