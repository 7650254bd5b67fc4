#include "backends/custom/custom_backend.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/module/component_text.h"
#include "core/object/live_objects.h"
#include "core/object/qxdb.h"
#include "core/sql/string_utils_ansi.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com_runtime.h"

namespace {

using Nodes = std::vector<qx::ComPtr<IXMLDOMNode>>;

constexpr char16_t kNoDocument[] =
    u"The custom recordset is empty: InsertField defines its fields and InsertRecord adds its "
    u"rows before Open.";
constexpr char16_t kUnreadable[] = u"The custom recordset could not be read.";

// The child elements of a node, in order; false when the walk fails.
bool ChildElements(IXMLDOMNode* node, Nodes* elements) {
    elements->clear();
    qx::ComPtr<IXMLDOMNode> child;
    if (FAILED(node->get_firstChild(child.Out()))) return false;
    while (child) {
        DOMNodeType type = NODE_INVALID;
        if (FAILED(child->get_nodeType(&type))) return false;
        if (type == NODE_ELEMENT) elements->push_back(child);
        qx::ComPtr<IXMLDOMNode> next;
        if (FAILED(child->get_nextSibling(next.Out()))) return false;
        child = next;
    }
    return true;
}

bool ReadText(IXMLDOMNode* node, std::u16string* text) {
    qx::Bstr read;
    if (FAILED(node->get_text(read.Out()))) return false;
    *text = read.view();
    return true;
}

bool ReadName(IXMLDOMNode* node, std::u16string* name) {
    qx::Bstr read;
    if (FAILED(node->get_nodeName(read.Out()))) return false;
    *name = read.view();
    return true;
}

// The text of a definition's child element (Name, Type): empty when the definition lacks it,
// as when InsertField could not make it.
std::u16string ChildText(IXMLDOMNode* definition, const char16_t* name) {
    qx::ComPtr<IXMLDOMNode> child;
    std::u16string text;
    if (definition->selectSingleNode(qx::Bstr(name).get(), child.Out()) == S_OK && child)
        ReadText(child.get(), &text);
    return text;
}

// A definition's Type text "0" is a string field, any other a numeric one.
int32_t NumericFlag(IXMLDOMNode* definition) {
    return ChildText(definition, u"Type") == u"0" ? 0 : 1;
}

// Whether the last character of an ANSI text is "|" (a trail byte of a double-byte character
// is not).
bool EndsWithBar(const std::string& text) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < text.size(); i += qx::CharBytesAt(text.c_str() + i))
        last = i;
    return last != std::string::npos && last == text.size() - 1 && text[last] == '|';
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> pieces;
    SplitA(&pieces, text.c_str(), CountTokensA(text.c_str(), "|"), nullptr, "|");
    return pieces;
}

// Makes an element named `name` with text `text` (none when empty) in the document and appends
// it to parent; null when the name is not an element name or a step fails.
qx::ComPtr<IXMLDOMNode> AppendElementOf(IXMLDOMDocument* document, IXMLDOMNode* parent,
                                        std::u16string_view name, std::u16string_view text) {
    if (document == nullptr || parent == nullptr) return {};
    qx::ComPtr<IXMLDOMElement> element;
    if (FAILED(document->createElement(qx::Bstr(name).get(), element.Out())) || !element) return {};
    qx::ComPtr<IXMLDOMNode> node(element);
    if (FAILED(parent->appendChild(node.get(), nullptr))) return {};
    if (!text.empty()) node->put_text(qx::Bstr(text).get());
    return node;
}

std::u16string Decimal(int32_t value) {
    return qx::AnsiToWide(std::to_string(value));
}

}  // namespace

// ---- The document

HRESULT CustomBackend::CreateXmlRecordset() {
    if (m_xmlRecordset) return E_FAIL;
    qx::ComPtr<IXMLDOMDocument> document;
    if (FAILED(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IXMLDOMDocument, reinterpret_cast<void**>(document.Out()))) ||
        !document)
        return E_FAIL;
    qx::ComPtr<IXMLDOMNode> table = AppendElementOf(document.get(), document.get(), u"Table", u"");
    if (!table) return E_FAIL;
    qx::ComPtr<IXMLDOMNode> fields = AppendElementOf(document.get(), table.get(), u"Fields", u"");
    qx::ComPtr<IXMLDOMNode> records = AppendElementOf(document.get(), table.get(), u"Records", u"");
    if (!fields || !records) return E_FAIL;
    // The references the object never gives back: the table keeps them for the process.
    const uint64_t group = live_objects::KeyOf(document.get());
    live_objects::KeepForProcess(live_objects::Kind::kCustomDocument, document.get(), 0);
    live_objects::KeepForProcess(live_objects::Kind::kCustomFields, fields.get(), group);
    live_objects::KeepForProcess(live_objects::Kind::kCustomRecords, records.get(), group);
    m_xmlRecordset = document;
    m_fieldsNode = fields;
    m_recordsNode = records;
    return S_OK;
}

