/*
 * Owns the libxml2 trees behind an MSXML document and does the structural edits on them: creating,
 * inserting, removing and replacing nodes and loading text. Each libxml2 node carries its COM
 * object in _private, and NodeFor is the way from one to the other. A node outside a tree is
 * recorded in loose_ from the moment it is made or removed until Insert or Attach links it, and a
 * tree replaced by loadXML moves to retired_. Nodes that an object may still point to are thus
 * freed only by the destructor.
 */
#include "platform/msxml/dom_document.h"

#include <new>

#include "platform/msxml/dom_collections.h"
#include "platform/msxml/dom_kinds.h"
#include "platform/msxml/dom_libxml.h"
#include "platform/msxml/dom_text.h"

namespace qx::msxml {
namespace {

// The document is returned as a node because xmlDoc and xmlNode begin with the same fields, which
// lets the tree code treat both alike. Throws std::bad_alloc when libxml2 has no memory, so
// callers never see null.
xmlNodePtr NewDocument() {
    InitLibxml();
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (doc == nullptr) throw std::bad_alloc();
    return reinterpret_cast<xmlNodePtr>(doc);
}

// The kinds that Insert accepts as children. Attributes are left out because they hang from the
// properties chain and go in through Attach.
bool MayBeChild(xmlElementType type) {
    switch (type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_PI_NODE:
        case XML_COMMENT_NODE:
            return true;
        default:
            return false;
    }
}

// Whether XML allows a node of kind `child` directly under `parent`.
bool Allows(xmlNodePtr parent, xmlNodePtr child) {
    switch (parent->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
            return true;
        case XML_DOCUMENT_NODE: {
            if (child->type == XML_PI_NODE || child->type == XML_COMMENT_NODE) return true;
            if (child->type != XML_ELEMENT_NODE) return false;
            // One top-level element only.
            xmlNodePtr root = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(parent));
            // The present root passes as well, so it can be moved among the comments and
            // processing instructions beside it.
            return root == nullptr || root == child;
        }
        // libxml2 stores an attribute's value as a list of child nodes, which may hold only text
        // and entity references.
        case XML_ATTRIBUTE_NODE:
            return child->type == XML_TEXT_NODE || child->type == XML_ENTITY_REF_NODE;
        default:
            return false;
    }
}

// Needs a child that is already unlinked and, unless before is null, a before that is a child of
// parent. With children a, b, putting x before b sets a's next and b's prev to x; before a, it
// becomes parent->children. A null before appends, and only then does parent->last change.
void LinkBefore(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before) {
    child->parent = parent;
    if (before != nullptr) {
        child->next = before;
        child->prev = before->prev;
        if (before->prev != nullptr)
            before->prev->next = child;
        else
            parent->children = child;
        before->prev = child;
        return;
    }
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last != nullptr)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

// libxml2's own linking calls merge adjacent text nodes and free the one merged away; a node
// object may stand for it, so the layer links by hand.
void LinkAttribute(xmlNodePtr element, xmlAttrPtr attribute) {
    attribute->parent = element;
    attribute->next = nullptr;
    attribute->prev = nullptr;
    if (element->properties == nullptr) {
        element->properties = attribute;
        return;
    }
    // An element keeps no pointer to its last attribute, so the end is found by walking; a new
    // attribute always goes last.
    xmlAttrPtr last = element->properties;
    while (last->next != nullptr)
        last = last->next;
    last->next = attribute;
    attribute->prev = last;
}

// Appends matches in document order, each parent before its descendants; under itself is not
// tested. For a document holding <a><b><a/></b></a>, the name "a" finds the outer and then the
// inner element, and "*" finds all three. It recurses once per level, so the depth of the tree is
// the depth of the stack.
void Collect(xmlNodePtr under, std::u16string_view name, std::vector<xmlNodePtr>* found) {
    for (xmlNodePtr child = under->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (name == u"*" || QualifiedName(child) == name) found->push_back(child);
        Collect(child, name, found);
    }
}

}  // namespace

