/*
 * Picks the object class for a libxml2 node by its type and carries out the element and character
 * data members of those objects. A call runs inside Guarded, reads node_ directly, and adds or
 * removes attributes through document_, which keeps a detached node allocated. An attribute object
 * handed in by a caller is first resolved to its node and checked to be of the same document.
 * Callers' strings are UTF-16 and the tree's are UTF-8, so text is converted on the way in and
 * out.
 */
#include "platform/msxml/dom_kinds.h"

#include "platform/msxml/dom_document.h"
#include "platform/msxml/dom_text.h"

namespace qx::msxml {
namespace {

template <class Object>
IXMLDOMNode* Make(DomDocument* document, xmlNodePtr node) {
    // The third argument makes the object hold a reference on the document, so the tree its node
    // lives in stays allocated for as long as the object does.
    return std::make_unique<Object>(document, node, true)
        .release()
        ->AsNode();  // owned by its count
}

// A null BSTR counts as an empty string. The view points into the caller's BSTR and is good only
// during the call.
std::u16string_view View(BSTR text) {
    return std::u16string_view(text ? text : u"", SysStringLen(text));
}

// An attribute node of this layer and document behind a caller's pointer.
NodeBase::Held OurAttribute(DomDocument& document, IUnknown* object) {
    NodeBase::Held held = NodeBase::Of(object);
    // The null test comes first because the other two look through held.node. Whichever test
    // fails, the caller sees an empty Held and needs to check only its node.
    if (held.node == nullptr || &held.node->document() != &document ||
        held.node->xml()->type != XML_ATTRIBUTE_NODE)
        return {};
    return held;
}

// A missing attribute is S_FALSE with a null pointer, not an error. Detach passes the new
// reference on to the caller.
HRESULT GiveAttribute(DomDocument& document, xmlAttrPtr attribute, IXMLDOMAttribute** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (attribute == nullptr) return S_FALSE;
    *out = document
               .NodeFor<IXMLDOMAttribute>(reinterpret_cast<xmlNodePtr>(attribute),
                                          IID_IXMLDOMAttribute)
               .Detach();
    return *out ? S_OK : S_FALSE;
}

}  // namespace

// The constructor writes the new object into node->_private, so call this only for a node that has
// no object yet; a second one would displace the first.
IXMLDOMNode* MakeNodeObject(DomDocument* document, xmlNodePtr node) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
            return Make<ElementObject>(document, node);
        case XML_ATTRIBUTE_NODE:
            return Make<AttributeObject>(document, node);
        case XML_TEXT_NODE:
            return Make<TextObject<IXMLDOMText>>(document, node);
        case XML_CDATA_SECTION_NODE:
            return Make<TextObject<IXMLDOMCDATASection>>(document, node);
        case XML_COMMENT_NODE:
            return Make<CommentObject>(document, node);
        // A namespace declaration is an xmlNs, laid out differently from an xmlNode, so an
        // object's write to _private would overwrite another field of it.
        case XML_NAMESPACE_DECL:
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            return nullptr;
        default:
            return Make<PlainNodeObject>(document, node);
    }
}

// ---- Elements

HRESULT ElementObject::getAttribute(BSTR name, VARIANT* value) {
    return Guarded([&]() -> HRESULT {
        if (value == nullptr) return E_INVALIDARG;
        // VT_NULL goes in before anything can fail, so the caller has a valid variant on each
        // later return.
        value->vt = VT_NULL;
        xmlAttrPtr attribute = DomDocument::FindAttribute(node_, View(name));
        if (attribute == nullptr) return S_FALSE;
        const std::u16string text =
            XmlString(xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute))).Wide();
        value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (value->bstrVal == nullptr) return E_OUTOFMEMORY;
        // The type changes only once the string exists; on E_OUTOFMEMORY the variant still reads
        // VT_NULL.
        value->vt = VT_BSTR;
        return S_OK;
    });
}

HRESULT ElementObject::setAttribute(BSTR name, VARIANT value) {
    return Guarded([&]() -> HRESULT {
        std::u16string text;
        // The value is converted before the element is touched, so a value that can't become text
        // leaves the attributes as they were.
        if (const HRESULT hr = TextOfValue(value, &text); FAILED(hr)) return hr;
        xmlAttrPtr attribute = DomDocument::FindAttribute(node_, View(name));
        if (attribute == nullptr) {
            attribute = document_->MakeAttribute(View(name));
            if (attribute == nullptr) return E_FAIL;
            document_->Attach(node_, attribute);
        }
        // An existing attribute keeps its node and only its content changes, so an attribute
        // object the caller already holds shows the new value.
        document_->SetContent(reinterpret_cast<xmlNodePtr>(attribute), text);
        return S_OK;
    });
}

