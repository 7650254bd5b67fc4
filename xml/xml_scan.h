// XmlScan: a cursor over a NUL-terminated text that splits it into nodes (ScanNode) and
// markup into name tokens and attributes. It serves the parser and navigation alike, so that
// both see the same nodes at the same offsets.
#pragma once

#include <cstdint>
#include <string>

#include "xml/xml_char.h"
#include "xml/xml_token.h"

// Node kinds that ScanNode returns besides the XmlNodeType values of the other nodes.
namespace XmlScanKind {
inline constexpr int32_t EndOfText = -2;
inline constexpr int32_t Error = -1;
inline constexpr int32_t EndTag = 0;
inline constexpr int32_t StartTag = 1;
}  // namespace XmlScanKind

struct XmlScan {
    static constexpr uint32_t QuotedValue = 0x8000;  // in flags: the current token was quoted

    XmlScan(const char* text, uint32_t flags) : text(text), flags(flags) {}

    int32_t left = 0;    // first byte of the current token
    int32_t right = -1;  // its last byte; right < left: empty token
    int32_t next = 0;    // where the next step begins
    const char* text;
    uint32_t flags;             // document flags; IgnoreCase decides name matching
    int32_t preSpaceStart = 0;  // set by FindAttr: whitespace before the found attribute
    int32_t preSpaceLength = 0;
    XmlCharStep step;  // the ANSI code page's character lengths

    // The node at next: fills token, moves next past the node and returns its kind.
    int32_t ScanNode(XmlToken& token);
    // Over blanks, tabs, CR and LF; false when it stops at the end of the text.
    static bool SkipWhitespace(const char* text, int32_t& offset);
    // The next name token, or a single delimiter byte, after next.
    bool NextToken();
    std::string TokenText() const;
    // The current token against name: equal (ASCII case-blind with IgnoreCase), and name
    // ends there or goes on with one of " =/[]".
    bool Match(const char* name) const;
    static int32_t CompareNoCase(const char* a, const char* b, int32_t count);
    // In the start tag or processing instruction whose name follows next: the attribute
    // called name, or with a NULL name the attribute number index (from 0).
    bool FindAttr(const char* name, int32_t index);

  private:
    int32_t ScanMarkup(int32_t start, XmlToken& token, bool nested, bool& terminated);
    int32_t ScanDoctype(int32_t start, XmlToken& token, bool& terminated);
};
