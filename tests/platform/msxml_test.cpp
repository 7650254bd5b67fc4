// The MSXML layer: documents made through COM, trees built and walked through the vtables,
// names refused as MSXML refuses them, attributes, text out and back, and node objects that
// stay valid however the tree changes around them (run under ASan in CI).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/msxml/msxml.h"
#include "tests/support/test_env.h"
#include "tests/support/vtable_slot.h"

namespace {

using qx::ComPtr;

// Takes over the BSTR a getter returned and copies it out, so the caller must not free it or use
// it again.
std::u16string Text(BSTR owned) {
    qx::Bstr held = qx::Bstr::Adopt(owned);
    return std::u16string(held.view());
}

// Gives each test a new document made through COM. The helpers take care of BSTRs and references,
// so that the tests can compare plain strings and pointers.
class MsxmlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IXMLDOMDocument, reinterpret_cast<void**>(doc.Out())),
                  S_OK);
    }
    // The document has to go before CoUninitialize. Left to the member's own destructor, it would
    // be released after COM was shut down.
    void TearDown() override {
        doc.Reset();
        CoUninitialize();
    }

    // The new element belongs to doc but is in no tree until it is appended, so it does not show
    // in the document's xml yet.
    ComPtr<IXMLDOMElement> Element(std::u16string_view name) {
        ComPtr<IXMLDOMElement> made;
        EXPECT_EQ(doc->createElement(qx::Bstr(name).get(), made.Out()), S_OK)
            << qx::WideToUtf8(name);
        return made;
    }
    static ComPtr<IXMLDOMNode> Node(const ComPtr<IXMLDOMElement>& element) {
        return ComPtr<IXMLDOMNode>(element);
    }
    // A successful append hands back the child itself, so the pointers are compared, not the
    // contents. A failed ASSERT_EQ leaves only this helper, and the calling test goes on.
    static void Append(IXMLDOMNode* parent, IXMLDOMNode* child) {
        ComPtr<IXMLDOMNode> appended;
        ASSERT_EQ(parent->appendChild(child, appended.Out()), S_OK);
        EXPECT_EQ(appended.get(), child);
    }
    static std::u16string Xml(IXMLDOMNode* node) {
        BSTR text = nullptr;
        EXPECT_EQ(node->get_xml(&text), S_OK);
        return Text(text);
    }
    // Accepts S_FALSE as well, because get_text returns it, along with an empty string, for an
    // element without text.
    static std::u16string TextOf(IXMLDOMNode* node) {
        BSTR text = nullptr;
        EXPECT_TRUE(SUCCEEDED(node->get_text(&text)));
        return Text(text);
    }
    static std::u16string NameOf(IXMLDOMNode* node) {
        BSTR text = nullptr;
        EXPECT_EQ(node->get_nodeName(&text), S_OK);
        return Text(text);
    }
    // loadXML reports its outcome twice, by HRESULT and by flag, and the two must agree. The flag
    // starts as true, so a failed load has to clear it.
    bool Load(std::u16string_view xml) {
        VARIANT_BOOL ok = VARIANT_TRUE;
        const HRESULT hr = doc->loadXML(qx::Bstr(xml).get(), &ok);
        EXPECT_EQ(hr == S_OK, ok == VARIANT_TRUE);
        return hr == S_OK;
    }
    // Drops the HRESULT, so an empty result may mean either no match or a query that failed.
    ComPtr<IXMLDOMNode> Select(IXMLDOMNode* from, std::u16string_view query) {
        ComPtr<IXMLDOMNode> found;
        from->selectSingleNode(qx::Bstr(query).get(), found.Out());
        return found;
    }

    ComPtr<IXMLDOMDocument> doc;
};

