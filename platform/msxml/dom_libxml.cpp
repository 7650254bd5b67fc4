/*
 * Runs libxml2's parser and XPath evaluator without letting their errors print. Both entry points
 * ready the library, then redirect this thread's error handler for the length of the call and put
 * the former one back on leaving. A tree from ParseXml belongs to the caller, while the nodes
 * SelectXPath reports still belong to the tree they were found in.
 */
#include "platform/msxml/dom_libxml.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <memory>
#include <mutex>

namespace qx::msxml {
namespace {

// Errors of libxml2 on this thread go to *message for the life of the scope.
class QuietErrors {
  public:
    // The string must outlive the scope. The former handler and context are saved so that the
    // destructor can restore them, which also lets scopes nest.
    explicit QuietErrors(std::string* message)
        : oldHandler_(xmlStructuredError), oldContext_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(message, &Take);
    }
    ~QuietErrors() { xmlSetStructuredErrorFunc(oldContext_, oldHandler_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

    static void Take(void* context, xmlErrorPtr error) {
        auto* message = static_cast<std::string*>(context);
        // Only the first message is kept, since later ones are often consequences of it.
        if (message != nullptr && message->empty() && error != nullptr && error->message != nullptr)
            *message = error->message;
    }

  private:
    xmlStructuredErrorFunc oldHandler_;
    void* oldContext_;
};

bool IsBlank(const xmlChar* text) {
    for (; text != nullptr && *text != 0; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
    return true;
}

void DropBlankText(xmlNodePtr node) {
    for (xmlNodePtr child = node->children; child != nullptr;) {
        // The next sibling is read first because the child may be freed below.
        xmlNodePtr next = child->next;
        // The xml:space lookup walks up the ancestors, so it comes after the cheaper tests. In <a>
        // <b/> </a> both blank texts go and only b stays; a blank CDATA section is another node
        // type and stays.
        if (child->type == XML_TEXT_NODE && IsBlank(child->content) &&
            xmlNodeGetSpacePreserve(node) != 1) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);  // fresh from the parser: no node object stands for it yet
        } else if (child->type == XML_ELEMENT_NODE) {
            DropBlankText(child);
        }
        child = next;
    }
}

struct FreeXPathContext {
    void operator()(xmlXPathContextPtr context) const { xmlXPathFreeContext(context); }
};
struct FreeXPathObject {
    void operator()(xmlXPathObjectPtr object) const { xmlXPathFreeObject(object); }
};

void IgnoreXPathError(void*, xmlErrorPtr) {}

}  // namespace

void InitLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

xmlDocPtr ParseXml(const std::string& utf8, bool keepWhiteSpace, std::string* error) {
    InitLibxml();
    // Take writes only into an empty string, so an old message would hide the new one.
    error->clear();
    QuietErrors quiet(error);
    // No dictionary, so that the tree's names are its own and outlive any other tree.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // The encoding given here overrides the one the text declares: text that says
    // encoding="UTF-16" is still read as the UTF-8 it was converted to.
    xmlDocPtr doc =
        xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options);
    if (doc == nullptr) {
        if (error->empty()) *error = "the text is not well-formed XML";
        return nullptr;
    }
    error->clear();  // what the parser recovered from
    // An xmlDoc begins with the same fields as an xmlNode up to its children, which is what
    // DropBlankText reads here.
    if (!keepWhiteSpace) DropBlankText(reinterpret_cast<xmlNodePtr>(doc));
    return doc;
}

bool SelectXPath(xmlNodePtr context, const std::string& query, std::vector<xmlNodePtr>* found) {
    InitLibxml();
    std::string ignored;
    QuietErrors quiet(&ignored);
    std::unique_ptr<xmlXPathContext, FreeXPathContext> xpath(xmlXPathNewContext(context->doc));
    if (!xpath) return false;
    // Relative queries start at this node; absolute ones start at the root of its document.
    xpath->node = context;
    xpath->error = &IgnoreXPathError;
    std::unique_ptr<xmlXPathObject, FreeXPathObject> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(query.c_str()), xpath.get()));
    // Until this test passes *found is untouched, so a failed query leaves the caller's list as it
    // was.
    if (!result || result->type != XPATH_NODESET) return false;
    found->clear();
    // A query that matches nothing may have a null node set and still succeeds with an empty list.
    // Namespace entries are copies that die with the result, so a pointer to one would dangle.
    if (xmlNodeSetPtr nodes = result->nodesetval; nodes != nullptr)
        for (int i = 0; i < nodes->nodeNr; ++i)
            if (nodes->nodeTab[i]->type != XML_NAMESPACE_DECL) found->push_back(nodes->nodeTab[i]);
    return true;
}

}  // namespace qx::msxml