// The base is initialised before doc_, so node_ already holds the new document when doc_ copies
// it. The two point to the same tree from here on.
DomDocument::DomDocument()
    : NodeObject(this, NewDocument(), false), doc_(reinterpret_cast<xmlDocPtr>(node_)) {}

DomDocument::~DomDocument() {
    // Every node object held this document, so none is left; the loose nodes go first (each
    // root of a loose subtree once), then the trees.
    std::vector<xmlNodePtr> roots;
    // The roots are gathered before anything is freed, because xmlFreeNode takes the whole subtree
    // with it and a later look at node->parent could then read freed memory.
    for (xmlNodePtr node : loose_)
        if (node->parent == nullptr) roots.push_back(node);
    // Loose nodes must go before the documents: xmlFreeNode consults the dictionary of the node's
    // document to tell which strings it may free.
    for (xmlNodePtr root : roots)
        xmlFreeNode(root);
    for (xmlDocPtr doc : retired_)
        xmlFreeDoc(doc);
    xmlFreeDoc(doc_);
    // node_ was the same pointer as doc_, so it is cleared before the base destructors run.
    node_ = nullptr;
}

qx::ComPtr<IXMLDOMDocument> DomDocument::Create() {
    DomDocument* made = std::make_unique<DomDocument>().release();  // owned by its count
    return qx::ComPtr<IXMLDOMDocument>(made);
}

// Gives the one COM object that stands for a node, making it on first use. Null and namespace
// declarations give an empty pointer, so callers can pass the result of a failed search straight
// in.
qx::ComPtr<IXMLDOMNode> DomDocument::NodeFor(xmlNodePtr node) {
    if (node == nullptr || node->type == XML_NAMESPACE_DECL) return {};
    // An object already in _private is reused, which keeps object identity: asking twice for a
    // node gives the same object while it lives.
    if (node->_private != nullptr)
        return qx::ComPtr<IXMLDOMNode>(static_cast<NodeBase*>(node->_private)->AsNode());
    // A document node with no object is a tree that loadXML retired. It gets no new object, since
    // this DomDocument now stands for the current tree.
    if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) return {};
    return qx::ComPtr<IXMLDOMNode>(MakeNodeObject(this, node));
}

// Makes the document the owner of a node that has no parent. Without this entry nothing would free
// the node, as xmlFreeDoc reaches only what is linked into its tree.
void DomDocument::Keep(xmlNodePtr loose) {
    loose_.insert(loose);
}

// Links child under parent ahead of before, or last when before is null, moving it from wherever
// it was. All checks come before the first change, so a refused call leaves the tree as it was.
HRESULT DomDocument::Insert(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before) {
    if (!MayBeChild(child->type) || !Allows(parent, child)) return E_FAIL;
    if (parent->type == XML_DOCUMENT_NODE && parent != reinterpret_cast<xmlNodePtr>(doc_))
        return E_FAIL;  // a retired tree takes nothing new
    // Walks from parent up to the top; meeting child on the way means that parent lies inside
    // child, and linking would close a loop.
    for (xmlNodePtr above = parent; above != nullptr; above = above->parent) {
        if (above == child) return E_FAIL;  // a node cannot go under itself
        if (above->type == XML_DOCUMENT_NODE) break;
    }
    if (before != nullptr && before->parent != parent) return E_INVALIDARG;
    // Putting a node before itself changes nothing. It has to be caught here, because after the
    // unlink below before would no longer be in the parent's chain.
    if (before == child) return S_OK;
    // Read before xmlUnlinkNode clears child->parent; afterwards a moved node could not be told
    // from a loose one.
    const bool wasLoose = child->parent == nullptr;
    xmlUnlinkNode(child);
    if (wasLoose) loose_.erase(child);
    // A node from a retired tree still names the old document; xmlSetTreeDoc changes that for its
    // whole subtree.
    if (child->doc != parent->doc) xmlSetTreeDoc(child, parent->doc);
    LinkBefore(parent, child, before);
    return S_OK;
}

