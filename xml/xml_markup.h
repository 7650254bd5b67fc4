// Checks of the markup that edits write: names that the scanner reads back whole, and markup
// that scans back as the nodes it was written as, so that an edit never leaves a record whose
// lengths disagree with its text.
#pragma once

#include <cstdint>
#include <string>

namespace xmlmarkup {

// A tag name that the scanner reads back whole as the element's name: a name-start byte
// first, then no whitespace and none of "<>=\/?!"';" (double-byte characters stay whole).
bool IsElementName(const char* name);
// An attribute name that the attribute search finds again: no whitespace and none of
// "<>=/?"'[]".
bool IsAttributeName(const char* name);
// The markup is one node of the given XmlNodeType from its first byte to its last (for
// Element: one empty-element tag; Text and Whitespace take either kind of text).
bool ScansAsOneNode(const std::string& markup, int32_t nodeType);
// The markup is text and CDATA sections only, each node whole.
bool ScansAsText(const std::string& markup);
// Where a run of whitespace from offset ends when it leads to a '<' or to the end of the
// text; offset itself when no such run stands there.
int32_t PastWhitespaceToTag(const std::string& text, int32_t offset);

}  // namespace xmlmarkup
