// What the XML document tests share: the record tree written out as text, so that a table
// row can state a whole parse result in one string, and a scope that fixes the code page.
#pragma once

#include <string>

#include "platform/codepage/codepage.h"
#include "xml/xml_doc.h"

namespace xmltest {

// Each element as name@start:length, "~" when NotEnded, "!" when ErrorInside, its children
// in braces: "r@0:14{p@3:3~ b@6:4}". Walks the links, so a broken ring shows.
inline void AppendShape(const XmlDoc& doc, int32_t parent, std::string& out) {
    bool first = true;
    for (int32_t c = doc.Record(parent).firstChild; c != 0; c = doc.Record(c).next) {
        const XmlElement& e = doc.Record(c);
        if (!first) out += ' ';
        first = false;
        out += doc.TagName(c) + "@" + std::to_string(e.start) + ":" + std::to_string(e.length);
        if (e.Has(XmlElementFlag::NotEnded)) out += '~';
        if (e.Has(XmlElementFlag::ErrorInside)) out += '!';
        if (e.firstChild != 0) {
            out += '{';
            AppendShape(doc, c, out);
            out += '}';
        }
    }
}

inline std::string Shape(const XmlDoc& doc) {
    std::string out;
    if (doc.Index().Allocated() > 0) AppendShape(doc, 0, out);
    return out;
}

// The tree that a fresh parse of the document's text gives: after an edit of well-formed
// markup it must be the tree the edit left.
inline std::string ReparsedShape(const XmlDoc& doc) {
    XmlDoc fresh;
    fresh.SetFlags(doc.Flags());
    fresh.ParseText(doc.Text());
    return Shape(fresh);
}

// Sets the ANSI code page for the scope and puts the environment's back afterwards.
class CodePage {
  public:
    explicit CodePage(UINT page) { QxSetAnsiCodePage(page); }
    ~CodePage() { QxSetAnsiCodePage(0); }
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;
};

}  // namespace xmltest