TEST_F(MsxmlTest, MembersSitInMsxmlsSlots) {
    using qxtest::VtableSlot;
    // Slots count from 0. IUnknown takes 0 to 2 and IDispatch 3 to 6, so the first member of an
    // interface derived from IDispatch sits at 7. Callers compiled against MSXML call by slot
    // number, so adding, dropping or moving a member would make them call the wrong function.
    EXPECT_EQ(VtableSlot(&IXMLDOMNode::get_nodeName), 7u);
    EXPECT_EQ(VtableSlot(&IXMLDOMNode::get_attributes), 17u);
    EXPECT_EQ(VtableSlot(&IXMLDOMNode::appendChild), 21u);
    EXPECT_EQ(VtableSlot(&IXMLDOMNode::get_text), 26u);
    EXPECT_EQ(VtableSlot(&IXMLDOMNode::get_xml), 34u);
    EXPECT_EQ(VtableSlot(&IXMLDOMNode::selectSingleNode), 37u);
    EXPECT_EQ(VtableSlot(&IXMLDOMNode::transformNodeToObject), 42u);
    EXPECT_EQ(VtableSlot(&IXMLDOMDocument::get_doctype), 43u);
    EXPECT_EQ(VtableSlot(&IXMLDOMDocument::createElement), 47u);
    EXPECT_EQ(VtableSlot(&IXMLDOMDocument::createAttribute), 53u);
    EXPECT_EQ(VtableSlot(&IXMLDOMDocument::createNode), 56u);
    EXPECT_EQ(VtableSlot(&IXMLDOMDocument::loadXML), 65u);
    EXPECT_EQ(VtableSlot(&IXMLDOMDocument::put_ontransformnode), 75u);
    // Derived interfaces go on where their base ends: IXMLDOMNode's last member is at 42, so its
    // children's own members start at 43, and splitText at 51 follows replaceData, the last of
    // IXMLDOMCharacterData.
    EXPECT_EQ(VtableSlot(&IXMLDOMElement::getAttribute), 44u);
    EXPECT_EQ(VtableSlot(&IXMLDOMElement::normalize), 51u);
    EXPECT_EQ(VtableSlot(&IXMLDOMAttribute::put_value), 45u);
    EXPECT_EQ(VtableSlot(&IXMLDOMCharacterData::replaceData), 50u);
    EXPECT_EQ(VtableSlot(&IXMLDOMText::splitText), 51u);
    EXPECT_EQ(VtableSlot(&IXMLDOMNodeList::get_item), 7u);
    EXPECT_EQ(VtableSlot(&IXMLDOMNodeList::get__newEnum), 11u);
    EXPECT_EQ(VtableSlot(&IXMLDOMNamedNodeMap::getNamedItem), 7u);
    EXPECT_EQ(VtableSlot(&IXMLDOMNamedNodeMap::setNamedItem), 8u);
    EXPECT_EQ(VtableSlot(&IXMLDOMNamedNodeMap::get__newEnum), 16u);
}

TEST_F(MsxmlTest, DocumentIsMadeByClassOrProgIdAndDoesNotAggregate) {
    CLSID byName{};
    ASSERT_EQ(CLSIDFromProgID(kDomDocument40ProgId, &byName), S_OK);
    EXPECT_EQ(byName, CLSID_DOMDocument40);
    ComPtr<IUnknown> outer;
    ASSERT_EQ(doc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(outer.Out())), S_OK);
    // Starts as a non-null value, so the check below shows that the failed call cleared it.
    void* aggregated = &aggregated;
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument40, outer.get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                               &aggregated),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated, nullptr);
    // IXMLDOMDocument derives from IXMLDOMNode, so the query must give the same address as a plain
    // upcast. It must give nothing for the element interface, since a document is not an element.
    ComPtr<IXMLDOMNode> asNode = doc.As<IXMLDOMNode>(IID_IXMLDOMNode);
    EXPECT_EQ(asNode.get(), static_cast<IXMLDOMNode*>(doc.get()));
    EXPECT_FALSE(doc.As<IXMLDOMElement>(IID_IXMLDOMElement));
    DOMNodeType type = NODE_INVALID;
    EXPECT_EQ(doc->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, NODE_DOCUMENT);
}

