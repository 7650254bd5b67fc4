// libFuzzer target for the XML document. Input: one byte of mode (bit 0: code page 936, else
// 65001; bit 1: IgnoreCase), the document text up to the first NUL byte, then steps: one byte
// each for navigation, two (the step and its parameter) for an edit, an add or a remove.
// Every input is parsed and its index checked whole; from every record the walks must meet
// exactly its children; each step must leave a position inside the records and the text, and
// each edit an index whose records match the text; while every edit put in well-formed markup
// on a well-formed document, a fresh parse of the text must give the same tree. Escaping must
// read back unchanged. A broken invariant traps.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/codepage.h"
#include "tests/xml/xml_test_util.h"
#include "xml/xml_check.h"
#include "xml/xml_doc.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool Live(const XmlDoc& doc, int32_t i) {
    return i >= 0 && i < doc.Used() && !doc.Record(i).Deleted();
}

// The position names live records that belong together, and a current node lies in the text.
void CheckPosition(const XmlDoc& doc) {
    Check(Live(doc, doc.Parent()) && Live(doc, doc.Element()) && Live(doc, doc.Child()));
    if (doc.Element() != 0) Check(doc.Record(doc.Element()).parent == doc.Parent());
    if (doc.Child() != 0) Check(doc.Record(doc.Child()).parent == doc.Element());
    const auto size = static_cast<int64_t>(doc.Text().size());
    Check(doc.NodeOffset() >= 0 && int64_t{doc.NodeOffset()} + doc.NodeLength() <= size);
    if (doc.NodeType() > XmlNodeType::Element) Check(doc.NodeLength() > 0);
}

// Under every record the element walks meet its children in link order, and the other
// nodes lie in order inside its content.
void CheckWalks(XmlDoc& doc) {
    int32_t children = 0, deleted = 0;
    for (int32_t p = 0; p < doc.Used(); ++p) {
        const XmlElement& parent = doc.Record(p);
        if (parent.Deleted()) {
            ++deleted;
            continue;
        }
        std::vector<int32_t> links;
        for (int32_t c = parent.firstChild; c != 0; c = doc.Record(c).next) {
            links.push_back(c);
            Check(links.size() <= static_cast<size_t>(doc.Used()));
        }
        children += static_cast<int32_t>(links.size());

        std::vector<int32_t> found;
        doc.SetPosition(p, 0, 0);
        while (doc.FindElement(nullptr))
            found.push_back(doc.Element());
        Check(found == links);

        found.clear();
        doc.SetPosition(p, 0, 0);
        const int64_t contentEnd = int64_t{parent.start} + parent.length - parent.EndTagLength();
        int64_t after = p == 0 ? 0 : parent.ContentStart();
        for (int32_t type; (type = doc.NextNode(0)) != 0;) {
            CheckPosition(doc);
            if (type == XmlNodeType::Element) {
                found.push_back(doc.Element());
                after = doc.Record(doc.Element()).End();
                continue;
            }
            Check(doc.NodeOffset() >= after && doc.NodeOffset() + doc.NodeLength() <= contentEnd);
            after = doc.NodeOffset() + doc.NodeLength();
            doc.GetName();
        }
        Check(found == links);
    }
    Check(children == doc.Used() - 1 - deleted);
}

