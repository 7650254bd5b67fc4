// The xml property: a node and its subtree as XML text. Attributes keep their order, and the
// characters a parser would change come back as character references (CR, LF and TAB in
// attribute values, CR in text), so that text written here loads back as the same tree.
#pragma once

#include <libxml/tree.h>

#include <string>

namespace qx::msxml {

// A document gives each of its top-level nodes followed by CR LF.
std::u16string XmlOf(xmlNodePtr node);

}  // namespace qx::msxml
