// MSXML 4.0's DOM as the component and its hosts call it: the node types, the class and
// interface identifiers, and the interfaces in MSXML's vtable order (a host passes its own
// document and node to the component and receives ours, so a slot is part of the contract).
// Every member keeps its slot; which ones this layer serves is in README.md.
#pragma once

#include "platform/com/unknown.h"
#include "platform/guid/guid.h"
#include "platform/variant/variant.h"

// The numbers are the DOM's own and agree with libxml2's xmlElementType from 1 to 12, but not
// beyond: libxml2 marks a DTD node 14, not 10. The fixed four-byte type matters because
// get_nodeType writes through a caller's pointer.
enum DOMNodeType : int32_t {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

// QxMsxmlRegisterClasses enters one factory under this identifier and the ProgID below, so the two
// must go on naming the same class.
inline constexpr CLSID CLSID_DOMDocument40 =
    qx::GuidLiteral("{88D969C0-F192-11D4-A65F-0040963251E5}");
inline constexpr char16_t kDomDocument40ProgId[] = u"Msxml2.DOMDocument.4.0";

// The interface identifiers differ only in the last two digits of the first group: 80 to 88, then
// 8A. QueryInterface compares whole identifiers, so one wrong digit ends in E_NOINTERFACE or
// reaches another interface.
inline constexpr IID IID_IXMLDOMNode = qx::GuidLiteral("{2933BF80-7B36-11D2-B20E-00C04F983E60}");
inline constexpr IID IID_IXMLDOMDocument =
    qx::GuidLiteral("{2933BF81-7B36-11D2-B20E-00C04F983E60}");
inline constexpr IID IID_IXMLDOMNodeList =
    qx::GuidLiteral("{2933BF82-7B36-11D2-B20E-00C04F983E60}");
inline constexpr IID IID_IXMLDOMNamedNodeMap =
    qx::GuidLiteral("{2933BF83-7B36-11D2-B20E-00C04F983E60}");
inline constexpr IID IID_IXMLDOMCharacterData =
    qx::GuidLiteral("{2933BF84-7B36-11D2-B20E-00C04F983E60}");
inline constexpr IID IID_IXMLDOMAttribute =
    qx::GuidLiteral("{2933BF85-7B36-11D2-B20E-00C04F983E60}");
inline constexpr IID IID_IXMLDOMElement = qx::GuidLiteral("{2933BF86-7B36-11D2-B20E-00C04F983E60}");
inline constexpr IID IID_IXMLDOMText = qx::GuidLiteral("{2933BF87-7B36-11D2-B20E-00C04F983E60}");
inline constexpr IID IID_IXMLDOMComment = qx::GuidLiteral("{2933BF88-7B36-11D2-B20E-00C04F983E60}");
inline constexpr IID IID_IXMLDOMCDATASection =
    qx::GuidLiteral("{2933BF8A-7B36-11D2-B20E-00C04F983E60}");

// Only pointers to these cross the vtables, so a declaration is enough for the signatures. The
// document type, implementation, fragment, processing instruction, entity reference and parse
// error interfaces are not defined in this header: their pointers can be passed on, but not called
// through or converted to IXMLDOMNode.
struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMDocumentType;
struct IXMLDOMImplementation;
struct IXMLDOMElement;
struct IXMLDOMDocumentFragment;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMAttribute;
struct IXMLDOMEntityReference;
struct IXMLDOMParseError;

// Slots 7-42, behind IUnknown (0-2) and IDispatch (3-6).
struct IXMLDOMNode : IDispatch {
    // Slot 7. Each STDMETHOD takes the next slot in written order, so inserting, removing or
    // swapping a line sends the calls of an already built host to the wrong member. Nothing can be
    // added at the end either, since the derived interfaces start at 43.
    STDMETHOD(get_nodeName)(BSTR* name) = 0;
    STDMETHOD(get_nodeValue)(VARIANT* value) = 0;
    // The VARIANT comes by value, but a string or object in it still belongs to the caller: by
    // COM's rules an implementation copies or references what it keeps and does not clear the
    // argument.
    STDMETHOD(put_nodeValue)(VARIANT value) = 0;
    STDMETHOD(get_nodeType)(DOMNodeType* type) = 0;
    STDMETHOD(get_parentNode)(IXMLDOMNode** parent) = 0;
    STDMETHOD(get_childNodes)(IXMLDOMNodeList** childList) = 0;
    STDMETHOD(get_firstChild)(IXMLDOMNode** firstChild) = 0;
    STDMETHOD(get_lastChild)(IXMLDOMNode** lastChild) = 0;
    STDMETHOD(get_previousSibling)(IXMLDOMNode** previousSibling) = 0;
    STDMETHOD(get_nextSibling)(IXMLDOMNode** nextSibling) = 0;
    STDMETHOD(get_attributes)(IXMLDOMNamedNodeMap** attributeMap) = 0;
    // Unlike oldChild in replaceChild, the reference node arrives inside a VARIANT, so its vt must
    // be checked before a node is read from it.
    STDMETHOD(insertBefore)(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) = 0;
    STDMETHOD(replaceChild)
    (IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) = 0;
    STDMETHOD(removeChild)(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) = 0;
    STDMETHOD(appendChild)(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
    // VARIANT_BOOL is 16 bits wide and its true value is -1, so results are compared with
    // VARIANT_FALSE, not with 1.
    STDMETHOD(hasChildNodes)(VARIANT_BOOL* hasChild) = 0;
    STDMETHOD(get_ownerDocument)(IXMLDOMDocument** document) = 0;
    STDMETHOD(cloneNode)(VARIANT_BOOL deep, IXMLDOMNode** cloneRoot) = 0;
    STDMETHOD(get_nodeTypeString)(BSTR* nodeType) = 0;
    STDMETHOD(get_text)(BSTR* text) = 0;
    STDMETHOD(put_text)(BSTR text) = 0;
    STDMETHOD(get_specified)(VARIANT_BOOL* isSpecified) = 0;
    STDMETHOD(get_definition)(IXMLDOMNode** definitionNode) = 0;
    // NodeObject answers this member and the next three with E_NOTIMPL. They fill slots 30 to 33
    // all the same, which keeps get_xml at 34.
    STDMETHOD(get_nodeTypedValue)(VARIANT* typedValue) = 0;
    STDMETHOD(put_nodeTypedValue)(VARIANT typedValue) = 0;
    STDMETHOD(get_dataType)(VARIANT* dataTypeName) = 0;
    STDMETHOD(put_dataType)(BSTR dataTypeName) = 0;
    STDMETHOD(get_xml)(BSTR* xmlString) = 0;
    STDMETHOD(transformNode)(IXMLDOMNode* stylesheet, BSTR* xmlString) = 0;
    STDMETHOD(selectNodes)(BSTR queryString, IXMLDOMNodeList** resultList) = 0;
    STDMETHOD(selectSingleNode)(BSTR queryString, IXMLDOMNode** resultNode) = 0;
    STDMETHOD(get_parsed)(VARIANT_BOOL* isParsed) = 0;
    STDMETHOD(get_namespaceURI)(BSTR* namespaceURI) = 0;
    STDMETHOD(get_prefix)(BSTR* prefixString) = 0;
    STDMETHOD(get_baseName)(BSTR* nameString) = 0;
    STDMETHOD(transformNodeToObject)(IXMLDOMNode* stylesheet, VARIANT outputObject) = 0;
};

struct IXMLDOMNodeList : IDispatch {
    // Slots 7-11. The list derives from IDispatch directly, so its members start at the same slot
    // as IXMLDOMNode's; a pointer to one must not be cast to the other.
    STDMETHOD(get_item)(LONG index, IXMLDOMNode** listItem) = 0;
    STDMETHOD(get_length)(LONG* listLength) = 0;
    // The cursor belongs to the list object, so everyone holding the same list moves the same
    // position; reset returns it to the start.
    STDMETHOD(nextNode)(IXMLDOMNode** nextItem) = 0;
    STDMETHOD(reset)() = 0;
    STDMETHOD(get__newEnum)(IUnknown** enumerator) = 0;
};

struct IXMLDOMNamedNodeMap : IDispatch {
    // Slots 7-16. The members shared with IXMLDOMNodeList sit elsewhere here: get_item is slot 10,
    // not 7.
    STDMETHOD(getNamedItem)(BSTR name, IXMLDOMNode** namedItem) = 0;
    STDMETHOD(setNamedItem)(IXMLDOMNode* newItem, IXMLDOMNode** nameItem) = 0;
    STDMETHOD(removeNamedItem)(BSTR name, IXMLDOMNode** namedItem) = 0;
    STDMETHOD(get_item)(LONG index, IXMLDOMNode** listItem) = 0;
    STDMETHOD(get_length)(LONG* listLength) = 0;
    STDMETHOD(getQualifiedItem)(BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) = 0;
    STDMETHOD(removeQualifiedItem)
    (BSTR baseName, BSTR namespaceURI, IXMLDOMNode** qualifiedItem) = 0;
    STDMETHOD(nextNode)(IXMLDOMNode** nextItem) = 0;
    STDMETHOD(reset)() = 0;
    STDMETHOD(get__newEnum)(IUnknown** enumerator) = 0;
};

// Slots 43-75.
struct IXMLDOMDocument : IXMLDOMNode {
    // Slot 43, where IXMLDOMElement has get_tagName and IXMLDOMAttribute has get_name. A plain
    // node pointer must therefore go through QueryInterface before any member past 42 is called.
    STDMETHOD(get_doctype)(IXMLDOMDocumentType** documentType) = 0;
    STDMETHOD(get_implementation)(IXMLDOMImplementation** impl) = 0;
    STDMETHOD(get_documentElement)(IXMLDOMElement** element) = 0;
    STDMETHOD(putref_documentElement)(IXMLDOMElement* element) = 0;
    STDMETHOD(createElement)(BSTR tagName, IXMLDOMElement** element) = 0;
    STDMETHOD(createDocumentFragment)(IXMLDOMDocumentFragment** fragment) = 0;
    STDMETHOD(createTextNode)(BSTR data, IXMLDOMText** text) = 0;
    STDMETHOD(createComment)(BSTR data, IXMLDOMComment** comment) = 0;
    STDMETHOD(createCDATASection)(BSTR data, IXMLDOMCDATASection** cdata) = 0;
    STDMETHOD(createProcessingInstruction)
    (BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) = 0;
    STDMETHOD(createAttribute)(BSTR name, IXMLDOMAttribute** attribute) = 0;
    STDMETHOD(createEntityReference)(BSTR name, IXMLDOMEntityReference** entityRef) = 0;
    STDMETHOD(getElementsByTagName)(BSTR tagName, IXMLDOMNodeList** resultList) = 0;
    STDMETHOD(createNode)(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
    STDMETHOD(nodeFromID)(BSTR idString, IXMLDOMNode** node) = 0;
    STDMETHOD(load)(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) = 0;
    STDMETHOD(get_readyState)(LONG* value) = 0;
    STDMETHOD(get_parseError)(IXMLDOMParseError** errorObj) = 0;
    STDMETHOD(get_url)(BSTR* urlString) = 0;
    // A property that can be read and written takes two slots, get before put: 62 and 63 here.
    STDMETHOD(get_async)(VARIANT_BOOL* isAsync) = 0;
    STDMETHOD(put_async)(VARIANT_BOOL isAsync) = 0;
    STDMETHOD(abort)() = 0;
    STDMETHOD(loadXML)(BSTR bstrXML, VARIANT_BOOL* isSuccessful) = 0;
    STDMETHOD(save)(VARIANT destination) = 0;
    STDMETHOD(get_validateOnParse)(VARIANT_BOOL* isValidating) = 0;
    STDMETHOD(put_validateOnParse)(VARIANT_BOOL isValidating) = 0;
    STDMETHOD(get_resolveExternals)(VARIANT_BOOL* isResolving) = 0;
    STDMETHOD(put_resolveExternals)(VARIANT_BOOL isResolving) = 0;
    STDMETHOD(get_preserveWhiteSpace)(VARIANT_BOOL* isPreserving) = 0;
    STDMETHOD(put_preserveWhiteSpace)(VARIANT_BOOL isPreserving) = 0;
    STDMETHOD(put_onreadystatechange)(VARIANT readystatechangeSink) = 0;
    STDMETHOD(put_ondataavailable)(VARIANT ondataavailableSink) = 0;
    STDMETHOD(put_ontransformnode)(VARIANT ontransformnodeSink) = 0;
};

// Slots 43-51.
struct IXMLDOMElement : IXMLDOMNode {
    STDMETHOD(get_tagName)(BSTR* tagName) = 0;
    STDMETHOD(getAttribute)(BSTR name, VARIANT* value) = 0;
    STDMETHOD(setAttribute)(BSTR name, VARIANT value) = 0;
    STDMETHOD(removeAttribute)(BSTR name) = 0;
    STDMETHOD(getAttributeNode)(BSTR name, IXMLDOMAttribute** attributeNode) = 0;
    STDMETHOD(setAttributeNode)
    (IXMLDOMAttribute* DOMAttribute, IXMLDOMAttribute** attributeNode) = 0;
    STDMETHOD(removeAttributeNode)
    (IXMLDOMAttribute* DOMAttribute, IXMLDOMAttribute** attributeNode) = 0;
    // Slot 50, while the document's member of the same name and signature is slot 55.
    STDMETHOD(getElementsByTagName)(BSTR tagName, IXMLDOMNodeList** resultList) = 0;
    STDMETHOD(normalize)() = 0;
};

// Slots 43-45.
struct IXMLDOMAttribute : IXMLDOMNode {
    STDMETHOD(get_name)(BSTR* attributeName) = 0;
    STDMETHOD(get_value)(VARIANT* attributeValue) = 0;
    STDMETHOD(put_value)(VARIANT attributeValue) = 0;
};

// Slots 43-50.
struct IXMLDOMCharacterData : IXMLDOMNode {
    // Text, comment and CDATA nodes all inherit these eight slots, so a change here moves
    // splitText as well.
    STDMETHOD(get_data)(BSTR* data) = 0;
    STDMETHOD(put_data)(BSTR data) = 0;
    STDMETHOD(get_length)(LONG* dataLength) = 0;
    // Offsets count from 0 in UTF-16 units, not in the UTF-8 bytes libxml2 stores: offset 2 and
    // count 3 of "abcdef" name "cde".
    STDMETHOD(substringData)(LONG offset, LONG count, BSTR* data) = 0;
    STDMETHOD(appendData)(BSTR data) = 0;
    STDMETHOD(insertData)(LONG offset, BSTR data) = 0;
    STDMETHOD(deleteData)(LONG offset, LONG count) = 0;
    STDMETHOD(replaceData)(LONG offset, LONG count, BSTR data) = 0;
};

// Slot 51.
struct IXMLDOMText : IXMLDOMCharacterData {
    STDMETHOD(splitText)(LONG offset, IXMLDOMText** rightHandTextNode) = 0;
};

// Adds no slot and ends at 50, yet stays a type of its own with its own identifier; slot 51 does
// not exist on a comment.
struct IXMLDOMComment : IXMLDOMCharacterData {};

// Must derive from IXMLDOMText: NodeObject hands out the same Interface pointer for each public
// identifier it answers, so a CDATA object can answer for text and character data only if their
// slots are a prefix of its own.
struct IXMLDOMCDATASection : IXMLDOMText {};

// Puts DOMDocument40 back into the process class table (after a test replaced it with a
// stand-in of its own and revoked that). S_OK when it is registered.
QXAPI HRESULT QxMsxmlRegisterClasses(void);
