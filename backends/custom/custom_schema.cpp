// The column list of Type 99: one column per field definition of the custom recordset, named
// and typed (its QXFieldType number) as InsertField wrote it; whatever table is asked for.
#include <cstdlib>
#include <string>

#include "backends/custom/custom_backend.h"
#include "core/object/qxdb.h"

namespace {

// The decimal number at the start of a text (after blanks, with a sign), as strtol reads it;
// 0 when there is none.
int32_t LeadingNumber(std::u16string_view text) {
    std::string digits;
    for (char16_t c : text) {
        if (c > 0x7F) break;
        digits += static_cast<char>(c);
    }
    return static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

// The text of an element's child element named `name`; false when there is none.
bool ChildText(IXMLDOMNode* definition, const char16_t* name, qx::Bstr* text) {
    qx::ComPtr<IXMLDOMNode> child;
    if (definition->selectSingleNode(qx::Bstr(name).get(), child.Out()) != S_OK || !child)
        return false;
    return SUCCEEDED(child->get_text(text->Out()));
}

}  // namespace

HRESULT CustomBackend::GetColumns(BSTR /*table*/, ColumnList& columns) {
    if (m_fieldDefinitionCount <= 0) return S_OK;
    columns.Allocate(static_cast<size_t>(m_fieldDefinitionCount));
    qx::ComPtr<IXMLDOMNodeList> children;
    if (!m_fieldsNode || FAILED(m_fieldsNode->get_childNodes(children.Out())) || !children)
        return S_OK;
    LONG length = 0;
    if (FAILED(children->get_length(&length))) return S_OK;
    for (LONG i = 0; i < length && static_cast<size_t>(i) < columns.size(); ++i) {
        qx::ComPtr<IXMLDOMNode> definition;
        if (FAILED(children->get_item(i, definition.Out())) || !definition) continue;
        qx::Bstr name, type;
        if (!ChildText(definition.get(), u"Name", &name) ||
            !ChildText(definition.get(), u"Type", &type))
            continue;
        columns[static_cast<size_t>(i)].name = name.Detach();
        columns[static_cast<size_t>(i)].type = LeadingNumber(type.view());
    }
    return S_OK;
}
