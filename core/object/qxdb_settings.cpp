// The settings element: SaveToXml writes the object's settings as the attributes of a "QXDb"
// element under a host's node, LoadFromXml sets the object from such an element. Besides the
// connection, SQL, project and BDO settings the element can carry the numbers of the caller's
// recordset and of the custom recordset's document and elements, which another object of the
// same process takes over; the table of live objects decides which numbers name something.
#include <string>

#include "core/object/no_throw.h"
#include "core/object/qxdb.h"
#include "core/object/xml_attributes.h"
#include "platform/codepage/codepage.h"

namespace {

using live_objects::Kind;

qx::Variant TextValue(const qx::Bstr& text) {
    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = text.Copy();  // an absent string stays null, which writes an empty value
    qx::Variant owned;
    owned.Attach(value);
    return owned;
}

qx::Variant NumberText(int64_t number) {
    return qx::Variant::String(qx::AnsiToWide(std::to_string(number)));
}

// Every LF that no CR stands before becomes CR LF; a CR LF stays as it is, so a save and a
// load give back the text they were given.
void BareLfToCrLf(qx::Bstr* text) {
    if (text->is_null()) return;
    std::u16string_view in = text->view();
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'\n' && (i == 0 || in[i - 1] != u'\r')) out += u'\r';
        out += in[i];
    }
    *text = qx::Bstr(out);
}

}  // namespace

HRESULT QXDb::SaveToXml(IXMLDOMDocument* document, IXMLDOMNode* parent) {
    NoThrow([&] {
        if (document == nullptr || parent == nullptr) return S_OK;
        qx::ComPtr<IXMLDOMNode> element;
        if (FAILED(document->createNode(qx::Variant::Int(NODE_ELEMENT).get(),
                                        qx::Bstr(u"QXDb").get(), qx::Bstr(u"").get(),
                                        element.Out())) ||
            !element)
            return S_OK;
        parent->appendChild(element.get(), nullptr);  // its result is not looked at
        qx::ComPtr<IXMLDOMNamedNodeMap> map;
        if (FAILED(element->get_attributes(map.Out())) || !map) return S_OK;

        m_settings->Type = m_Type;
        m_settings->ConnectionString = m_ConnectionString;
        m_settings->Server = m_Server;
        m_settings->Database = m_Database;
        m_settings->User = m_User;
        m_settings->Password = m_Password;  // kept in the host's file, as the host needs it

        auto write = [&](const OLECHAR* name, const qx::Variant& value) {
            XmlSetAttr(document, map.get(), name, value.get());
        };
        write(u"Type", qx::Variant::Short(static_cast<SHORT>(m_settings->Type)));
        write(u"ConnectionString", TextValue(m_settings->ConnectionString));
        write(u"Server", TextValue(m_settings->Server));
        write(u"Database", TextValue(m_settings->Database));
        write(u"User", TextValue(m_settings->User));
        write(u"Password", TextValue(m_settings->Password));
        write(u"Sql", TextValue(m_Sql));
        write(u"ProjectPath", TextValue(m_ProjectPath));
        write(u"ProjectDbList", TextValue(m_ProjectDbList));
        write(u"UseBDO", qx::Variant::Short(m_UseBdo));
        write(u"BDOID", TextValue(m_BdoId));
        write(u"BDOName", TextValue(m_BdoName));
        write(u"BDOAlias", TextValue(m_BdoAlias));

        // The numbers: addresses of 64 bits here, each registered under the number written.
        auto writeNumber = [&](const OLECHAR* name, int64_t number) {
            if (number > 0) write(name, NumberText(number));
        };
        if (const std::unique_ptr<QXDbBackend>& holder =
                m_backends[backend_table::CallerRecordsetSlot()];
            holder && holder->HoldsCallerRecordset()) {
            qx::ComPtr<IDispatch> recordset;
            holder->GetCallerRecordset(recordset.Out());
            m_recordsetHold = live_objects::HoldObject(Kind::kCallerRecordset, recordset.get());
            writeNumber(u"RecordSetAddr", static_cast<int64_t>(m_recordsetHold.key()));
        }
        CustomRecordsetShare custom;
        if (const std::unique_ptr<QXDbBackend>& builder =
                m_backends[backend_table::CustomRecordsetSlot()])
            custom = builder->SharedCustomRecordset();
        // Registered for the process's life when the document was made.
        writeNumber(u"DocCustomAddr",
                    static_cast<int64_t>(live_objects::KeyOf(custom.document.get())));
        writeNumber(u"NodeFieldsCopyAddr",
                    static_cast<int64_t>(live_objects::KeyOf(custom.fields.get())));
        writeNumber(u"NodeRecordsCopyAddr",
                    static_cast<int64_t>(live_objects::KeyOf(custom.records.get())));
        writeNumber(u"XmlRecordCount", custom.recordCount);
        return S_OK;
    });
    return S_OK;
}