// Takes the node out of its tree without freeing it, since objects may stand for it or for its
// descendants. It stays in loose_ until it is linked again or the document dies.
void DomDocument::Remove(xmlNodePtr node) {
    xmlUnlinkNode(node);
    Keep(node);
}

// Replaces all children of node with a single text node, or with none when text is empty. A plain
// text child with no object is freed at once; any other child is only detached, because an object
// may point to it or into its subtree.
void DomDocument::SetContent(xmlNodePtr node, std::u16string_view text) {
    for (xmlNodePtr child = node->children; child != nullptr;) {
        // Taken first, because unlinking clears child->next and freeing destroys it.
        xmlNodePtr next = child->next;
        if (child->type == XML_TEXT_NODE && child->_private == nullptr) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);  // nobody can reach it any more
        } else {
            Remove(child);
        }
        child = next;
    }
    if (text.empty()) return;
    // xmlNewDocText takes the characters literally, so "a&b" needs no escaping here.
    xmlNodePtr content = xmlNewDocText(node->doc, XmlChars(Utf8Of(text)));
    if (content == nullptr) throw std::bad_alloc();
    LinkBefore(node, content, nullptr);
}

// Compares the name with its prefix, so "x:id" and "id" are different attributes. Namespace
// declarations are not found, as libxml2 keeps them apart from properties.
xmlAttrPtr DomDocument::FindAttribute(xmlNodePtr element, std::u16string_view name) {
    for (xmlAttrPtr attribute = element->properties; attribute != nullptr;
         attribute = attribute->next)
        if (QualifiedName(reinterpret_cast<xmlNodePtr>(attribute)) == name) return attribute;
    return nullptr;
}

// Puts a parentless attribute on element and returns the one of the same name that it displaced,
// or null. The old one becomes loose, and the new one goes last rather than into its place: a, b,
// c with a new b becomes a, c, b.
xmlAttrPtr DomDocument::Attach(xmlNodePtr element, xmlAttrPtr attribute) {
    xmlNodePtr node = reinterpret_cast<xmlNodePtr>(attribute);
    xmlAttrPtr old = FindAttribute(element, QualifiedName(node));
    if (old == attribute) return nullptr;
    if (old != nullptr) Remove(reinterpret_cast<xmlNodePtr>(old));
    loose_.erase(node);
    if (attribute->doc != element->doc) xmlSetTreeDoc(node, element->doc);
    LinkAttribute(element, attribute);
    return old;
}

// Null means that the name is not valid XML, which GiveNew turns into E_FAIL; lack of memory
// throws instead. The attribute starts without a value and loose.
xmlAttrPtr DomDocument::MakeAttribute(std::u16string_view name) {
    const std::string utf8 = Utf8Of(name);
    if (!IsValidName(utf8)) return nullptr;
    xmlAttrPtr made = xmlNewDocProp(doc_, XmlChars(utf8), nullptr);
    if (made == nullptr) throw std::bad_alloc();
    Keep(reinterpret_cast<xmlNodePtr>(made));
    return made;
}

// Makes a loose node in the current tree's document. Null stands for an invalid name or a kind not
// handled here. name matters only for elements and attributes, text only for the other kinds.
xmlNodePtr DomDocument::MakeNode(DOMNodeType type, std::u16string_view name,
                                 std::u16string_view text) {
    const std::string utf8 = Utf8Of(text);
    xmlNodePtr made = nullptr;
    switch (type) {
        case NODE_ELEMENT: {
            const std::string tag = Utf8Of(name);
            if (!IsValidName(tag)) return nullptr;
            made = xmlNewDocNode(doc_, nullptr, XmlChars(tag), nullptr);
            break;
        }
        // Returned directly, as MakeAttribute has already recorded it in loose_.
        case NODE_ATTRIBUTE:
            return reinterpret_cast<xmlNodePtr>(MakeAttribute(name));
        case NODE_TEXT:
            made = xmlNewDocText(doc_, XmlChars(utf8));
            break;
        case NODE_CDATA_SECTION:
            // The length is in UTF-8 bytes, not UTF-16 units: a single "é" counts as 2.
            made = xmlNewCDataBlock(doc_, XmlChars(utf8), static_cast<int>(utf8.size()));
            break;
        case NODE_COMMENT:
            made = xmlNewDocComment(doc_, XmlChars(utf8));
            break;
        default:
            return nullptr;
    }
    if (made == nullptr) throw std::bad_alloc();
    Keep(made);
    return made;
}