// What the custom recordset does with a document: a tree of elements with text, walked by
// children and siblings, with children found by name.
TEST_F(MsxmlTest, TreeOfElementsIsBuiltWalkedAndWritten) {
    ComPtr<IXMLDOMElement> table = Element(u"Table"), fields = Element(u"Fields"),
                           records = Element(u"Records");
    Append(doc.get(), table.get());
    Append(table.get(), fields.get());
    Append(table.get(), records.get());
    for (const char16_t* value : {u"7", u"", u"a<b&c"}) {
        ComPtr<IXMLDOMElement> cell = Element(u"Id");
        // Without put_text the cell gets no text child, which is why the second Id is written as
        // an empty tag.
        if (*value != 0) {
            EXPECT_EQ(cell->put_text(qx::Bstr(value).get()), S_OK);
        }
        Append(records.get(), cell.get());
    }
    // The text of a whole document ends in a line break; that of a single element, as in later
    // tests, does not.
    EXPECT_EQ(Xml(doc.get()),
              u"<Table><Fields/><Records><Id>7</Id><Id/><Id>a&lt;b&amp;c</Id>"
              u"</Records></Table>\r\n");

    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(root.Out()), S_OK);
    EXPECT_EQ(root.get(), table.get());  // the same node is the same object
    std::vector<std::u16string> texts;
    ComPtr<IXMLDOMNode> cell;
    ASSERT_EQ(records->get_firstChild(cell.Out()), S_OK);
    while (cell) {
        texts.push_back(TextOf(cell.get()));
        ComPtr<IXMLDOMNode> next;
        const HRESULT hr = cell->get_nextSibling(next.Out());
        // The last sibling is marked by S_FALSE with an empty pointer, and that pointer is what
        // ends the loop.
        EXPECT_EQ(hr, next ? S_OK : S_FALSE);
        cell = next;
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"7", u"", u"a<b&c"}));

    ComPtr<IXMLDOMNodeList> children;
    ASSERT_EQ(records->get_childNodes(children.Out()), S_OK);
    LONG length = 0;
    EXPECT_EQ(children->get_length(&length), S_OK);
    EXPECT_EQ(length, 3);
    ComPtr<IXMLDOMNode> beyond;
    // Items count from 0, so 3 is one past the last of three. That is answered with S_FALSE, not
    // with an error code.
    EXPECT_EQ(children->get_item(3, beyond.Out()), S_FALSE);
    EXPECT_FALSE(beyond);
    Append(records.get(), Element(u"Id").get());
    EXPECT_EQ(children->get_length(&length), S_OK);
    EXPECT_EQ(length, 4);  // the child list is live

    // The query is relative to the node it starts from and finds the very object that was
    // appended, not a copy.
    ComPtr<IXMLDOMNode> found = Select(table.get(), u"Records");
    EXPECT_EQ(found.get(), static_cast<IXMLDOMNode*>(records.get()));
    EXPECT_FALSE(Select(table.get(), u"Nothing"));
    ComPtr<IXMLDOMNode> parent;
    ASSERT_EQ(found->get_parentNode(parent.Out()), S_OK);
    EXPECT_EQ(parent.get(), static_cast<IXMLDOMNode*>(table.get()));
    ASSERT_EQ(table->get_parentNode(parent.Out()), S_OK);
    EXPECT_EQ(parent.get(), static_cast<IXMLDOMNode*>(doc.get()));
    ComPtr<IXMLDOMNodeList> ids;
    // The path goes two levels down from table, and the 4 matches include the Id appended a moment
    // ago.
    ASSERT_EQ(table->selectNodes(qx::Bstr(u"Records/Id").get(), ids.Out()), S_OK);
    EXPECT_EQ(ids->get_length(&length), S_OK);
    EXPECT_EQ(length, 4);
    // An unclosed bracket is a malformed query and gives an error, whereas a well-formed one
    // without a match just finds nothing.
    EXPECT_EQ(table->selectNodes(qx::Bstr(u"Records[").get(), ids.Out()), E_FAIL);
}

