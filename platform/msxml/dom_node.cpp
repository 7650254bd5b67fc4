/*
 * Carries out the DOM operations common to the node kinds on top of a libxml2 tree. An object and
 * its node point at each other, through node_ and _private, from construction to destruction.
 * Navigation follows libxml2's links and turns the node it reaches into an object through the
 * document; changes of structure also go through the document, which keeps removed nodes
 * allocated. S_FALSE with a null result means there is nothing to give. Strings and vectors can
 * throw here, so interface members call these methods inside Guarded.
 */
#include "platform/msxml/dom_node.h"

#include "platform/msxml/dom_collections.h"
#include "platform/msxml/dom_document.h"
#include "platform/msxml/dom_libxml.h"
#include "platform/msxml/dom_text.h"
#include "platform/msxml/dom_xml_writer.h"

namespace qx::msxml {
namespace {

// These kinds keep their value in the content field. An attribute does not: its value is in child
// nodes, and an xmlAttr has no content field at all.
bool IsCharacterData(xmlElementType type) {
    return type == XML_TEXT_NODE || type == XML_CDATA_SECTION_NODE || type == XML_COMMENT_NODE ||
           type == XML_PI_NODE;
}

// The ns field may be read only for these two kinds here; in other libxml2 structures, such as a
// document, that place holds something else.
bool IsNamed(xmlElementType type) {
    return type == XML_ELEMENT_NODE || type == XML_ATTRIBUTE_NODE;
}

// The children a caller sees: an entity reference's point into the entity's declaration,
// which is not part of the tree.
xmlNodePtr FirstShownChild(xmlNodePtr node) {
    return node->type == XML_ENTITY_REF_NODE ? nullptr : node->children;
}

xmlNodePtr LastShownChild(xmlNodePtr node) {
    return node->type == XML_ENTITY_REF_NODE ? nullptr : node->last;
}

}  // namespace

NodeBase::NodeBase(DomDocument* document, xmlNodePtr node, bool holdsDocument)
    : node_(node), document_(document), holdsDocument_(holdsDocument) {
    node_->_private = this;
    // The document's own object must not do this: a reference to itself would keep it alive for
    // ever.
    if (holdsDocument_) document_->AddRef();
}

NodeBase::~NodeBase() {
    // This comes before the Release below, which may be the last one and free the tree that node_
    // is in.
    if (node_ != nullptr) node_->_private = nullptr;
    if (holdsDocument_) document_->Release();
}

// Finds the NodeBase behind a caller's pointer by asking for an interface private to this layer. A
// null pointer or an object that doesn't answer to it gives an empty Held; otherwise the Held
// keeps the object alive while its node is in use.
NodeBase::Held NodeBase::Of(IUnknown* object) {
    Held held;
    void* raw = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(IID_QxDomNode, &raw)) || raw == nullptr)
        return held;
    held.node = static_cast<NodeBase*>(raw);
    held.hold.Attach(held.node->AsNode());  // the reference the query added
    return held;
}

HRESULT NodeBase::GiveNode(xmlNodePtr node, IXMLDOMNode** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (node == nullptr) return S_FALSE;
    qx::ComPtr<IXMLDOMNode> object = document_->NodeFor(node);
    // A node the layer does not show is reported like a missing one.
    if (!object) return S_FALSE;
    *out = object.Detach();
    return S_OK;
}

HRESULT NodeBase::NodeName(BSTR* name) {
    switch (node_->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
            return GiveText(name, QualifiedName(node_));
        case XML_TEXT_NODE:
            return GiveText(name, u"#text");
        case XML_CDATA_SECTION_NODE:
            return GiveText(name, u"#cdata-section");
        case XML_COMMENT_NODE:
            return GiveText(name, u"#comment");
        case XML_DOCUMENT_NODE:
            return GiveText(name, u"#document");
        case XML_DOCUMENT_FRAG_NODE:
            return GiveText(name, u"#document-fragment");
        default:
            // For a processing instruction this is its target, for an entity reference the
            // entity's name.
            return GiveText(name, WideOf(node_->name));
    }
}

HRESULT NodeBase::NodeValue(VARIANT* value) {
    if (value == nullptr) return E_INVALIDARG;
    // Set first, so that a node without a value and a failed allocation both leave a valid
    // variant.
    value->vt = VT_NULL;
    if (!IsCharacterData(node_->type) && node_->type != XML_ATTRIBUTE_NODE) return S_FALSE;
    const std::u16string text = XmlString(xmlNodeGetContent(node_)).Wide();
    value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (value->bstrVal == nullptr) return E_OUTOFMEMORY;
    value->vt = VT_BSTR;
    return S_OK;
}

