// Text between UTF-8 and the ANSI code page, and the encoding a document declares: the XML
// declaration's, or the charset of an HTML head's Content-Type meta element.
#include <string>
#include <vector>

#include "xml/xml_codec.h"
#include "xml/xml_doc.h"

namespace {

// Measured first, then converted into exactly that room.
std::string Converted(const char* to, const char* from, const std::string& text, int32_t* lost) {
    XmlConverter c;
    c.to = to;
    c.from = from;
    c.source = text.data();
    c.sourceLength = static_cast<int32_t>(text.size());
    const int32_t n = XmlCodec::Convert(c, nullptr);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    c.count = n;
    const int32_t written = n > 0 ? XmlCodec::Convert(c, out.data()) : 0;
    out.resize(static_cast<size_t>(written));
    if (lost != nullptr) *lost = c.lost;
    return out;
}

// The name token after skip bytes of a node, matched against name (IgnoreCase).
bool NamedAt(const char* text, int32_t offset, const char* name) {
    XmlScan scan(text, XmlDocFlag::IgnoreCase);
    scan.next = offset;
    return scan.NextToken() && scan.Match(name);
}

// The value of attribute name in the tag or instruction whose name follows offset, when it
// lies inside the node (a quote left open runs no further than the node's end).
bool AttrInNode(const char* text, const XmlToken& node, int32_t offset, const char* name,
                std::string& value) {
    const std::string tag(text + node.start, static_cast<size_t>(node.length));
    XmlScan scan(tag.c_str(), XmlDocFlag::IgnoreCase);
    scan.next = offset;
    if (!scan.FindAttr(name, 0)) return false;
    value = scan.TokenText();
    return true;
}

}  // namespace

std::string XmlDoc::Utf8ToAnsi(const char* text, int32_t* lost) {
    if (lost != nullptr) *lost = 0;
    if (text == nullptr || *text == 0) return std::string();
    return Converted("", "UTF-8", text, lost);
}

std::string XmlDoc::AnsiToUtf8(const char* text) {
    if (text == nullptr || *text == 0) return std::string();
    return Converted("UTF-8", "", text, nullptr);
}

std::string XmlDoc::SniffEncoding(const char* text) {
    if (text == nullptr) return std::string();
    XmlScan scan(text, XmlDocFlag::IgnoreCase);
    XmlToken token;
    bool tagSeen = false;
    bool htmlSeen = false;
    for (;;) {
        const int32_t kind = scan.ScanNode(token);
        if (kind == XmlScanKind::EndOfText || kind == XmlScanKind::Error) return std::string();
        if (kind == XmlNodeType::ProcessingInstruction) {
            if (tagSeen || !NamedAt(text, token.start + 2, "xml")) continue;
            std::string encoding;
            return AttrInNode(text, token, 2, "encoding", encoding) ? encoding : std::string();
        }
        if (kind == XmlScanKind::EndTag) {
            tagSeen = true;
            // The scan's current token is the end tag's name.
            if (scan.Match("head")) return std::string();
            continue;
        }
        if (kind != XmlScanKind::StartTag) continue;
        tagSeen = true;
        if (!htmlSeen) {
            if (!NamedAt(text, token.start + 1, "html")) return std::string();
            htmlSeen = true;
            continue;
        }
        std::string equiv, content;
        if (!NamedAt(text, token.start + 1, "meta") ||
            !AttrInNode(text, token, 1, "http-equiv", equiv))
            continue;
        if (equiv.size() != 12 || XmlScan::CompareNoCase(equiv.c_str(), "Content-Type", 12) != 0)
            continue;
        if (!AttrInNode(text, token, 1, "content", content)) return std::string();
        // "text/html; charset=gb2312": the token after the first "charset" and "=".
        XmlScan tokens(content.c_str(), XmlDocFlag::IgnoreCase);
        while (tokens.NextToken()) {
            if (!tokens.Match("charset")) continue;
            XmlScan after = tokens;
            if (!after.NextToken() || after.TokenText() != "=") continue;
            if (after.NextToken()) return after.TokenText();
            break;
        }
    }
}