TEST_F(MsxmlTest, NamesThatXmlRefusesMakeNoNode) {
    struct Case {
        const char16_t* name;
        bool valid;
    };
    // A colon needs a name on both sides: a:b passes, a: and :a do not. A digit may stand inside a
    // name, as in x-1.2, but not at its start, as in 1x.
    const Case cases[] = {{u"Id", true},      {u"_x", true},   {u"x-1.2", true}, {u"中文", true},
                          {u"a:b", true},     {u"a b", false}, {u"1x", false},   {u"", false},
                          {u"Note\t", false}, {u"a:", false},  {u":a", false},   {u"a|b", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(qx::WideToUtf8(c.name));
        const qx::Bstr name(c.name);
        ComPtr<IXMLDOMElement> element;
        // Elements, attributes and createNode must all follow the same rule, so each name is tried
        // on the three of them.
        EXPECT_EQ(doc->createElement(name.get(), element.Out()), c.valid ? S_OK : E_FAIL);
        EXPECT_EQ(static_cast<bool>(element), c.valid);
        ComPtr<IXMLDOMAttribute> attribute;
        EXPECT_EQ(doc->createAttribute(name.get(), attribute.Out()), c.valid ? S_OK : E_FAIL);
        ComPtr<IXMLDOMNode> node;
        EXPECT_EQ(doc->createNode(qx::Variant::Int(NODE_ELEMENT).get(), name.get(),
                                  qx::Bstr(u"").get(), node.Out()),
                  c.valid ? S_OK : E_FAIL);
        if (c.valid) {
            EXPECT_EQ(NameOf(node.get()), c.name);
        }
    }
}

// What the settings element does with a host's document: an element made by createNode
// under the host's node, attributes made, given values from VARIANTs and put into its map.
TEST_F(MsxmlTest, AttributesTakeValuesFromVariantsAndKeepTheirOrder) {
    ComPtr<IXMLDOMElement> host = Element(u"Report");
    Append(doc.get(), host.get());
    ComPtr<IXMLDOMNode> element;
    ASSERT_EQ(doc->createNode(qx::Variant::Int(NODE_ELEMENT).get(), qx::Bstr(u"QXDb").get(),
                              qx::Bstr(u"").get(), element.Out()),
              S_OK);
    Append(host.get(), element.get());
    ComPtr<IXMLDOMNamedNodeMap> map;
    ASSERT_EQ(element->get_attributes(map.Out()), S_OK);
    // Makes an attribute, gives it the value and puts it into the map. Returns the attribute that
    // had the name before, or an empty pointer if the name was new. The early return avoids
    // calling through an empty pointer when creation failed.
    auto set = [&](std::u16string_view name, const qx::Variant& value) {
        ComPtr<IXMLDOMAttribute> attribute;
        ComPtr<IXMLDOMNode> replaced;
        EXPECT_EQ(doc->createAttribute(qx::Bstr(name).get(), attribute.Out()), S_OK);
        if (!attribute) return replaced;
        EXPECT_EQ(attribute->put_value(value.get()), S_OK);
        EXPECT_EQ(map->setNamedItem(attribute.get(), replaced.Out()), S_OK);
        return replaced;
    };
    set(u"Type", qx::Variant::Short(1));
    set(u"Sql", qx::Variant::String(u"a\"b&c<d>\r\ne\tf"));
    // In COM a null BSTR stands for the empty string, so this must be accepted and written as
    // Server="" below.
    VARIANT nullText;
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    set(u"Server", qx::Variant(nullText));
    set(u"Big", qx::Variant::Int(-2147483647 - 1));
    EXPECT_FALSE(set(u"Count", qx::Variant::Int(5)));
    ComPtr<IXMLDOMNode> replaced = set(u"Count", qx::Variant::Int(6));  // the same name again
    ASSERT_TRUE(replaced);
    // The replaced attribute is out of the map but still held here, and it keeps its old value.
    EXPECT_EQ(TextOf(replaced.get()), u"5");
    // The line break and the tab are written as character references, because a parser turns raw
    // ones in an attribute value into spaces. The comparison after loading depends on this.
    const std::u16string written =
        u"<QXDb Type=\"1\" Sql=\"a&quot;b&amp;c&lt;d&gt;&#13;&#10;e&#9;f\" Server=\"\" "
        u"Big=\"-2147483648\" Count=\"6\"/>";
    EXPECT_EQ(Xml(element.get()), written);

    LONG length = 0;
    EXPECT_EQ(map->get_length(&length), S_OK);
    // Type, Sql, Server, Big and Count: the second Count took the place of the first and added
    // nothing.
    EXPECT_EQ(length, 5);
    ComPtr<IXMLDOMNode> item;
    ASSERT_EQ(map->getNamedItem(qx::Bstr(u"Sql").get(), item.Out()), S_OK);
    EXPECT_EQ(TextOf(item.get()), u"a\"b&c<d>\r\ne\tf");
    EXPECT_EQ(map->getNamedItem(qx::Bstr(u"Missing").get(), item.Out()), S_FALSE);
    // A miss also clears the pointer, which still held the Sql attribute from the call before.
    EXPECT_FALSE(item);
    ComPtr<IXMLDOMAttribute> attribute;
    ASSERT_EQ(doc->createAttribute(qx::Bstr(u"X").get(), attribute.Out()), S_OK);
    // VT_NULL is no value at all and is refused, unlike the null BSTR above, which counts as empty
    // text.
    EXPECT_EQ(attribute->put_value(qx::Variant::Null().get()), DISP_E_TYPEMISMATCH);

    // Written and read back, the element is the same, characters a parser changes included.
    ASSERT_TRUE(Load(u"<Report>" + written + u"</Report>"));
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(root.Out()), S_OK);
    ComPtr<IXMLDOMNode> loaded;
    ASSERT_EQ(root->get_firstChild(loaded.Out()), S_OK);
    EXPECT_EQ(Xml(loaded.get()), written);
    // get_firstChild returns a plain node, and getAttribute is a member of the element interface,
    // so that has to be asked for first.
    ComPtr<IXMLDOMElement> asElement = loaded.As<IXMLDOMElement>(IID_IXMLDOMElement);
    qx::Variant value;
    ASSERT_EQ(asElement->getAttribute(qx::Bstr(u"Sql").get(), value.Out()), S_OK);
    EXPECT_EQ(qx::Bstr(value.get().bstrVal).view(), u"a\"b&c<d>\r\ne\tf");
    EXPECT_EQ(asElement->getAttribute(qx::Bstr(u"None").get(), value.Out()), S_FALSE);
    // The variant held the Sql string until now; a missing attribute replaces it with VT_NULL.
    EXPECT_EQ(value.vt(), VT_NULL);
}