HRESULT NodeBase::PutNodeValue(const VARIANT& value) {
    std::u16string text;
    if (const HRESULT hr = TextOfValue(value, &text); FAILED(hr)) return hr;
    // An attribute's value is a child text node, so it is replaced through the document, which
    // keeps the old child for anyone holding its object.
    if (node_->type == XML_ATTRIBUTE_NODE) {
        document_->SetContent(node_, text);
        return S_OK;
    }
    if (!IsCharacterData(node_->type)) return E_FAIL;  // elements and documents have no value
    xmlNodeSetContent(node_, XmlChars(Utf8Of(text)));
    return S_OK;
}

// A type with no DOM counterpart is NODE_INVALID, still with S_OK; only a null pointer fails.
HRESULT NodeBase::NodeType(DOMNodeType* type) {
    if (type == nullptr) return E_INVALIDARG;
    switch (node_->type) {
        case XML_ELEMENT_NODE:
            *type = NODE_ELEMENT;
            break;
        case XML_ATTRIBUTE_NODE:
            *type = NODE_ATTRIBUTE;
            break;
        case XML_TEXT_NODE:
            *type = NODE_TEXT;
            break;
        case XML_CDATA_SECTION_NODE:
            *type = NODE_CDATA_SECTION;
            break;
        case XML_ENTITY_REF_NODE:
            *type = NODE_ENTITY_REFERENCE;
            break;
        case XML_ENTITY_NODE:
        case XML_ENTITY_DECL:
            *type = NODE_ENTITY;
            break;
        case XML_PI_NODE:
            *type = NODE_PROCESSING_INSTRUCTION;
            break;
        case XML_COMMENT_NODE:
            *type = NODE_COMMENT;
            break;
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            *type = NODE_DOCUMENT;
            break;
        case XML_DOCUMENT_TYPE_NODE:
        case XML_DTD_NODE:
            *type = NODE_DOCUMENT_TYPE;
            break;
        case XML_DOCUMENT_FRAG_NODE:
            *type = NODE_DOCUMENT_FRAGMENT;
            break;
        case XML_NOTATION_NODE:
            *type = NODE_NOTATION;
            break;
        default:
            *type = NODE_INVALID;
            break;
    }
    return S_OK;
}

HRESULT NodeBase::Parent(IXMLDOMNode** parent) {
    // An attribute belongs to its element but has no parent in the DOM.
    return GiveNode(node_->type == XML_ATTRIBUTE_NODE ? nullptr : node_->parent, parent);
}

HRESULT NodeBase::ChildNodes(IXMLDOMNodeList** list) {
    if (list == nullptr) return E_INVALIDARG;
    *list = NodeListObject::Children(*this).Detach();
    return S_OK;
}

HRESULT NodeBase::FirstChild(IXMLDOMNode** child) {
    return GiveNode(FirstShownChild(node_), child);
}

HRESULT NodeBase::LastChild(IXMLDOMNode** child) {
    return GiveNode(LastShownChild(node_), child);
}

// libxml2 chains an element's attributes through prev and next, but in the DOM they are not
// siblings: in <a x="1" y="2"/> the node after x is y, yet a caller gets S_FALSE.
HRESULT NodeBase::PreviousSibling(IXMLDOMNode** sibling) {
    const bool hasSiblings = node_->type != XML_ATTRIBUTE_NODE && node_->type != XML_DOCUMENT_NODE;
    return GiveNode(hasSiblings ? node_->prev : nullptr, sibling);
}

HRESULT NodeBase::NextSibling(IXMLDOMNode** sibling) {
    const bool hasSiblings = node_->type != XML_ATTRIBUTE_NODE && node_->type != XML_DOCUMENT_NODE;
    return GiveNode(hasSiblings ? node_->next : nullptr, sibling);
}

HRESULT NodeBase::Attributes(IXMLDOMNamedNodeMap** map) {
    if (map == nullptr) return E_INVALIDARG;
    *map = nullptr;
    if (node_->type != XML_ELEMENT_NODE) return S_FALSE;
    *map = AttributeMapObject::Of(*this).Detach();
    return S_OK;
}

