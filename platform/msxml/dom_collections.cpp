/*
 * Answers index, name and cursor calls over libxml2's linked lists, and turns each node it finds
 * into a COM object through the document's NodeFor. A node list works in one of two modes: with
 * parent_ set it walks that node's child chain anew at each call, otherwise it indexes the vector
 * fixed_. The attribute map walks the element's properties chain and leaves changes to
 * DomDocument's Attach and Remove, which keep track of nodes outside the tree. Each collection has
 * its own next_ index, which nextNode advances and reset sets back to 0.
 */
#include "platform/msxml/dom_collections.h"

#include "platform/msxml/dom_document.h"
#include "platform/msxml/dom_text.h"

namespace qx::msxml {
namespace {

// A collection starts with a count of zero, so the unique_ptr owns it until the ComPtr takes over;
// from then on Release deletes it when the count falls back to zero.
template <class Interface, class Object>
qx::ComPtr<Interface> MakeCollection(std::unique_ptr<Object> made) {
    return qx::ComPtr<Interface>(made.release());  // owned by its count from here
}

// Passes the reference held by node on to the caller. An empty node is no error: *out becomes null
// and the answer is S_FALSE, which is how the callers report an index past the end or a name not
// found.
HRESULT Give(qx::ComPtr<IXMLDOMNode> node, IXMLDOMNode** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = node.Detach();
    return *out ? S_OK : S_FALSE;
}

}  // namespace

// ---- Node lists

qx::ComPtr<IXMLDOMNodeList> NodeListObject::Children(NodeBase& parent) {
    auto list = std::make_unique<NodeListObject>();
    // The reference keeps the parent's node object alive, and with it the plain NodeBase pointer
    // beside it, for as long as the list lives.
    list->parent_ = {qx::ComPtr<IXMLDOMNode>(parent.AsNode()), &parent};
    return MakeCollection<IXMLDOMNodeList>(std::move(list));
}

qx::ComPtr<IXMLDOMNodeList> NodeListObject::Fixed(std::vector<qx::ComPtr<IXMLDOMNode>> nodes) {
    auto list = std::make_unique<NodeListObject>();
    // parent_ stays empty, which is what marks the list as fixed for Item and get_length.
    list->fixed_ = std::move(nodes);
    return MakeCollection<IXMLDOMNodeList>(std::move(list));
}

qx::ComPtr<IXMLDOMNode> NodeListObject::Item(LONG index) const {
    if (index < 0) return {};
    if (parent_.node == nullptr)
        return static_cast<size_t>(index) < fixed_.size() ? fixed_[static_cast<size_t>(index)]
                                                          : qx::ComPtr<IXMLDOMNode>();
    xmlNodePtr parent = parent_.node->xml();
    // In libxml2 the children pointer of an entity reference leads to the entity's declaration,
    // not to nodes of its own, so such a parent counts as childless here and in get_length.
    if (parent->type == XML_ENTITY_REF_NODE) return {};
    xmlNodePtr child = parent->children;
    // With children a, b, c, index 1 takes one step and stops at b; index 3 runs off the chain and
    // gives an empty pointer. The cost grows with the index.
    for (LONG i = 0; child != nullptr && i < index; ++i)
        child = child->next;
    return child ? parent_.node->document().NodeFor(child) : qx::ComPtr<IXMLDOMNode>();
}

HRESULT NodeListObject::get_item(LONG index, IXMLDOMNode** item) {
    return Guarded([&] { return Give(Item(index), item); });
}

HRESULT NodeListObject::get_length(LONG* length) {
    return Guarded([&]() -> HRESULT {
        if (length == nullptr) return E_INVALIDARG;
        if (parent_.node == nullptr) {
            *length = static_cast<LONG>(fixed_.size());
            return S_OK;
        }
        xmlNodePtr parent = parent_.node->xml();
        LONG n = 0;
        if (parent->type != XML_ENTITY_REF_NODE)
            for (xmlNodePtr child = parent->children; child != nullptr; child = child->next)
                ++n;
        *length = n;
        return S_OK;
    });
}

HRESULT NodeListObject::nextNode(IXMLDOMNode** item) {
    // The cursor is an index, not a node, so edits to a live list shift it: with children a, b, c,
    // after a was given and then removed, index 1 of what is left is c.
    return Guarded([&] { return Give(Item(next_++), item); });
}

HRESULT NodeListObject::reset() {
    next_ = 0;
    return S_OK;
}

// ---- Attribute maps

qx::ComPtr<IXMLDOMNamedNodeMap> AttributeMapObject::Of(NodeBase& element) {
    auto map = std::make_unique<AttributeMapObject>();
    // The element must be backed by an XML_ELEMENT_NODE, because libxml2's attribute and document
    // structures have no properties field.
    map->element_ = {qx::ComPtr<IXMLDOMNode>(element.AsNode()), &element};
    return MakeCollection<IXMLDOMNamedNodeMap>(std::move(map));
}

xmlAttrPtr AttributeMapObject::AttributeAt(LONG index) const {
    xmlAttrPtr attribute = index < 0 ? nullptr : element_.node->xml()->properties;
    for (LONG i = 0; attribute != nullptr && i < index; ++i)
        attribute = attribute->next;
    return attribute;
}

HRESULT AttributeMapObject::getNamedItem(BSTR name, IXMLDOMNode** item) {
    return Guarded([&] {
        // SysStringLen of a null BSTR is 0, so a null name is looked up as an empty one.
        xmlAttrPtr found = DomDocument::FindAttribute(
            element_.node->xml(), std::u16string_view(name ? name : u"", SysStringLen(name)));
        return Give(element_.node->document().NodeFor(reinterpret_cast<xmlNodePtr>(found)), item);
    });
}

HRESULT AttributeMapObject::setNamedItem(IXMLDOMNode* item, IXMLDOMNode** replaced) {
    return Guarded([&]() -> HRESULT {
        if (replaced != nullptr) *replaced = nullptr;
        DomDocument& document = element_.node->document();
        NodeBase::Held given = NodeBase::Of(item);
        // The attribute must come from this same DomDocument, since Attach updates that document's
        // own record of loose nodes.
        if (given.node == nullptr || &given.node->document() != &document) return E_INVALIDARG;
        xmlNodePtr node = given.node->xml();
        if (node->type != XML_ATTRIBUTE_NODE) return E_FAIL;  // a map of attributes only
        if (node->parent == element_.node->xml()) return S_OK;
        if (node->parent != nullptr) return E_FAIL;  // it belongs to another element
        // A replaced attribute is loose after this but still owned by the document, so it stays
        // valid even when the caller does not ask for it.
        xmlAttrPtr old = document.Attach(element_.node->xml(), reinterpret_cast<xmlAttrPtr>(node));
        if (replaced != nullptr)
            *replaced = document.NodeFor(reinterpret_cast<xmlNodePtr>(old)).Detach();
        return S_OK;
    });
}

HRESULT AttributeMapObject::removeNamedItem(BSTR name, IXMLDOMNode** removed) {
    return Guarded([&]() -> HRESULT {
        if (removed != nullptr) *removed = nullptr;
        DomDocument& document = element_.node->document();
        xmlAttrPtr found = DomDocument::FindAttribute(
            element_.node->xml(), std::u16string_view(name ? name : u"", SysStringLen(name)));
        if (found == nullptr) return S_FALSE;
        // The object first, so that the attribute is held before it leaves the element.
        qx::ComPtr<IXMLDOMNode> object = document.NodeFor(reinterpret_cast<xmlNodePtr>(found));
        document.Remove(reinterpret_cast<xmlNodePtr>(found));
        if (removed != nullptr) *removed = object.Detach();
        return S_OK;
    });
}

HRESULT AttributeMapObject::get_item(LONG index, IXMLDOMNode** item) {
    return Guarded([&] {
        // An index below zero or past the end makes AttributeAt return null, which NodeFor turns
        // into an empty pointer and Give into S_FALSE.
        return Give(
            element_.node->document().NodeFor(reinterpret_cast<xmlNodePtr>(AttributeAt(index))),
            item);
    });
}

HRESULT AttributeMapObject::get_length(LONG* length) {
    if (length == nullptr) return E_INVALIDARG;
    LONG n = 0;
    for (xmlAttrPtr a = element_.node->xml()->properties; a != nullptr; a = a->next)
        ++n;
    *length = n;
    return S_OK;
}

HRESULT AttributeMapObject::nextNode(IXMLDOMNode** item) {
    return get_item(next_++, item);
}

HRESULT AttributeMapObject::reset() {
    next_ = 0;
    return S_OK;
}

}  // namespace qx::msxml