TEST_F(MsxmlTest, TreeEditsThatXmlForbidsFailAndChangeNothing) {
    ComPtr<IXMLDOMElement> root = Element(u"a"), child = Element(u"b"), second = Element(u"c");
    Append(doc.get(), root.get());
    Append(root.get(), child.get());
    ComPtr<IXMLDOMText> text;
    ASSERT_EQ(doc->createTextNode(qx::Bstr(u"t").get(), text.Out()), S_OK);
    ComPtr<IXMLDOMAttribute> attribute;
    ASSERT_EQ(doc->createAttribute(qx::Bstr(u"n").get(), attribute.Out()), S_OK);
    ComPtr<IXMLDOMDocument> other;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IXMLDOMDocument, reinterpret_cast<void**>(other.Out())),
              S_OK);
    // Made by a second document, so doc must refuse it even though the node itself is in order.
    ComPtr<IXMLDOMElement> foreign;
    ASSERT_EQ(other->createElement(qx::Bstr(u"f").get(), foreign.Out()), S_OK);

    // The pointers are borrowed: the ComPtrs above own the nodes and outlive the table.
    struct Case {
        const char* what;
        IXMLDOMNode* parent;
        IXMLDOMNode* child;
        HRESULT result;
    };
    const Case cases[] = {
        {"a second top-level element", doc.get(), second.get(), E_FAIL},
        {"text at the top level", doc.get(), text.get(), E_FAIL},
        {"a node under itself", child.get(), child.get(), E_FAIL},
        {"a node under its own child", child.get(), root.get(), E_FAIL},
        {"an attribute as a child", root.get(), attribute.get(), E_FAIL},
        {"a node under a text", text.get(), second.get(), E_FAIL},
        {"a node of another document", root.get(), foreign.get(), E_FAIL},
        {"no node", root.get(), nullptr, E_INVALIDARG},
    };
    // Both root and child are in the tree already. An append that detached the node first and
    // refused it afterwards would show as markup missing from this text.
    const std::u16string before = Xml(doc.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IXMLDOMNode> out;
        EXPECT_EQ(c.parent->appendChild(c.child, out.Out()), c.result);
        EXPECT_FALSE(out);
        EXPECT_EQ(Xml(doc.get()), before);
    }
    ComPtr<IXMLDOMNode> out;
    // The element c was never placed under root, so there is nothing to remove.
    EXPECT_EQ(root->removeChild(second.get(), out.Out()), E_INVALIDARG);
    // Appending c failed above because a was already the top-level element; here a is swapped out
    // in the same call.
    EXPECT_EQ(doc->putref_documentElement(second.get()), S_OK);  // replacing the root is allowed
    EXPECT_EQ(Xml(doc.get()), u"<c/>\r\n");
}

