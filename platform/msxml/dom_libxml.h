// The two jobs the layer hands whole to libxml2: parsing a text into a new tree (loadXML)
// and evaluating an XPath query (selectNodes, selectSingleNode). libxml2 reports its errors
// through a per-thread handler that prints by default; here they are taken quietly.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace qx::msxml {

// Readies libxml2 once per process.
void InitLibxml();

// A new tree of the text, or null when it is not well-formed XML (the reason in *error).
// Nothing outside the text is read: no DTD, no external entity, no network. Without
// keepWhiteSpace, text nodes of white space only are dropped, except under xml:space="preserve".
xmlDocPtr ParseXml(const std::string& utf8, bool keepWhiteSpace, std::string* error);

// The nodes an XPath query finds from `context`, in document order; false for a query that
// is not XPath or whose result is no node set (a number, a string).
bool SelectXPath(xmlNodePtr context, const std::string& query, std::vector<xmlNodePtr>* found);

}  // namespace qx::msxml