HRESULT QXDb::LoadFromXml(IXMLDOMElement* element) {
    NoThrow([&] {
        if (element == nullptr) return S_OK;
        qx::ComPtr<IXMLDOMNamedNodeMap> map;
        if (FAILED(element->get_attributes(map.Out())) || !map) return S_OK;
        auto text = [&](const OLECHAR* name) {
            qx::Bstr value;  // absent unless the attribute is there
            XmlGetAttr(map.get(), name, value.Out());
            return value;
        };

        INT type = m_settings->Type;  // kept when the element has no "Type"
        XmlGetAttrInt(map.get(), u"Type", &type);
        m_settings->Type = type;
        m_settings->ConnectionString = text(u"ConnectionString");
        m_settings->Server = text(u"Server");
        m_settings->Database = text(u"Database");
        m_settings->User = text(u"User");
        m_settings->Password = text(u"Password");
        put_Type(static_cast<QXDBTypeEnum>(m_settings->Type));
        m_ConnectionString = m_settings->ConnectionString;
        m_Server = m_settings->Server;
        m_Database = m_settings->Database;
        m_User = m_settings->User;
        m_Password = m_settings->Password;

        m_ProjectPath = text(u"ProjectPath");
        m_ProjectDbList = text(u"ProjectDbList");
        m_Sql = text(u"Sql");
        BareLfToCrLf(&m_Sql);  // the parser of the host's file made every line end a LF
        SHORT useBdo = 0;
        XmlGetAttrShort(map.get(), u"UseBDO", &useBdo);
        m_UseBdo = useBdo;
        m_BdoId = text(u"BDOID");
        m_BdoName = text(u"BDOName");
        m_BdoAlias = text(u"BDOAlias");

        // A number counts only when it names a live object of the kind expected; any other
        // counts as 0.
        auto number = [&](const OLECHAR* name) {
            int64_t value = 0;
            XmlGetAttrInt64(map.get(), name, &value);
            return value > 0 ? static_cast<uint64_t>(value) : 0;
        };
        const uint64_t recordsetKey = number(u"RecordSetAddr");
        qx::ComPtr<IUnknown> recordset =
            recordsetKey ? live_objects::Find(Kind::kCallerRecordset, recordsetKey) : nullptr;
        if (recordset) {
            if (SUCCEEDED(BackendInSlot(backend_table::CallerRecordsetSlot())
                              .ShareCallerRecordset(recordset.get())))
                m_recordsetHold = live_objects::HoldObject(Kind::kCallerRecordset, recordset.get());
        } else if (m_backends[backend_table::CallerRecordsetSlot()]) {
            m_backends[backend_table::CallerRecordsetSlot()]->ShareCallerRecordset(nullptr);
            m_recordsetHold = live_objects::Hold();
        }

        // The document and its two elements count only together, as the object that saved
        // them made them; the record count only with them.
        const uint64_t documentKey = number(u"DocCustomAddr");
        const uint64_t fieldsKey = number(u"NodeFieldsCopyAddr");
        const uint64_t recordsKey = number(u"NodeRecordsCopyAddr");
        INT recordCount = 0;
        XmlGetAttrInt(map.get(), u"XmlRecordCount", &recordCount);
        CustomRecordsetShare custom;
        if (documentKey && fieldsKey && recordsKey) {
            custom.document =
                live_objects::FindAs<IXMLDOMDocument>(Kind::kCustomDocument, documentKey);
            custom.fields =
                live_objects::FindAs<IXMLDOMNode>(Kind::kCustomFields, fieldsKey, documentKey);
            custom.records =
                live_objects::FindAs<IXMLDOMNode>(Kind::kCustomRecords, recordsKey, documentKey);
        }
        if (custom.document && custom.fields && custom.records)
            custom.recordCount = recordCount;
        else
            custom = CustomRecordsetShare{};
        if (custom.document || m_backends[backend_table::CustomRecordsetSlot()])
            BackendInSlot(backend_table::CustomRecordsetSlot()).TakeCustomRecordset(custom);
        return S_OK;
    });
    return S_OK;
}