// A node object stays valid while it is held, whatever happens to its tree or its document.
TEST_F(MsxmlTest, HeldNodesOutliveTheirTreesAndTheirDocument) {
    ComPtr<IXMLDOMElement> root = Element(u"a"), kept = Element(u"b");
    Append(doc.get(), root.get());
    Append(root.get(), kept.get());
    kept->put_text(qx::Bstr(u"one").get());
    ComPtr<IXMLDOMNode> keptText;
    ASSERT_EQ(kept->get_firstChild(keptText.Out()), S_OK);

    kept->put_text(qx::Bstr(u"two").get());  // the held text node leaves the tree
    // The new text went into another node, so the one held here still has its own content.
    EXPECT_EQ(TextOf(keptText.get()), u"one");
    ComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(root->removeChild(kept.get(), removed.Out()), S_OK);
    ASSERT_TRUE(Load(u"<x><y/></x>"));  // the old tree is replaced
    // Taken out before the load, b kept its text, while a, which went with the old tree, is now
    // written without its former child.
    EXPECT_EQ(TextOf(kept.get()), u"two");
    EXPECT_EQ(Xml(root.get()), u"<a/>");
    ComPtr<IXMLDOMNode> parent;
    EXPECT_EQ(root->get_parentNode(parent.Out()), S_FALSE);  // its document is gone
    ComPtr<IXMLDOMElement> loaded;
    ASSERT_EQ(doc->get_documentElement(loaded.Out()), S_OK);
    ComPtr<IXMLDOMNode> y;
    ASSERT_EQ(loaded->get_firstChild(y.Out()), S_OK);

    // From here on the nodes still held are all that keeps the document alive, and
    // get_ownerDocument must still be able to hand it out.
    doc.Reset();  // the document lives on in its nodes
    ComPtr<IXMLDOMDocument> owner;
    ASSERT_EQ(y->get_ownerDocument(owner.Out()), S_OK);
    // Both nodes were made by the same document object, so this is allowed, whereas a node made by
    // another document is refused.
    Append(y.get(), kept.get());  // a node of the old tree moves into the new one
    EXPECT_EQ(Xml(owner.get()), u"<x><y><b>two</b></y></x>\r\n");
}

