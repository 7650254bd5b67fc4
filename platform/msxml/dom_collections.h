// The collections of the layer: a node's live child list, a fixed list of found nodes
// (selectNodes, getElementsByTagName), and an element's attributes as a named-node map.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/com/no_names_dispatch.h"
#include "platform/msxml/dom_guard.h"
#include "platform/msxml/dom_node.h"

namespace qx::msxml {

// Reference counting of the collection objects.
template <class Interface, class Derived>
class CollectionObject : public NoNamesDispatch<Interface> {
  public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != Derived::kIid)
            return E_NOINTERFACE;
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --refs_;
        if (left == 0) std::unique_ptr<Derived> self(static_cast<Derived*>(this));
        return left;
    }
    STDMETHODIMP get__newEnum(IUnknown** enumerator) override {
        if (enumerator != nullptr) *enumerator = nullptr;
        return E_NOTIMPL;
    }

  private:
    std::atomic<ULONG> refs_{0};
};

class NodeListObject final : public CollectionObject<IXMLDOMNodeList, NodeListObject> {
  public:
    static constexpr const IID& kIid = IID_IXMLDOMNodeList;

    // The children of a node, as they are at each call.
    static qx::ComPtr<IXMLDOMNodeList> Children(NodeBase& parent);
    // The nodes given, in their order.
    static qx::ComPtr<IXMLDOMNodeList> Fixed(std::vector<qx::ComPtr<IXMLDOMNode>> nodes);

    STDMETHODIMP get_item(LONG index, IXMLDOMNode** item) override;
    STDMETHODIMP get_length(LONG* length) override;
    STDMETHODIMP nextNode(IXMLDOMNode** item) override;
    STDMETHODIMP reset() override;

  private:
    // The item at index; empty past the end.
    qx::ComPtr<IXMLDOMNode> Item(LONG index) const;

    NodeBase::Held parent_;  // live list: the node whose children these are
    std::vector<qx::ComPtr<IXMLDOMNode>> fixed_;
    LONG next_ = 0;
};

class AttributeMapObject final : public CollectionObject<IXMLDOMNamedNodeMap, AttributeMapObject> {
  public:
    static constexpr const IID& kIid = IID_IXMLDOMNamedNodeMap;

    static qx::ComPtr<IXMLDOMNamedNodeMap> Of(NodeBase& element);

    STDMETHODIMP getNamedItem(BSTR name, IXMLDOMNode** item) override;
    STDMETHODIMP setNamedItem(IXMLDOMNode* item, IXMLDOMNode** replaced) override;
    STDMETHODIMP removeNamedItem(BSTR name, IXMLDOMNode** removed) override;
    STDMETHODIMP get_item(LONG index, IXMLDOMNode** item) override;
    STDMETHODIMP get_length(LONG* length) override;
    STDMETHODIMP getQualifiedItem(BSTR, BSTR, IXMLDOMNode** item) override {
        if (item != nullptr) *item = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP removeQualifiedItem(BSTR, BSTR, IXMLDOMNode** item) override {
        if (item != nullptr) *item = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP nextNode(IXMLDOMNode** item) override;
    STDMETHODIMP reset() override;

  private:
    xmlAttrPtr AttributeAt(LONG index) const;

    NodeBase::Held element_;
    LONG next_ = 0;
};

}  // namespace qx::msxml
