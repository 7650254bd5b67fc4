// The node objects of the layer: one COM object per libxml2 node, made when a caller first
// reaches the node and living as long as someone holds it, so that the same node always shows
// the same object. Each holds its document, which owns every node of its trees. NodeBase
// carries what every node does; NodeObject<Interface> puts it behind an interface's vtable.
#pragma once

#include <libxml/tree.h>

#include <atomic>
#include <memory>

#include "platform/com/com_ptr.h"
#include "platform/com/no_names_dispatch.h"
#include "platform/msxml/dom_guard.h"
#include "platform/msxml/msxml.h"

namespace qx::msxml {

class DomDocument;

// A node object answers this private identifier with its NodeBase: how the layer tells its own
// nodes from a caller's objects.
inline constexpr IID IID_QxDomNode = qx::GuidLiteral("{6C3E0B5A-2D41-4F7B-9A0E-5B8C1D2E3F40}");

class NodeBase {
  public:
    // A node object that is not the document holds a reference on its document.
    NodeBase(DomDocument* document, xmlNodePtr node, bool holdsDocument);
    virtual ~NodeBase();
    NodeBase(const NodeBase&) = delete;
    NodeBase& operator=(const NodeBase&) = delete;

    xmlNodePtr xml() const { return node_; }
    DomDocument& document() const { return *document_; }
    // The object as a caller sees it; no reference added.
    virtual IXMLDOMNode* AsNode() = 0;
    // The interfaces the node answers besides IUnknown, IDispatch and IXMLDOMNode.
    virtual bool Answers(REFIID iid) const = 0;

    // The node object of this layer behind a caller's pointer, held; empty for anything else.
    struct Held {
        qx::ComPtr<IXMLDOMNode> hold;
        NodeBase* node = nullptr;
    };
    static Held Of(IUnknown* object);

    // IXMLDOMNode, the same for every kind of node.
    HRESULT NodeName(BSTR* name);
    HRESULT NodeValue(VARIANT* value);
    HRESULT PutNodeValue(const VARIANT& value);
    HRESULT NodeType(DOMNodeType* type);
    HRESULT Parent(IXMLDOMNode** parent);
    HRESULT ChildNodes(IXMLDOMNodeList** list);
    HRESULT FirstChild(IXMLDOMNode** child);
    HRESULT LastChild(IXMLDOMNode** child);
    HRESULT PreviousSibling(IXMLDOMNode** sibling);
    HRESULT NextSibling(IXMLDOMNode** sibling);
    HRESULT Attributes(IXMLDOMNamedNodeMap** map);
    HRESULT InsertBefore(IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** out);
    HRESULT ReplaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** out);
    HRESULT RemoveChild(IXMLDOMNode* child, IXMLDOMNode** out);
    HRESULT AppendChild(IXMLDOMNode* newChild, IXMLDOMNode** out);
    HRESULT HasChildNodes(VARIANT_BOOL* has);
    HRESULT OwnerDocument(IXMLDOMDocument** document);
    HRESULT NodeTypeString(BSTR* text);
    HRESULT Text(BSTR* text);
    HRESULT PutText(BSTR text);
    HRESULT Xml(BSTR* text);
    HRESULT SelectNodes(BSTR query, IXMLDOMNodeList** list);
    HRESULT SelectSingleNode(BSTR query, IXMLDOMNode** node);
    HRESULT NamespaceUri(BSTR* uri);
    HRESULT Prefix(BSTR* prefix);
    HRESULT BaseName(BSTR* name);

  protected:
    // Hands the object of a node (none: S_FALSE and null) to an [out] argument.
    HRESULT GiveNode(xmlNodePtr node, IXMLDOMNode** out);

    xmlNodePtr node_;
    DomDocument* document_;

  private:
    HRESULT Insert(IXMLDOMNode* newChild, xmlNodePtr before, IXMLDOMNode** out);

    bool holdsDocument_;
};

template <class Interface>
class NodeObject : public NoNamesDispatch<Interface>, public NodeBase {
  public:
    using NodeBase::NodeBase;

