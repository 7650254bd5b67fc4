// The kinds of node object beyond what every node does: elements with their attributes,
// attributes with their value, text, CDATA and comments with their character data, and the
// plain node object of everything else (processing instructions, entity references).
#pragma once

#include "platform/msxml/dom_node.h"

namespace qx::msxml {

// The object that stands for a node of a tree of `document`; null for a node the layer does
// not show (a namespace declaration).
IXMLDOMNode* MakeNodeObject(DomDocument* document, xmlNodePtr node);

class ElementObject final : public NodeObject<IXMLDOMElement> {
  public:
    using NodeObject::NodeObject;
    bool Answers(REFIID iid) const override { return iid == IID_IXMLDOMElement; }

    STDMETHODIMP get_tagName(BSTR* tagName) override {
        return Guarded([&] { return NodeName(tagName); });
    }
    STDMETHODIMP getAttribute(BSTR name, VARIANT* value) override;
    STDMETHODIMP setAttribute(BSTR name, VARIANT value) override;
    STDMETHODIMP removeAttribute(BSTR name) override;
    STDMETHODIMP getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) override;
    STDMETHODIMP setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** old) override;
    STDMETHODIMP removeAttributeNode(IXMLDOMAttribute* attribute,
                                     IXMLDOMAttribute** removed) override;
    STDMETHODIMP getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) override;
    STDMETHODIMP normalize() override { return E_NOTIMPL; }
};

class AttributeObject final : public NodeObject<IXMLDOMAttribute> {
  public:
    using NodeObject::NodeObject;
    bool Answers(REFIID iid) const override { return iid == IID_IXMLDOMAttribute; }

    STDMETHODIMP get_name(BSTR* name) override {
        return Guarded([&] { return NodeName(name); });
    }
    STDMETHODIMP get_value(VARIANT* value) override {
        return Guarded([&] { return NodeValue(value); });
    }
    STDMETHODIMP put_value(VARIANT value) override {
        return Guarded([&] { return PutNodeValue(value); });
    }
};

// Text, CDATA sections and comments: their content is their data.
template <class Interface>
class CharacterDataObject : public NodeObject<Interface> {
  public:
    using NodeObject<Interface>::NodeObject;

    STDMETHODIMP get_data(BSTR* data) override;
    STDMETHODIMP put_data(BSTR data) override;
    STDMETHODIMP get_length(LONG* length) override;
    STDMETHODIMP appendData(BSTR data) override;
    STDMETHODIMP substringData(LONG, LONG, BSTR* data) override {
        if (data != nullptr) *data = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP insertData(LONG, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP deleteData(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP replaceData(LONG, LONG, BSTR) override { return E_NOTIMPL; }
};

template <class Interface>
class TextObject final : public CharacterDataObject<Interface> {
  public:
    using CharacterDataObject<Interface>::CharacterDataObject;
    bool Answers(REFIID iid) const override {
        return iid == IID_IXMLDOMCharacterData || iid == IID_IXMLDOMText ||
               (std::is_same_v<Interface, IXMLDOMCDATASection> && iid == IID_IXMLDOMCDATASection);
    }
    STDMETHODIMP splitText(LONG, IXMLDOMText** right) override {
        if (right != nullptr) *right = nullptr;
        return E_NOTIMPL;
    }
};

class CommentObject final : public CharacterDataObject<IXMLDOMComment> {
  public:
    using CharacterDataObject::CharacterDataObject;
    bool Answers(REFIID iid) const override {
        return iid == IID_IXMLDOMCharacterData || iid == IID_IXMLDOMComment;
    }
};

class PlainNodeObject final : public NodeObject<IXMLDOMNode> {
  public:
    using NodeObject::NodeObject;
    bool Answers(REFIID) const override { return false; }
};

}  // namespace qx::msxml