HRESULT ElementObject::removeAttribute(BSTR name) {
    return Guarded([&]() -> HRESULT {
        xmlAttrPtr attribute = DomDocument::FindAttribute(node_, View(name));
        if (attribute == nullptr) return S_FALSE;
        document_->Remove(reinterpret_cast<xmlNodePtr>(attribute));
        return S_OK;
    });
}

HRESULT ElementObject::getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) {
    return Guarded([&] {
        return GiveAttribute(*document_, DomDocument::FindAttribute(node_, View(name)), attribute);
    });
}

HRESULT ElementObject::setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** old) {
    return Guarded([&]() -> HRESULT {
        if (old != nullptr) *old = nullptr;
        NodeBase::Held given = OurAttribute(*document_, attribute);
        if (given.node == nullptr) return E_INVALIDARG;
        xmlNodePtr node = given.node->xml();
        // Setting an attribute that is already on this element changes nothing and succeeds, with
        // *old left null.
        if (node->parent == node_) return S_OK;
        if (node->parent != nullptr) return E_FAIL;  // it belongs to another element
        // Attach takes off an attribute of the same name; its node stays kept by the document, so
        // it can still be given out through old.
        xmlAttrPtr replaced = document_->Attach(node_, reinterpret_cast<xmlAttrPtr>(node));
        if (old != nullptr) GiveAttribute(*document_, replaced, old);
        return S_OK;
    });
}

HRESULT ElementObject::removeAttributeNode(IXMLDOMAttribute* attribute,
                                           IXMLDOMAttribute** removed) {
    return Guarded([&]() -> HRESULT {
        if (removed != nullptr) *removed = nullptr;
        NodeBase::Held given = OurAttribute(*document_, attribute);
        if (given.node == nullptr || given.node->xml()->parent != node_) return E_INVALIDARG;
        document_->Remove(given.node->xml());
        // The node is loose by now but still allocated, so an object can be handed out for it.
        if (removed != nullptr)
            GiveAttribute(*document_, reinterpret_cast<xmlAttrPtr>(given.node->xml()), removed);
        return S_OK;
    });
}

HRESULT ElementObject::getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) {
    return Guarded([&]() -> HRESULT {
        if (list == nullptr) return E_INVALIDARG;
        *list = document_->ElementsNamed(node_, View(tagName)).Detach();
        return S_OK;
    });
}

// ---- Character data

template <class Interface>
HRESULT CharacterDataObject<Interface>::get_data(BSTR* data) {
    return Guarded([&] { return GiveText(data, WideOf(this->node_->content)); });
}

template <class Interface>
HRESULT CharacterDataObject<Interface>::put_data(BSTR data) {
    return Guarded([&] {
        // For these node kinds libxml2 stores the string as it is, without reading entity
        // references: "a &amp; b" stays those nine characters and is escaped only when written as
        // XML.
        xmlNodeSetContent(this->node_, XmlChars(Utf8Of(View(data))));
        return S_OK;
    });
}

// The length is in UTF-16 units, not in the UTF-8 bytes the tree stores: U+1F600 takes four bytes
// in the tree and counts as 2.
template <class Interface>
HRESULT CharacterDataObject<Interface>::get_length(LONG* length) {
    return Guarded([&]() -> HRESULT {
        if (length == nullptr) return E_INVALIDARG;
        *length = static_cast<LONG>(WideOf(this->node_->content).size());
        return S_OK;
    });
}

template <class Interface>
HRESULT CharacterDataObject<Interface>::appendData(BSTR data) {
    return Guarded([&] {
        xmlNodeAddContent(this->node_, XmlChars(Utf8Of(View(data))));
        return S_OK;
    });
}

// The template bodies are in this source file only, so each interface used with
// CharacterDataObject needs its instantiation here or its members fail to link.
template class CharacterDataObject<IXMLDOMText>;
template class CharacterDataObject<IXMLDOMCDATASection>;
template class CharacterDataObject<IXMLDOMComment>;

}  // namespace qx::msxml
