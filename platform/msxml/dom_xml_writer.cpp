/*
 * Builds the text of a node by walking its subtree depth first and appending to one UTF-8 string,
 * which XmlOf converts to UTF-16 once at the end. Write picks the form by node type; for an
 * element it goes through WriteElement and WriteChildren back to itself. Text and attribute values
 * pass through Escape, while CDATA content is written as it stands apart from the split at its end
 * mark.
 */
#include "platform/msxml/dom_xml_writer.h"

#include "platform/msxml/dom_text.h"

namespace qx::msxml {
namespace {

std::string Chars(const xmlChar* text) {
    return text ? reinterpret_cast<const char*>(text) : "";
}

std::string Name(xmlNodePtr node) {
    std::string name = Chars(node->name);
    if (node->ns != nullptr && node->ns->prefix != nullptr)
        name = Chars(node->ns->prefix) + ":" + name;
    return name;
}

// Works byte by byte on UTF-8: the bytes of a multibyte character are all above 127, so none is
// mistaken for markup. Escaping the greater-than sign everywhere also keeps the CDATA end mark out
// of plain text, where XML forbids it.
void Escape(const std::string& text, bool inAttribute, std::string* out) {
    for (char c : text) {
        switch (c) {
            case '&':
                *out += "&amp;";
                break;
            case '<':
                *out += "&lt;";
                break;
            case '>':
                *out += "&gt;";
                break;
            case '"':
                *out += inAttribute ? "&quot;" : "\"";
                break;
            case '\r':
                *out += "&#13;";
                break;
            case '\n':
                *out += inAttribute ? "&#10;" : "\n";
                break;
            case '\t':
                *out += inAttribute ? "&#9;" : "\t";
                break;
            default:
                *out += c;
        }
    }
}

// xmlNodeGetContent allocates a new string, joined from the attribute's child nodes; XmlString
// frees it after Chars has copied it.
std::string Content(xmlNodePtr node) {
    XmlString text(xmlNodeGetContent(node));
    return Chars(text.get());
}

void Write(xmlNodePtr node, std::string* out);

void WriteChildren(xmlNodePtr node, std::string* out) {
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next)
        Write(child, out);
}

void WriteAttribute(xmlAttrPtr attribute, std::string* out) {
    *out += Name(reinterpret_cast<xmlNodePtr>(attribute)) + "=\"";
    Escape(Content(reinterpret_cast<xmlNodePtr>(attribute)), true, out);
    *out += '"';
}

void WriteElement(xmlNodePtr element, std::string* out) {
    const std::string name = Name(element);
    *out += '<' + name;
    // libxml2 keeps namespace declarations in nsDef, apart from the attributes, so without this
    // loop they would be lost.
    for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
        *out += ns->prefix ? " xmlns:" + Chars(ns->prefix) + "=\"" : std::string(" xmlns=\"");
        Escape(Chars(ns->href), true, out);
        *out += '"';
    }
    for (xmlAttrPtr attribute = element->properties; attribute != nullptr;
         attribute = attribute->next) {
        *out += ' ';
        WriteAttribute(attribute, out);
    }
    if (element->children == nullptr) {
        *out += "/>";
        return;
    }
    *out += '>';
    WriteChildren(element, out);
    *out += "</" + name + '>';
}

void WriteCdata(const std::string& text, std::string* out) {
    // "]]>" cannot stand inside a section: it is split over two.
    *out += "<![CDATA[";
    size_t from = 0;
    // The cut falls after the two brackets: for "a]]>b" the end mark is at 1, the first section
    // holds "a]]", from becomes 3 and the second section holds ">b".
    for (size_t end; (end = text.find("]]>", from)) != std::string::npos; from = end + 2)
        *out += text.substr(from, end + 2 - from) + "]]><![CDATA[";
    *out += text.substr(from) + "]]>";
}

void Write(xmlNodePtr node, std::string* out) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
            WriteElement(node, out);
            break;
        case XML_ATTRIBUTE_NODE:
            WriteAttribute(reinterpret_cast<xmlAttrPtr>(node), out);
            break;
        case XML_TEXT_NODE:
            Escape(Chars(node->content), false, out);
            break;
        case XML_CDATA_SECTION_NODE:
            WriteCdata(Chars(node->content), out);
            break;
        case XML_COMMENT_NODE:
            *out += "<!--" + Chars(node->content) + "-->";
            break;
        case XML_PI_NODE:
            *out += "<?" + Chars(node->name);
            // The separating space is written only when there is data to follow it.
            if (node->content != nullptr && node->content[0] != 0)
                *out += ' ' + Chars(node->content);
            *out += "?>";
            break;
        case XML_ENTITY_REF_NODE:
            *out += '&' + Chars(node->name) + ';';
            break;
        case XML_DOCUMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
            for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
                // A DTD is skipped before the line end is added, so it leaves no blank line.
                if (child->type == XML_DTD_NODE) continue;
                Write(child, out);
                if (node->type == XML_DOCUMENT_NODE) *out += "\r\n";
            }
            break;
        default:
            break;
    }
}

}  // namespace

std::u16string XmlOf(xmlNodePtr node) {
    std::string out;
    Write(node, &out);
    return WideOf(XmlChars(out));
}

}  // namespace qx::msxml