// Expects out to be checked and cleared by the caller, as the create methods do. If no object can
// be given, the node is not lost: it is already in loose_ and is freed with the document.
template <class Interface>
HRESULT DomDocument::GiveNew(xmlNodePtr made, REFIID iid, Interface** out) {
    if (made == nullptr) return E_FAIL;
    qx::ComPtr<Interface> object = NodeFor<Interface>(made, iid);
    if (!object) return E_FAIL;
    *out = object.Detach();
    return S_OK;
}

// A snapshot: the list holds references to the nodes found now, so later edits to the tree neither
// add to it nor take from it.
qx::ComPtr<IXMLDOMNodeList> DomDocument::ElementsNamed(xmlNodePtr under, std::u16string_view name) {
    std::vector<xmlNodePtr> found;
    Collect(under, name, &found);
    std::vector<qx::ComPtr<IXMLDOMNode>> nodes;
    for (xmlNodePtr node : found)
        nodes.push_back(NodeFor(node));
    return NodeListObject::Fixed(std::move(nodes));
}

// ---- IXMLDOMDocument

HRESULT DomDocument::get_doctype(IXMLDOMDocumentType** type) {
    if (type != nullptr) *type = nullptr;
    return E_NOTIMPL;
}

HRESULT DomDocument::get_implementation(IXMLDOMImplementation** impl) {
    if (impl != nullptr) *impl = nullptr;
    return E_NOTIMPL;
}

HRESULT DomDocument::get_documentElement(IXMLDOMElement** element) {
    return Guarded([&]() -> HRESULT {
        if (element == nullptr) return E_INVALIDARG;
        *element = nullptr;
        xmlNodePtr root = xmlDocGetRootElement(doc_);
        // A document without a top-level element is a normal state, answered with null and
        // S_FALSE.
        if (root == nullptr) return S_FALSE;
        *element = NodeFor<IXMLDOMElement>(root, IID_IXMLDOMElement).Detach();
        return *element ? S_OK : S_FALSE;
    });
}

HRESULT DomDocument::putref_documentElement(IXMLDOMElement* element) {
    return Guarded([&]() -> HRESULT {
        if (element == nullptr) return E_INVALIDARG;
        xmlNodePtr root = xmlDocGetRootElement(doc_);
        // An empty document has no root to replace, so the element is appended.
        if (root == nullptr) return AppendChild(element, nullptr);
        return ReplaceChild(element, NodeFor(root).get(), nullptr);
    });
}

HRESULT DomDocument::createElement(BSTR tagName, IXMLDOMElement** element) {
    return Guarded([&]() -> HRESULT {
        if (element == nullptr) return E_INVALIDARG;
        *element = nullptr;
        // The new element is outside the tree until it is inserted. A null name counts as empty,
        // and the other create methods treat a null argument the same way.
        return GiveNew(MakeNode(NODE_ELEMENT, std::u16string_view(tagName ? tagName : u""), u""),
                       IID_IXMLDOMElement, element);
    });
}

HRESULT DomDocument::createDocumentFragment(IXMLDOMDocumentFragment** fragment) {
    if (fragment != nullptr) *fragment = nullptr;
    return E_NOTIMPL;
}

HRESULT DomDocument::createTextNode(BSTR data, IXMLDOMText** text) {
    return Guarded([&]() -> HRESULT {
        if (text == nullptr) return E_INVALIDARG;
        *text = nullptr;
        return GiveNew(MakeNode(NODE_TEXT, u"", std::u16string_view(data ? data : u"")),
                       IID_IXMLDOMText, text);
    });
}