// The shared end of InsertBefore and AppendChild, also used by ReplaceChild. A null `before`
// appends. On success *out is the child's own object, carrying the reference that Of took; on
// failure it stays null.
HRESULT NodeBase::Insert(IXMLDOMNode* newChild, xmlNodePtr before, IXMLDOMNode** out) {
    if (out != nullptr) *out = nullptr;
    Held child = Of(newChild);
    if (child.node == nullptr) return E_INVALIDARG;
    if (child.node->document_ != document_) return E_FAIL;  // a node of another document
    if (const HRESULT hr = document_->Insert(node_, child.node->xml(), before); FAILED(hr))
        return hr;
    if (out != nullptr) *out = child.hold.Detach();
    return S_OK;
}

HRESULT NodeBase::InsertBefore(IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** out) {
    xmlNodePtr before = nullptr;
    // Both types can be read through punkVal, because the variant's members share storage and
    // IDispatch derives from IUnknown. A null pointer, like VT_EMPTY or VT_NULL, means the end of
    // the children.
    if (refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH) {
        if (refChild.punkVal != nullptr) {
            Held ref = Of(refChild.punkVal);
            if (ref.node == nullptr || ref.node->document_ != document_) return E_INVALIDARG;
            // The raw pointer is still good after ref lets go of its object, since the document
            // keeps the node allocated.
            before = ref.node->xml();
        }
    } else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL) {
        return E_INVALIDARG;
    }
    return Insert(newChild, before, out);
}

HRESULT NodeBase::AppendChild(IXMLDOMNode* newChild, IXMLDOMNode** out) {
    return Insert(newChild, nullptr, out);
}

HRESULT NodeBase::ReplaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** out) {
    if (out != nullptr) *out = nullptr;
    Held old = Of(oldChild);
    // An attribute's parent field is its element too, so the parent test alone would accept an
    // attribute as a child.
    if (old.node == nullptr || old.node->xml()->parent != node_ ||
        old.node->xml()->type == XML_ATTRIBUTE_NODE)
        return E_INVALIDARG;
    Held replacement = Of(newChild);
    if (replacement.node == nullptr) return E_INVALIDARG;
    // Replacing a child by itself leaves the tree alone and still returns the child.
    if (replacement.node == old.node) {
        if (out != nullptr) *out = old.hold.Detach();
        return S_OK;
    }
    // The old child goes first, so that a document can take another root element; it comes
    // back where it was when the new one is refused.
    xmlNodePtr next = old.node->xml()->next;
    // The next sibling had to be read before this, as removal clears the links. With children a,
    // b, c and b replaced by x, next is c: b comes out and x goes in before c, giving a, x, c. If
    // x is refused, b goes back before c.
    document_->Remove(old.node->xml());
    if (const HRESULT hr = Insert(newChild, next, nullptr); FAILED(hr)) {
        document_->Insert(node_, old.node->xml(), next);
        return hr;
    }
    // The DOM returns the child that was replaced, not the new one.
    if (out != nullptr) *out = old.hold.Detach();
    return S_OK;
}

HRESULT NodeBase::RemoveChild(IXMLDOMNode* child, IXMLDOMNode** out) {
    if (out != nullptr) *out = nullptr;
    Held removed = Of(child);
    if (removed.node == nullptr || removed.node->xml()->parent != node_ ||
        removed.node->xml()->type == XML_ATTRIBUTE_NODE)
        return E_INVALIDARG;
    document_->Remove(removed.node->xml());
    // The removed child is loose but its object stays usable and can be inserted again.
    if (out != nullptr) *out = removed.hold.Detach();
    return S_OK;
}

HRESULT NodeBase::HasChildNodes(VARIANT_BOOL* has) {
    if (has == nullptr) return E_INVALIDARG;
    *has = FirstShownChild(node_) != nullptr ? VARIANT_TRUE : VARIANT_FALSE;
    // The answer is given twice: in *has and as S_OK or S_FALSE.
    return *has ? S_OK : S_FALSE;
}

HRESULT NodeBase::OwnerDocument(IXMLDOMDocument** document) {
    if (document == nullptr) return E_INVALIDARG;
    *document = nullptr;
    if (!holdsDocument_) return S_FALSE;  // the document itself has no owner
    *document = document_;
    // The caller receives a reference of its own and must release it.
    document_->AddRef();
    return S_OK;
}

