// Text between the interfaces and libxml2: the interfaces speak UTF-16, libxml2 keeps UTF-8.
// Also the name rule of element and attribute names, the text a VARIANT value sets, and the
// [out] strings the members hand back.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

#include "platform/variant/variant.h"

namespace qx::msxml {

std::string Utf8Of(std::u16string_view text);
// A BSTR's text (null reads as empty).
std::string Utf8Of(const OLECHAR* text);
std::u16string WideOf(const xmlChar* text);

inline const xmlChar* XmlChars(const std::string& utf8) {
    return reinterpret_cast<const xmlChar*>(utf8.c_str());
}

// A string that libxml2 allocated for us, freed with xmlFree.
class XmlString {
  public:
    explicit XmlString(xmlChar* owned) : text_(owned) {}
    ~XmlString() { xmlFree(text_); }
    XmlString(const XmlString&) = delete;
    XmlString& operator=(const XmlString&) = delete;
    std::u16string Wide() const { return WideOf(text_); }
    const xmlChar* get() const { return text_; }

  private:
    xmlChar* text_;
};

// The name an element or attribute node shows: "prefix:name" when it has a namespace prefix.
std::u16string QualifiedName(xmlNodePtr node);
// An element or attribute name that XML allows: a name of the XML 1.0 rules with at most one
// colon, which neither starts nor ends it.
bool IsValidName(const std::string& utf8);
// The text a value sets (numbers in decimal, as the automation conversion writes them; an
// empty or null string as empty text); DISP_E_TYPEMISMATCH for a value that has none.
HRESULT TextOfValue(const VARIANT& value, std::u16string* text);

// A new string for an [out] argument; E_INVALIDARG without one, E_OUTOFMEMORY when it cannot
// be made, else `result`.
HRESULT GiveText(BSTR* out, std::u16string_view text, HRESULT result = S_OK);

}  // namespace qx::msxml