    IXMLDOMNode* AsNode() override { return static_cast<Interface*>(this); }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == IID_QxDomNode)
            *object = static_cast<NodeBase*>(this);
        else if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IXMLDOMNode ||
                 Answers(iid))
            *object = static_cast<Interface*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --refs_;
        if (left == 0) std::unique_ptr<NodeObject> self(this);
        return left;
    }

    STDMETHODIMP get_nodeName(BSTR* name) override {
        return Guarded([&] { return NodeName(name); });
    }
    STDMETHODIMP get_nodeValue(VARIANT* value) override {
        return Guarded([&] { return NodeValue(value); });
    }
    STDMETHODIMP put_nodeValue(VARIANT value) override {
        return Guarded([&] { return PutNodeValue(value); });
    }
    STDMETHODIMP get_nodeType(DOMNodeType* type) override {
        return Guarded([&] { return NodeType(type); });
    }
    STDMETHODIMP get_parentNode(IXMLDOMNode** parent) override {
        return Guarded([&] { return Parent(parent); });
    }
    STDMETHODIMP get_childNodes(IXMLDOMNodeList** list) override {
        return Guarded([&] { return ChildNodes(list); });
    }
    STDMETHODIMP get_firstChild(IXMLDOMNode** child) override {
        return Guarded([&] { return FirstChild(child); });
    }
    STDMETHODIMP get_lastChild(IXMLDOMNode** child) override {
        return Guarded([&] { return LastChild(child); });
    }
    STDMETHODIMP get_previousSibling(IXMLDOMNode** sibling) override {
        return Guarded([&] { return PreviousSibling(sibling); });
    }
    STDMETHODIMP get_nextSibling(IXMLDOMNode** sibling) override {
        return Guarded([&] { return NextSibling(sibling); });
    }
    STDMETHODIMP get_attributes(IXMLDOMNamedNodeMap** map) override {
        return Guarded([&] { return Attributes(map); });
    }
    STDMETHODIMP insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** out) override {
        return Guarded([&] { return InsertBefore(newChild, refChild, out); });
    }
    STDMETHODIMP replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                              IXMLDOMNode** out) override {
        return Guarded([&] { return ReplaceChild(newChild, oldChild, out); });
    }
    STDMETHODIMP removeChild(IXMLDOMNode* child, IXMLDOMNode** out) override {
        return Guarded([&] { return RemoveChild(child, out); });
    }
    STDMETHODIMP appendChild(IXMLDOMNode* newChild, IXMLDOMNode** out) override {
        return Guarded([&] { return AppendChild(newChild, out); });
    }
    STDMETHODIMP hasChildNodes(VARIANT_BOOL* has) override {
        return Guarded([&] { return HasChildNodes(has); });
    }
    STDMETHODIMP get_ownerDocument(IXMLDOMDocument** document) override {
        return Guarded([&] { return OwnerDocument(document); });
    }
    STDMETHODIMP cloneNode(VARIANT_BOOL, IXMLDOMNode** clone) override {
        if (clone != nullptr) *clone = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP get_nodeTypeString(BSTR* text) override {
        return Guarded([&] { return NodeTypeString(text); });
    }
    STDMETHODIMP get_text(BSTR* text) override {
        return Guarded([&] { return Text(text); });
    }
    STDMETHODIMP put_text(BSTR text) override {
        return Guarded([&] { return PutText(text); });
    }
    STDMETHODIMP get_specified(VARIANT_BOOL* specified) override {
        if (specified == nullptr) return E_INVALIDARG;
        *specified = VARIANT_TRUE;  // no DTD defaults are ever filled in
        return S_OK;
    }
    STDMETHODIMP get_definition(IXMLDOMNode** definition) override {
        if (definition != nullptr) *definition = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP get_nodeTypedValue(VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP put_nodeTypedValue(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP get_dataType(VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP put_dataType(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_xml(BSTR* text) override {
        return Guarded([&] { return Xml(text); });
    }
    STDMETHODIMP transformNode(IXMLDOMNode*, BSTR* text) override {
        if (text != nullptr) *text = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP selectNodes(BSTR query, IXMLDOMNodeList** list) override {
        return Guarded([&] { return SelectNodes(query, list); });
    }
    STDMETHODIMP selectSingleNode(BSTR query, IXMLDOMNode** node) override {
        return Guarded([&] { return SelectSingleNode(query, node); });
    }
    STDMETHODIMP get_parsed(VARIANT_BOOL* parsed) override {
        if (parsed == nullptr) return E_INVALIDARG;
        *parsed = VARIANT_TRUE;  // every load is synchronous and complete
        return S_OK;
    }
    STDMETHODIMP get_namespaceURI(BSTR* uri) override {
        return Guarded([&] { return NamespaceUri(uri); });
    }
    STDMETHODIMP get_prefix(BSTR* prefix) override {
        return Guarded([&] { return Prefix(prefix); });
    }
    STDMETHODIMP get_baseName(BSTR* name) override {
        return Guarded([&] { return BaseName(name); });
    }
    STDMETHODIMP transformNodeToObject(IXMLDOMNode*, VARIANT) override { return E_NOTIMPL; }

  private:
    std::atomic<ULONG> refs_{0};
};

}  // namespace qx::msxml
