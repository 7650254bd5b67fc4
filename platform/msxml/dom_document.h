// The document object (DOMDocument40) and the keeper of its libxml2 trees. Every node the
// document ever made or held stays allocated until the document ends, so that a node object a
// caller holds never points at freed memory: a node taken out of a tree, or replaced, joins
// the loose nodes, and a tree replaced by loadXML is retired, not freed.
#pragma once

#include <libxml/tree.h>

#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/msxml/dom_node.h"

namespace qx::msxml {

class DomDocument final : public NodeObject<IXMLDOMDocument> {
  public:
    DomDocument();
    ~DomDocument() override;

    // A new empty document, with one reference for the caller.
    static qx::ComPtr<IXMLDOMDocument> Create();

    xmlDocPtr doc() const { return doc_; }

    // The object of a node of this document's trees, made when first asked for; empty for a
    // node the layer does not show (a retired document, a namespace declaration).
    qx::ComPtr<IXMLDOMNode> NodeFor(xmlNodePtr node);
    template <class Interface>
    qx::ComPtr<Interface> NodeFor(xmlNodePtr node, REFIID iid) {
        qx::ComPtr<IXMLDOMNode> object = NodeFor(node);
        return object ? object.As<Interface>(iid) : qx::ComPtr<Interface>();
    }

    // Takes a node that belongs to no tree into the document's keeping.
    void Keep(xmlNodePtr loose);
    // Puts child (a node of this document, wherever it is) under parent before `before` (a
    // child of parent; null for the end). E_FAIL for what XML does not allow there.
    HRESULT Insert(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before);
    // Takes a node out of its tree and keeps it.
    void Remove(xmlNodePtr node);
    // Replaces the children of an element or attribute by one text node (none for no text).
    void SetContent(xmlNodePtr node, std::u16string_view text);
    // The attribute of an element by its shown name; null when it has none.
    static xmlAttrPtr FindAttribute(xmlNodePtr element, std::u16string_view name);
    // Puts a loose attribute on an element, after its others; one of the same name is taken
    // off first and handed back (null when there was none).
    xmlAttrPtr Attach(xmlNodePtr element, xmlAttrPtr attribute);
    // A new loose attribute, or null for a name that XML does not allow.
    xmlAttrPtr MakeAttribute(std::u16string_view name);
    // The elements below a node ("*": all of them) in document order, as a fixed list.
    qx::ComPtr<IXMLDOMNodeList> ElementsNamed(xmlNodePtr under, std::u16string_view name);

    bool Answers(REFIID iid) const override { return iid == IID_IXMLDOMDocument; }

    STDMETHODIMP get_doctype(IXMLDOMDocumentType** type) override;
    STDMETHODIMP get_implementation(IXMLDOMImplementation** impl) override;
    STDMETHODIMP get_documentElement(IXMLDOMElement** element) override;
    STDMETHODIMP putref_documentElement(IXMLDOMElement* element) override;
    STDMETHODIMP createElement(BSTR tagName, IXMLDOMElement** element) override;
    STDMETHODIMP createDocumentFragment(IXMLDOMDocumentFragment** fragment) override;
    STDMETHODIMP createTextNode(BSTR data, IXMLDOMText** text) override;
    STDMETHODIMP createComment(BSTR data, IXMLDOMComment** comment) override;
    STDMETHODIMP createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) override;
    STDMETHODIMP createProcessingInstruction(BSTR target, BSTR data,
                                             IXMLDOMProcessingInstruction** pi) override;
    STDMETHODIMP createAttribute(BSTR name, IXMLDOMAttribute** attribute) override;
    STDMETHODIMP createEntityReference(BSTR name, IXMLDOMEntityReference** ref) override;
    STDMETHODIMP getElementsByTagName(BSTR tagName, IXMLDOMNodeList** list) override;
    STDMETHODIMP createNode(VARIANT type, BSTR name, BSTR namespaceURI,
                            IXMLDOMNode** node) override;
    STDMETHODIMP nodeFromID(BSTR id, IXMLDOMNode** node) override;
    STDMETHODIMP load(VARIANT source, VARIANT_BOOL* ok) override;
    STDMETHODIMP get_readyState(LONG* state) override;
    STDMETHODIMP get_parseError(IXMLDOMParseError** error) override;
    STDMETHODIMP get_url(BSTR* url) override;
    STDMETHODIMP get_async(VARIANT_BOOL* value) override;
    STDMETHODIMP put_async(VARIANT_BOOL value) override;
    STDMETHODIMP abort() override { return E_NOTIMPL; }
    STDMETHODIMP loadXML(BSTR text, VARIANT_BOOL* ok) override;
    STDMETHODIMP save(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP get_validateOnParse(VARIANT_BOOL* value) override;
    STDMETHODIMP put_validateOnParse(VARIANT_BOOL value) override;
    STDMETHODIMP get_resolveExternals(VARIANT_BOOL* value) override;
    STDMETHODIMP put_resolveExternals(VARIANT_BOOL value) override;
    STDMETHODIMP get_preserveWhiteSpace(VARIANT_BOOL* value) override;
    STDMETHODIMP put_preserveWhiteSpace(VARIANT_BOOL value) override;
    STDMETHODIMP put_onreadystatechange(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP put_ondataavailable(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP put_ontransformnode(VARIANT) override { return E_NOTIMPL; }

  private:
    // A new loose node of the given kind, kept; null for a name that XML does not allow.
    xmlNodePtr MakeNode(DOMNodeType type, std::u16string_view name, std::u16string_view text);
    template <class Interface>
    HRESULT GiveNew(xmlNodePtr made, REFIID iid, Interface** out);

    xmlDocPtr doc_;
    std::vector<xmlDocPtr> retired_;
    std::unordered_set<xmlNodePtr> loose_;
    VARIANT_BOOL async_ = VARIANT_TRUE;
    VARIANT_BOOL validateOnParse_ = VARIANT_TRUE;
    VARIANT_BOOL resolveExternals_ = VARIANT_FALSE;
    VARIANT_BOOL preserveWhiteSpace_ = VARIANT_FALSE;
};

}  // namespace qx::msxml
