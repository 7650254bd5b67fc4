// The back-end of Type 99: a recordset that the caller builds itself, with no database. Fields
// are defined with InsertField and rows added with InsertRecord (the values of a row in one
// text, split at "|"), into an MSXML document, XmlRecordset:
//   <Table><Fields><Field><Name/><Type/><Precision/><NumericScale/><DefinedSize/><Size/></Field>...
//   </Fields><Records><Record><name of field 1>value</...>...</Record>...</Records></Table>
// then opened and walked like a query. The document, once made, lives as long as the process
// (the process-wide table of live objects keeps it), so that the settings element can hand it
// to another object.
#pragma once

#include <string>

#include "core/object/backend.h"

class CustomBackend final : public QXDbBackend {
  public:
    using QXDbBackend::QXDbBackend;

    bool AllowsEmptySql() const override { return true; }
    HRESULT Connect() override { return S_OK; }
    HRESULT Open(BSTR* errorText) override;
    HRESULT Close() override;
    HRESULT MoveNext() override;
    HRESULT IsEOF(VARIANT_BOOL* value) override;
    HRESULT GetCount(LONG* count) override;
    HRESULT GetValues() override;

    HRESULT InsertField(BSTR name, QXFieldType type, SHORT precision, SHORT numericScale,
                        SHORT definedSize, SHORT size) override;
    HRESULT InsertRecord(BSTR record) override;
    // The column list from the field definitions (custom_schema.cpp); it lists no tables.
    HRESULT GetColumns(BSTR table, ColumnList& columns) override;
    CustomRecordsetShare SharedCustomRecordset() const override;
    void TakeCustomRecordset(const CustomRecordsetShare& share) override;

    // The operations themselves; the _Inter_ ones return 1 for success and 0 for failure.
    // Makes the document with its Table, Fields and Records elements; E_FAIL when the object
    // has one already or a step fails (and then it has none).
    HRESULT CreateXmlRecordset();
    // Builds the field records from the current record's cells (or, with no record, from the
    // definitions); the values come with GetValues.
    int Open_Inter_Custom(BSTR* errorText);
    // Loads the current record's cells, as text, into the field records.
    int GetValues_Inter_Custom();
    // Frees the field records, forgets the field names and puts the cursor back before the
    // first record; the document and its records stay.
    int Close_Inter_Custom();

    // Field elements that InsertField added (the column list reads it).
    int16_t FieldDefinitionCount() const { return m_fieldDefinitionCount; }

  private:
    // An element of the object's document, named `name` with text `text`, appended to parent;
    // null when the name is not an element name or a step fails.
    qx::ComPtr<IXMLDOMNode> AppendElement(IXMLDOMNode* parent, std::u16string_view name,
                                          std::u16string_view text) const;
    // The Field element whose Name is `name`; null when there is none.
    qx::ComPtr<IXMLDOMNode> FindDefinition(std::u16string_view name) const;
    // Adds a name to the field-name list, as its last piece.
    void AddFieldName(const std::string& name);

    qx::ComPtr<IXMLDOMDocument> m_xmlRecordset;
    qx::ComPtr<IXMLDOMNode> m_fieldsNode;
    qx::ComPtr<IXMLDOMNode> m_recordsNode;
    qx::ComPtr<IXMLDOMNode> m_currentRecord;
    int32_t m_currentRecordNumber = 1;
    int32_t m_endFlag = 0;
    int32_t m_xmlRecordCount = 0;
    int16_t m_fieldDefinitionCount = 0;
    // The field names in the ANSI code page, each followed by "|" until the first record
    // drops the last one.
    std::string m_fieldNames;
};