HRESULT DomDocument::createComment(BSTR data, IXMLDOMComment** comment) {
    return Guarded([&]() -> HRESULT {
        if (comment == nullptr) return E_INVALIDARG;
        *comment = nullptr;
        return GiveNew(MakeNode(NODE_COMMENT, u"", std::u16string_view(data ? data : u"")),
                       IID_IXMLDOMComment, comment);
    });
}

HRESULT DomDocument::createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) {
    return Guarded([&]() -> HRESULT {
        if (cdata == nullptr) return E_INVALIDARG;
        *cdata = nullptr;
        return GiveNew(MakeNode(NODE_CDATA_SECTION, u"", std::u16string_view(data ? data : u"")),
                       IID_IXMLDOMCDATASection, cdata);
    });
}

HRESULT DomDocument::createProcessingInstruction(BSTR, BSTR, IXMLDOMProcessingInstruction** pi) {
    if (pi != nullptr) *pi = nullptr;
    return E_NOTIMPL;
}

HRESULT DomDocument::createAttribute(BSTR name, IXMLDOMAttribute** attribute) {
    return Guarded([&]() -> HRESULT {
        if (attribute == nullptr) return E_INVALIDARG;
        *attribute = nullptr;
        xmlAttrPtr made = MakeAttribute(std::u16string_view(name ? name : u""));
        return GiveNew(reinterpret_cast<xmlNodePtr>(made), IID_IXMLDOMAttribute, attribute);
    });
}

HRESULT DomDocument::createEntityReference(BSTR, IXMLDOMEntityReference** ref) {
    if (ref != nullptr) *ref = nullptr;
    return E_NOTIMPL;
}

HRESULT DomDocument::getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) {
    return Guarded([&]() -> HRESULT {
        // The search starts at the document node, so the root element itself can be among the
        // matches.
        if (list == nullptr) return E_INVALIDARG;
        *list = ElementsNamed(node_, std::u16string_view(tagName ? tagName : u"")).Detach();
        return S_OK;
    });
}

HRESULT DomDocument::createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) {
    return Guarded([&]() -> HRESULT {
        if (node == nullptr) return E_INVALIDARG;
        *node = nullptr;
        qx::Variant kind;
        // The type may arrive in any VARIANT form that converts to a 32-bit integer.
        if (FAILED(VariantChangeType(kind.ptr(), &type, 0, VT_I4))) return E_INVALIDARG;
        const auto nodeType = static_cast<DOMNodeType>(kind.get().lVal);
        const std::u16string_view nodeName(name ? name : u"");
        const std::u16string_view uri(namespaceURI ? namespaceURI : u"");
        // These are the kinds that MakeNode can build. Others are turned away here as not
        // implemented, so that a null from MakeNode is left to mean a bad name.
        if (nodeType != NODE_ELEMENT && nodeType != NODE_ATTRIBUTE && nodeType != NODE_TEXT &&
            nodeType != NODE_CDATA_SECTION && nodeType != NODE_COMMENT)
            return E_NOTIMPL;
        if (!uri.empty() && nodeType != NODE_ELEMENT) return E_NOTIMPL;
        xmlNodePtr made = MakeNode(nodeType, nodeName, u"");
        if (made != nullptr && !uri.empty()) {
            // The prefix of the name, if any, is bound to the namespace on the element itself.
            const std::string qualified = Utf8Of(nodeName);
            const size_t colon = qualified.find(':');
            const std::string prefix = colon == std::string::npos ? "" : qualified.substr(0, colon);
            // For the name "p:item" the colon is at 1, so the prefix "p" is bound to uri, the
            // element is renamed "item" and the namespace is set on it. For "item" the prefix is
            // null and uri becomes the default namespace.
            xmlNsPtr ns =
                xmlNewNs(made, XmlChars(Utf8Of(uri)), prefix.empty() ? nullptr : XmlChars(prefix));
            // The element made above remains in loose_, so leaving here leaks nothing.
            if (ns == nullptr) return E_FAIL;
            if (colon != std::string::npos)
                xmlNodeSetName(made, XmlChars(qualified.substr(colon + 1)));
            xmlSetNs(made, ns);
        }
        return GiveNew(made, IID_IXMLDOMNode, node);
    });
}