qx::ComPtr<IXMLDOMNode> CustomBackend::AppendElement(IXMLDOMNode* parent, std::u16string_view name,
                                                     std::u16string_view text) const {
    return AppendElementOf(m_xmlRecordset.get(), parent, name, text);
}

qx::ComPtr<IXMLDOMNode> CustomBackend::FindDefinition(std::u16string_view name) const {
    Nodes definitions;
    if (!m_fieldsNode || !ChildElements(m_fieldsNode.get(), &definitions)) return {};
    for (const qx::ComPtr<IXMLDOMNode>& definition : definitions)
        if (ChildText(definition.get(), u"Name") == name) return definition;
    return {};
}

void CustomBackend::AddFieldName(const std::string& name) {
    // After the first record the list has lost its last "|": a later field brings its own, so
    // that two names never run together.
    if (!m_fieldNames.empty() && !EndsWithBar(m_fieldNames)) m_fieldNames += '|';
    m_fieldNames += name + '|';
}

HRESULT CustomBackend::InsertField(BSTR name, QXFieldType type, SHORT precision, SHORT numericScale,
                                   SHORT definedSize, SHORT size) {
    CreateXmlRecordset();  // a document the object has already is fine
    if (!m_fieldsNode) return S_OK;
    const std::u16string fieldName(name ? name : u"", SysStringLen(name));
    const std::pair<const char16_t*, std::u16string> parts[] = {
        {u"Type", Decimal(type)},
        {u"Precision", Decimal(precision)},
        {u"NumericScale", Decimal(numericScale)},
        {u"DefinedSize", Decimal(definedSize)},
        {u"Size", Decimal(size)},
    };
    const std::string listName = qx::WideToAnsi(fieldName);

    // A field defined again (after a Close) keeps its one definition, brought up to date.
    if (qx::ComPtr<IXMLDOMNode> known = FindDefinition(fieldName)) {
        for (const auto& [part, text] : parts) {
            qx::ComPtr<IXMLDOMNode> child;
            if (known->selectSingleNode(qx::Bstr(part).get(), child.Out()) == S_OK && child)
                child->put_text(qx::Bstr(text).get());
            else
                AppendElement(known.get(), part, text);
        }
        const std::vector<std::string> listed = Split(m_fieldNames);
        if (std::find(listed.begin(), listed.end(), listName) == listed.end())
            AddFieldName(listName);
        return S_OK;
    }

    qx::ComPtr<IXMLDOMNode> field = AppendElement(m_fieldsNode.get(), u"Field", u"");
    if (!field) return S_OK;
    if (AppendElement(field.get(), u"Name", fieldName)) AddFieldName(listName);
    for (const auto& [part, text] : parts)
        AppendElement(field.get(), part, text);  // one that cannot be made is left out
    ++m_fieldDefinitionCount;
    return S_OK;
}

HRESULT CustomBackend::InsertRecord(BSTR record) {
    // The first record after a run of InsertField calls turns the list into names between "|".
    if (EndsWithBar(m_fieldNames)) m_fieldNames.pop_back();
    const std::vector<std::string> names = Split(m_fieldNames);
    const std::vector<std::string> values =
        Split(qx::WideToAnsi(std::u16string_view(record ? record : u"", SysStringLen(record))));
    if (names.size() != values.size()) {
        db_.SetErrorText(u"InsertRecord: the record has " +
                         Decimal(static_cast<int32_t>(values.size())) + u" values for " +
                         Decimal(static_cast<int32_t>(names.size())) + u" fields.");
        return E_FAIL;
    }
    CreateXmlRecordset();
    if (!m_recordsNode) return E_FAIL;
    qx::ComPtr<IXMLDOMNode> row = AppendElement(m_recordsNode.get(), u"Record", u"");
    if (!row) return E_FAIL;
    // A name that is no element name makes no cell: that value is left out of the row.
    for (size_t i = 0; i < names.size(); ++i)
        AppendElement(row.get(), qx::AnsiToWide(names[i]), qx::AnsiToWide(values[i]));
    ++m_xmlRecordCount;
    return S_OK;
}