void Step(XmlDoc& doc, uint8_t op, std::string_view names) {
    const std::string name(names.substr(0, op % 4));
    switch (op >> 4) {
        case 0:
            doc.FindElement(op & 1 ? nullptr : name.c_str());
            break;
        case 1:
            doc.FindChild(op & 1 ? nullptr : name.c_str());
            break;
        case 2:
            doc.NextNode(op & 0x0F ? 1 << (op & 7) : 0);
            break;
        case 3:
            doc.Descend();
            break;
        case 4:
            doc.Ascend();
            break;
        case 5:
            doc.GetName();
            break;
        case 6:
            doc.GetAttrName(op & 0x0F);
            break;
        case 7:
            Check(doc.ElementPath(doc.Element()).empty() == (doc.Element() == 0));
            break;
        case 8:
            doc.SetMark(name.c_str(), op & 3);
            break;
        case 9:
            doc.GotoMark(name.c_str(), op & 3);
            break;
        case 10:
            doc.SetMarkBuckets((op & 7) + 1, op & 3);
            break;
        case 11:
            Check(doc.TagName(doc.Child()).size() <= doc.Text().size());
            break;
        default:
            doc.SetPosition(0, 0, 0);
            break;
    }
    CheckPosition(doc);
}

// What edits write: names, values and fragments, well-formed and not, with double-byte
// bytes whose trail is a delimiter under 936, and substrings of the document itself.
constexpr const char* kNames[] = {"a", "b", "x", "r", "q:z", "\xDF\x5C", "\xE9\x81\x8B", "1x"};
constexpr const char* kValues[] = {"",     "v",        "<&>\"'", "]]>", "a]]>b", "&amp; &#60;",
                                   "\x81", "\xDF\x5C", "-->",    "?>"};
constexpr const char* kFragments[] = {
    "<a/>",    "<a x='1'><b/>t</a>", "text &amp;", "<a><b></a>", "</x>",          "<!--",
    "<a b=\"", "<x/><y/>",           "",           "  <p/>  ",   "<![CDATA[c]]>", "<?pi x?>"};
// XmlEditFlag bits by the parameter's bits.
constexpr int32_t kFlagBits[] = {XmlEditFlag::NoLineBreak,      XmlEditFlag::InsertBefore,
                                 XmlEditFlag::AsChild,          XmlEditFlag::Cdata,
                                 XmlEditFlag::SpaceBeforeSlash, XmlEditFlag::NoEndTag,
                                 XmlEditFlag::KeepRefs,         XmlEditFlag::ReplaceContent};
constexpr int32_t kNodeTypes[] = {XmlNodeType::Element,
                                  XmlNodeType::Text,
                                  XmlNodeType::Whitespace,
                                  XmlNodeType::CData,
                                  XmlNodeType::ProcessingInstruction,
                                  XmlNodeType::Comment,
                                  XmlNodeType::DocType,
                                  XmlNodeType::LoneEndTag};

template <size_t N>
const char* Pick(const char* const (&list)[N], uint32_t k) {
    return list[k % N];
}

// One edit, its kind from the step's low bits and its arguments from the parameter. Returns
// false when the edit may leave markup that a fresh parse reads otherwise (ill-formed
// fragments, an element without end tag).
bool Edit(XmlDoc& doc, uint8_t op, uint8_t param) {
    int32_t flags = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (param & (1 << bit)) flags |= kFlagBits[bit];
    const char* name = Pick(kNames, param >> 5);
    const char* value = Pick(kValues, param);
    // A fragment of the document's own text, or one of the list.
    std::string fragment = Pick(kFragments, param);
    if ((param & 0x30) == 0x30 && !doc.Text().empty()) {
        const size_t from = (param * 37u) % doc.Text().size();
        fragment = doc.Text().substr(from, param % 64);
    }
    const int32_t element = doc.Element();
    switch (op & 0x0F) {
        case 0:
            doc.SetAttr(element, name, value, flags);
            break;
        case 1:
            doc.SetText(element, value, flags);
            break;
        case 2:
            return doc.SetInnerMarkup(fragment.c_str()) || doc.Element() == 0 ||
                   doc.NodeType() != XmlNodeType::Element;
        case 3: {
            const bool added = doc.AddElement(name, param & 0x80 ? nullptr : value, flags);
            return !(added && (flags & XmlEditFlag::NoEndTag));
        }
        case 4: {
            const int32_t before = doc.Used();
            const bool wellFormed = doc.AddMarkup(fragment.c_str(), flags);
            // Refused before it parsed the fragment (no record was made), or one element.
            return wellFormed || doc.Used() == before;
        }
        case 5:
            doc.AddNode(kNodeTypes[param % 8], param & 8 ? value : name, flags);
            break;
        case 6:
            doc.DeleteElement();
            break;
        case 7:
            doc.DeleteChild();
            break;
        case 8:
            doc.DeleteNode();
            break;
        case 9:
            doc.RemoveElement(param & 1 ? doc.Child() : element);
            doc.SetPosition(0, 0, 0);
            break;
        case 10:
            doc.GetText(element);
            doc.GetInnerMarkup(element);
            doc.GetElementMarkup(doc.Child());
            doc.GetAttr(element, name);
            break;
        case 11:
            doc.SetAttrInt(element, name, param - 128, flags);
            doc.SetTextInt(element, param);
            break;
        case 12:
            doc.AddElementInt(name, param, flags & ~XmlEditFlag::NoEndTag);
            break;
        default:
            doc.AddNode(XmlNodeType::Comment, value, flags);
            break;
    }
    return true;
}