HRESULT DomDocument::nodeFromID(BSTR, IXMLDOMNode** node) {
    if (node != nullptr) *node = nullptr;
    return E_NOTIMPL;
}

HRESULT DomDocument::load(VARIANT, VARIANT_BOOL* ok) {
    if (ok != nullptr) *ok = VARIANT_FALSE;
    return E_NOTIMPL;
}

HRESULT DomDocument::get_readyState(LONG* state) {
    if (state == nullptr) return E_INVALIDARG;
    *state = 4;  // READYSTATE_COMPLETE: every load here is synchronous
    return S_OK;
}

HRESULT DomDocument::get_parseError(IXMLDOMParseError** error) {
    if (error != nullptr) *error = nullptr;
    return E_NOTIMPL;
}

HRESULT DomDocument::get_url(BSTR* url) {
    if (url == nullptr) return E_INVALIDARG;
    *url = nullptr;  // never loaded from a URL
    return S_FALSE;
}

// Swaps in a new tree and retires the old one. A text that does not parse is reported by S_FALSE
// with *ok false, not by an error code, and still costs the document its former content.
HRESULT DomDocument::loadXML(BSTR text, VARIANT_BOOL* ok) {
    return Guarded([&]() -> HRESULT {
        if (ok != nullptr) *ok = VARIANT_FALSE;
        retired_.reserve(retired_.size() + 1);  // so that nothing below can throw
        std::string error;
        xmlDocPtr parsed = ParseXml(Utf8Of(text), preserveWhiteSpace_ != VARIANT_FALSE, &error);
        const bool loaded = parsed != nullptr;
        // A text that does not load leaves the document empty, as MSXML does.
        if (!loaded) parsed = reinterpret_cast<xmlDocPtr>(NewDocument());
        // Cuts the old tree's link to this object, so that NodeFor on its document node gives
        // nothing instead of the new document.
        doc_->_private = nullptr;
        // Retired rather than freed, because node objects handed out earlier still point into the
        // tree. Each load therefore keeps its predecessor in memory until the document is
        // destroyed.
        retired_.push_back(doc_);
        doc_ = parsed;
        // node_ and doc_ must change together, and _private must lead back here, or the inherited
        // node methods and NodeFor would work on different trees.
        node_ = reinterpret_cast<xmlNodePtr>(doc_);
        node_->_private = static_cast<NodeBase*>(this);
        if (!loaded) return S_FALSE;
        if (ok != nullptr) *ok = VARIANT_TRUE;
        return S_OK;
    });
}

namespace {

HRESULT GetFlag(VARIANT_BOOL flag, VARIANT_BOOL* out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = flag;
    return S_OK;
}

}  // namespace

HRESULT DomDocument::get_async(VARIANT_BOOL* value) {
    return GetFlag(async_, value);
}
HRESULT DomDocument::put_async(VARIANT_BOOL value) {
    // Any nonzero value is stored as VARIANT_TRUE, which is -1: putting 1 reads back as -1. The
    // other flags do the same.
    async_ = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT DomDocument::get_validateOnParse(VARIANT_BOOL* value) {
    return GetFlag(validateOnParse_, value);
}
HRESULT DomDocument::put_validateOnParse(VARIANT_BOOL value) {
    validateOnParse_ = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT DomDocument::get_resolveExternals(VARIANT_BOOL* value) {
    return GetFlag(resolveExternals_, value);
}
HRESULT DomDocument::put_resolveExternals(VARIANT_BOOL value) {
    resolveExternals_ = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT DomDocument::get_preserveWhiteSpace(VARIANT_BOOL* value) {
    return GetFlag(preserveWhiteSpace_, value);
}
// Read by loadXML when it parses, so a change affects the next load and not the tree already
// there.
HRESULT DomDocument::put_preserveWhiteSpace(VARIANT_BOOL value) {
    preserveWhiteSpace_ = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace qx::msxml
