// The attribute functions of the settings element: one attribute of an element read or
// written through MSXML's interfaces, with the decimal reading of numbers that the settings
// use.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/msxml/msxml.h"

// The decimal value of a text: leading white space and a sign allowed, digits up to the first
// other character, no digits giving 0; beyond the 64-bit range it stays at the bound.
int64_t DecimalValue(std::u16string_view text);

// The text of the attribute `name`; a missing attribute leaves *value untouched. The status
// of the look-up or of reading the text.
HRESULT XmlGetAttr(IXMLDOMNamedNodeMap* map, const OLECHAR* name, BSTR* value);
// XmlGetAttr, then, when a text came back, its decimal value: at 32 bits beyond their range
// as the C library's conversions stop there, and for 16 bits the 32-bit value cut to 16 bits.
HRESULT XmlGetAttrShort(IXMLDOMNamedNodeMap* map, const OLECHAR* name, SHORT* value);
HRESULT XmlGetAttrInt(IXMLDOMNamedNodeMap* map, const OLECHAR* name, INT* value);
HRESULT XmlGetAttrLong(IXMLDOMNamedNodeMap* map, const OLECHAR* name, LONG* value);
// The same at 64 bits, for the address attributes, which hold 64-bit addresses here.
HRESULT XmlGetAttrInt64(IXMLDOMNamedNodeMap* map, const OLECHAR* name, int64_t* value);
// Creates the attribute in the document, sets its value from the VARIANT (numbers become
// decimal text) and puts it into the map, replacing one of the same name; the last status.
HRESULT XmlSetAttr(IXMLDOMDocument* document, IXMLDOMNamedNodeMap* map, const OLECHAR* name,
                   const VARIANT& value);