HRESULT NodeBase::NodeTypeString(BSTR* text) {
    DOMNodeType type = NODE_INVALID;
    NodeType(&type);
    // Indexed by DOMNodeType, so the order must follow that enumeration, from NODE_INVALID at 0 to
    // NODE_NOTATION at 12. A comment is 8 and finds "comment".
    static constexpr const char16_t* kNames[] = {u"",
                                                 u"element",
                                                 u"attribute",
                                                 u"text",
                                                 u"cdatasection",
                                                 u"entityreference",
                                                 u"entity",
                                                 u"processinginstruction",
                                                 u"comment",
                                                 u"document",
                                                 u"documenttype",
                                                 u"documentfragment",
                                                 u"notation"};
    return GiveText(text, kNames[type]);
}

HRESULT NodeBase::Text(BSTR* text) {
    // For an element this joins the text of all its descendants: <a>x<b>y</b></a> gives "xy". No
    // text at all is an empty string with S_FALSE.
    const std::u16string content = XmlString(xmlNodeGetContent(node_)).Wide();
    return GiveText(text, content, content.empty() ? S_FALSE : S_OK);
}

HRESULT NodeBase::PutText(BSTR text) {
    const std::u16string_view value(text ? text : u"", SysStringLen(text));
    // For an element, all children give way to one text node: <a>x<b/></a> set to "z" becomes
    // <a>z</a>. It goes through the document because xmlNodeSetContent would free the old
    // children, which callers may still hold, and would read entity references in the text.
    if (IsNamed(node_->type)) {
        document_->SetContent(node_, value);
        return S_OK;
    }
    if (!IsCharacterData(node_->type)) return E_FAIL;
    xmlNodeSetContent(node_, XmlChars(Utf8Of(value)));
    return S_OK;
}

HRESULT NodeBase::Xml(BSTR* text) {
    return GiveText(text, XmlOf(node_));
}

HRESULT NodeBase::SelectNodes(BSTR query, IXMLDOMNodeList** list) {
    if (list == nullptr) return E_INVALIDARG;
    *list = nullptr;
    std::vector<xmlNodePtr> found;
    // A malformed query, or one that yields a number or a string, such as count(*), is E_FAIL with
    // a null list; a query that finds nothing succeeds with an empty list.
    if (!SelectXPath(node_, Utf8Of(query), &found)) return E_FAIL;
    // The list holds a reference on each object, so its nodes stay usable when the tree changes
    // later.
    std::vector<qx::ComPtr<IXMLDOMNode>> nodes;
    for (xmlNodePtr node : found)
        if (qx::ComPtr<IXMLDOMNode> object = document_->NodeFor(node)) nodes.push_back(object);
    *list = NodeListObject::Fixed(std::move(nodes)).Detach();
    return S_OK;
}

HRESULT NodeBase::SelectSingleNode(BSTR query, IXMLDOMNode** node) {
    if (node == nullptr) return E_INVALIDARG;
    *node = nullptr;
    std::vector<xmlNodePtr> found;
    if (!SelectXPath(node_, Utf8Of(query), &found)) return E_FAIL;
    // Matches the layer does not show are passed over, so this gives the first one that has an
    // object.
    for (xmlNodePtr each : found)
        if (GiveNode(each, node) == S_OK) return S_OK;
    return S_FALSE;
}

HRESULT NodeBase::NamespaceUri(BSTR* uri) {
    // The kind is tested before ns is read, as the field is not there in each structure node_ may
    // point at.
    const bool has = IsNamed(node_->type) && node_->ns != nullptr;
    return GiveText(uri, has ? WideOf(node_->ns->href) : u"");
}

HRESULT NodeBase::Prefix(BSTR* prefix) {
    const bool has = IsNamed(node_->type) && node_->ns != nullptr;
    return GiveText(prefix, has ? WideOf(node_->ns->prefix) : u"");
}

// libxml2 keeps the prefix apart from the name, so for x:item this gives "item" and Prefix gives
// "x". Kinds without a name of their own, such as text, give an empty string rather than the
// "#text" of NodeName.
HRESULT NodeBase::BaseName(BSTR* name) {
    const bool has =
        IsNamed(node_->type) || node_->type == XML_PI_NODE || node_->type == XML_ENTITY_REF_NODE;
    return GiveText(name, has ? WideOf(node_->name) : u"");
}

}  // namespace qx::msxml