CustomRecordsetShare CustomBackend::SharedCustomRecordset() const {
    return {m_xmlRecordset, m_fieldsNode, m_recordsNode, m_xmlRecordCount};
}

void CustomBackend::TakeCustomRecordset(const CustomRecordsetShare& share) {
    m_xmlRecordset = share.document;
    m_fieldsNode = share.fields;
    m_recordsNode = share.records;
    m_xmlRecordCount = share.recordCount;
    // The cursor of the document the object had means nothing in this one.
    m_currentRecord.Reset();
    m_currentRecordNumber = 1;
    m_endFlag = 0;
}

// ---- Open, values, close

int CustomBackend::Open_Inter_Custom(BSTR* errorText) {
    auto fail = [&](const char16_t* text) {
        db_.SetErrorText(text);
        SetOut(errorText, text);
        return 0;
    };
    if (!m_xmlRecordset) return fail(kNoDocument);
    if (!m_fieldsNode || !m_recordsNode) return fail(kUnreadable);
    if (!m_currentRecord && FAILED(m_recordsNode->get_firstChild(m_currentRecord.Out())))
        return fail(kUnreadable);
    Nodes definitions;
    if (!ChildElements(m_fieldsNode.get(), &definitions)) return fail(kUnreadable);
    QXFieldArray& fields = db_.Fields();

    if (!m_currentRecord) {
        // No record: the fields are the definitions.
        if (!fields.Allocate(definitions.size())) return fail(kUnreadable);
        for (size_t i = 0; i < definitions.size(); ++i) {
            SetFieldName(fields[i], ChildText(definitions[i].get(), u"Name"));
            fields[i].numeric = NumericFlag(definitions[i].get());
        }
        return 1;
    }
    Nodes cells;
    if (!ChildElements(m_currentRecord.get(), &cells)) return fail(kUnreadable);
    if (!fields.Allocate(cells.size())) return fail(kUnreadable);
    // Each cell finds its definition from where the one before stopped.
    size_t position = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        std::u16string name;
        if (!ReadName(cells[i].get(), &name)) return fail(kUnreadable);
        SetFieldName(fields[i], name);
        while (position < definitions.size()) {
            IXMLDOMNode* definition = definitions[position++].get();
            if (ChildText(definition, u"Name") == name) {
                fields[i].numeric = NumericFlag(definition);
                break;
            }
        }
    }
    return 1;
}

int CustomBackend::GetValues_Inter_Custom() {
    if (!m_currentRecord && m_recordsNode) m_recordsNode->get_firstChild(m_currentRecord.Out());
    Nodes cells;
    if (!m_currentRecord || !ChildElements(m_currentRecord.get(), &cells)) return 1;
    QXFieldArray& fields = db_.Fields();
    fields.SetCount(std::min(cells.size(), fields.allocated()));
    for (size_t i = 0; i < fields.size(); ++i) {
        std::u16string text;
        ReadText(cells[i].get(), &text);
        VariantClear(&fields[i].value);
        fields[i].value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        fields[i].value.vt = VT_BSTR;
    }
    return 1;
}

int CustomBackend::Close_Inter_Custom() {
    m_fieldNames.clear();
    db_.FreeFields();
    m_currentRecord.Reset();
    m_currentRecordNumber = 1;
    m_endFlag = 0;
    return 1;
}

HRESULT CustomBackend::Open(BSTR* errorText) {
    return Open_Inter_Custom(errorText) ? S_OK : E_FAIL;
}

HRESULT CustomBackend::GetValues() {
    GetValues_Inter_Custom();
    return S_OK;
}

HRESULT CustomBackend::Close() {
    Close_Inter_Custom();
    return S_OK;
}

// ---- Cursor

HRESULT CustomBackend::MoveNext() {
    if (m_currentRecordNumber == m_xmlRecordCount || !m_currentRecord) m_endFlag = 1;
    if (m_endFlag) return S_OK;
    qx::ComPtr<IXMLDOMNode> sibling;
    const HRESULT hr = m_currentRecord->get_nextSibling(sibling.Out());
    if (SUCCEEDED(hr)) {
        ++m_currentRecordNumber;
        m_currentRecord = sibling;  // none when the document holds fewer records than counted
    }
    return hr;
}

HRESULT CustomBackend::IsEOF(VARIANT_BOOL* value) {
    *value = m_endFlag ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CustomBackend::GetCount(LONG* count) {
    *count = m_xmlRecordCount;
    return S_OK;
}