void CheckEscaping(const std::string& text) {
    for (int32_t flags : {0, XmlEditFlag::EscapeQuotes}) {
        const std::string escaped = XmlDoc::EncodeEntities(text.c_str(), flags);
        Check(XmlDoc::DecodeEntities(escaped.c_str(), -1) == text);
    }
    XmlDoc::DecodeEntities(text.c_str(), static_cast<int32_t>(text.size()));
    const auto length = static_cast<int32_t>(text.size());
    const int32_t units = XmlDoc::Utf8ToUtf16(nullptr, text.c_str(), length, 0);
    // Room for the units counted and a 0 unit: a code point 0 (an overlong form) may end it.
    std::vector<uint16_t> wide(static_cast<size_t>(units) + 1, 0);
    const int32_t consumed = XmlDoc::Utf8ToUtf16(wide.data(), text.c_str(), length, units + 1);
    Check(consumed > 0 || length == 0);
    Check(consumed <= length);
    const int32_t bytes = XmlDoc::Utf16ToUtf8(nullptr, wide.data(), 0);
    std::vector<char> narrow(static_cast<size_t>(bytes / 2) + 1);
    Check(XmlDoc::Utf16ToUtf8(narrow.data(), wide.data(), static_cast<int32_t>(narrow.size())) <=
          static_cast<int32_t>(narrow.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    QxSetAnsiCodePage(data[0] & 1 ? CP_936 : CP_UTF8);
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t nul = rest.find('\0');
    const std::string text(rest.substr(0, nul));
    const std::string_view steps =
        nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);

    XmlDoc doc;
    doc.SetFlags(data[0] & 2 ? XmlDocFlag::IgnoreCase : 0);
    const bool wellFormed = doc.ParseText(text);
    Check(wellFormed == doc.WellFormed());
    Check(wellFormed == doc.Result().empty());
    Check(XmlCheckIndex(doc).empty());
    CheckWalks(doc);

    doc.SetPosition(0, 0, 0);
    bool exact = wellFormed;
    for (size_t k = 0; k < steps.size(); ++k) {
        const auto op = static_cast<uint8_t>(steps[k]);
        if (op >> 4 < 13 || k + 1 == steps.size()) {
            Step(doc, op, steps.substr(k + 1));
            continue;
        }
        const auto param = static_cast<uint8_t>(steps[++k]);
        exact = Edit(doc, op, param) && exact;
        CheckPosition(doc);
        Check(XmlCheckIndex(doc).empty());
        if (exact) {
            Check(xmltest::ReparsedShape(doc) == xmltest::Shape(doc));
            CheckWalks(doc);
            doc.SetPosition(0, 0, 0);
        }
    }
    const XmlDoc copy(doc);
    Check(XmlCheckIndex(copy).empty());

    CheckEscaping(text);
    return 0;
}