TEST_F(MsxmlTest, LoadTakesWellFormedXmlOnlyAndReadsNothingOutsideIt) {
    // By default, white space that merely separates elements is dropped, except where xml:space
    // asks to keep it.
    ASSERT_TRUE(Load(u"<a>\n  <b>x</b>\n  <c xml:space=\"preserve\"> </c>\n</a>"));
    EXPECT_EQ(Xml(doc.get()), u"<a><b>x</b><c xml:space=\"preserve\"> </c></a>\r\n");
    // Set before the next load, since white space is kept or dropped while the text is being
    // parsed.
    EXPECT_EQ(doc->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
    ASSERT_TRUE(Load(u"<a>\n <b/></a>"));
    EXPECT_EQ(Xml(doc.get()), u"<a>\n <b/></a>\r\n");

    // In turn: no text at all, an unclosed element, a mismatched end tag, two top-level elements
    // and text without an element.
    for (const char16_t* bad : {u"", u"<a>", u"<a></b>", u"<a/><b/>", u"text"}) {
        SCOPED_TRACE(qx::WideToUtf8(bad));
        // A failed load does not bring the previous document back: the first pass follows a good
        // load, and its tree must be gone as well.
        EXPECT_FALSE(Load(bad));
        ComPtr<IXMLDOMElement> root;
        EXPECT_EQ(doc->get_documentElement(root.Out()), S_FALSE);  // the document is empty
        EXPECT_EQ(Xml(doc.get()), u"");
    }

    qxtest::TempDir dir;
    qxtest::WriteFile(dir / "secret", "SECRET");
    const std::u16string file = qx::Utf8ToWide(dir / "secret");
    // The entity points to a file that exists, so its text can be absent from the result only
    // because it was not read. The load itself still has to succeed.
    ASSERT_TRUE(Load(u"<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + file + u"\">]><a>&x;</a>"));
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(root.Out()), S_OK);
    EXPECT_EQ(TextOf(root.get()).find(u"SECRET"), std::u16string::npos);
}

TEST_F(MsxmlTest, TextOfElementsAttributesAndCharacterData) {
    ComPtr<IXMLDOMElement> root = Element(u"r");
    Append(doc.get(), root.get());
    BSTR text = nullptr;
    // Even with S_FALSE a string may have been handed out, so it goes through Text, which takes it
    // over.
    EXPECT_EQ(root->get_text(&text), S_FALSE);  // no text
    EXPECT_EQ(Text(text), u"");
    ComPtr<IXMLDOMText> part;
    ASSERT_EQ(doc->createTextNode(qx::Bstr(u"ab").get(), part.Out()), S_OK);
    Append(root.get(), part.get());
    ComPtr<IXMLDOMCDATASection> cdata;
    ASSERT_EQ(doc->createCDATASection(qx::Bstr(u"]]>").get(), cdata.Out()), S_OK);
    Append(root.get(), cdata.get());
    // The append goes through the held object, yet it shows in the tree: ab and c make 3
    // characters, and the root's text below contains them.
    EXPECT_EQ(part->appendData(qx::Bstr(u"c").get()), S_OK);
    LONG length = 0;
    EXPECT_EQ(part->get_length(&length), S_OK);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(TextOf(root.get()), u"abc]]>");
    // The characters ]]> would end a CDATA section early, so they are split over two: the first
    // section holds ]] and the second holds >.
    EXPECT_EQ(Xml(root.get()), u"<r>abc<![CDATA[]]]]><![CDATA[>]]></r>");
    qx::Variant value;
    // An element has no value of its own, so reading gives VT_NULL and writing fails. A text node
    // takes the number and keeps it as the text 42.
    EXPECT_EQ(root->get_nodeValue(value.Out()), S_FALSE);
    EXPECT_EQ(value.vt(), VT_NULL);
    EXPECT_EQ(root->put_nodeValue(qx::Variant::Int(1).get()), E_FAIL);
    EXPECT_EQ(part->put_nodeValue(qx::Variant::Int(42).get()), S_OK);
    EXPECT_EQ(root->put_text(qx::Bstr(u"new").get()), S_OK);  // the children give way
    EXPECT_EQ(Xml(root.get()), u"<r>new</r>");
    // The text node has left the tree, but the object held here keeps its content and merely has
    // no parent any more.
    EXPECT_EQ(TextOf(part.get()), u"42");
    ComPtr<IXMLDOMNode> parent;
    EXPECT_EQ(part->get_parentNode(parent.Out()), S_FALSE);
}

}  // namespace
