// The settings element: the exact attributes a save writes into a host's document, the rules
// of a load for missing and malformed values, and the numbers that hand the caller's
// recordset and the custom recordset to another object of the process, which a load takes
// only when they name live objects of the kind expected.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/object/xml_attributes.h"
#include "platform/com/com_runtime.h"
#include "tests/ado/ado_test_database.h"
#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::Put;

// As queries the object for its second interface. The returned pointer is a temporary that holds a
// reference to the end of the full expression, so a chained call such as
// Internal(db)->LoadFromXml(...) runs on a live object.
qx::ComPtr<IQXDbInternal> Internal(const qx::ComPtr<IQXDb>& db) {
    return db.As<IQXDbInternal>(IID_IQXDbInternal);
}

// The getter comes in as a member pointer, so one helper reads every string property. A null BSTR
// becomes "<null>", which keeps a string that was never set apart from one set to empty text.
std::u16string Get(IQXDb* db, HRESULT (IQXDb::*get)(BSTR*)) {
    qx::Bstr value;
    EXPECT_EQ((db->*get)(value.Out()), S_OK);
    return value.is_null() ? u"<null>" : std::u16string(value.view());
}

// Save and Load share the one host document. Each replaces its content, so a test keeps what it
// saved as text and not as nodes.
class SettingsElementTest : public ::testing::Test {
  protected:
    // A fatal ASSERT returns from its function, which a constructor does not allow, so the
    // creation is checked with EXPECT. Reset is an ordinary void function and can use ASSERT.
    SettingsElementTest() {
        EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IXMLDOMDocument, reinterpret_cast<void**>(host.Out())),
                  S_OK);
        Reset();
    }
    // The host's document anew: one "Report" element to save under.
    void Reset() {
        // loadXML replaces the whole tree, so the root has to be fetched again: the node in report
        // would otherwise still belong to the previous content.
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(host->loadXML(qx::Bstr(u"<Report/>").get(), &ok), S_OK);
        qx::ComPtr<IXMLDOMElement> root;
        ASSERT_EQ(host->get_documentElement(root.Out()), S_OK);
        report = root;
    }
    // Saves the object's settings under the report and gives back the element written.
    std::u16string Save(const qx::ComPtr<IQXDb>& db) {
        // Starting from an empty report means the text returned holds this save alone, however
        // many saves or loads the test made before. It also replaces the report node that a Load
        // has left behind.
        Reset();
        EXPECT_EQ(Internal(db)->SaveToXml(host.get(), report.get()), S_OK);
        qx::Bstr xml;
        EXPECT_EQ(report->get_xml(xml.Out()), S_OK);
        std::u16string text(xml.view());
        const std::u16string open = u"<Report>", close = u"</Report>";
        // The two tags take 8 + 9 = 17 characters. A report with nothing saved under it can be
        // written as <Report/>, 9 characters, and is returned whole, so the substr length below
        // cannot wrap round.
        if (text.size() < open.size() + close.size()) return text;
        return text.substr(open.size(), text.size() - open.size() - close.size());
    }
    // Loads an element given as text (as a host's file would hold it) into the object.
    void Load(const qx::ComPtr<IQXDb>& db, std::u16string_view element) {
        // The element becomes the root of the host's document, displacing the report. A later Save
        // copes because it calls Reset first.
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(host->loadXML(qx::Bstr(element).get(), &ok), S_OK) << qx::WideToUtf8(element);
        qx::ComPtr<IXMLDOMElement> root;
        ASSERT_EQ(host->get_documentElement(root.Out()), S_OK);
        EXPECT_EQ(Internal(db)->LoadFromXml(root.get()), S_OK);
    }
    // The value of an attribute in a saved element; null when it has none.
    static std::optional<std::u16string> Attribute(std::u16string_view element,
                                                   std::u16string_view name) {
        // The blank in front keeps a name from matching the end of a longer one. The value comes
        // back as written, still escaped: a quote inside it reads &quot;, so the next plain quote
        // is the closing one.
        const std::u16string key = u" " + std::u16string(name) + u"=\"";
        const size_t at = element.find(key);
        if (at == std::u16string_view::npos) return std::nullopt;
        // For XmlRecordCount="2" the key is 17 characters long with its blank. The value starts
        // right after it and the closing quote is one further on, giving "2".
        const size_t from = at + key.size();
        return std::u16string(element.substr(from, element.find(u'"', from) - from));
    }
    // Works on its own copy of the element, so the saved text passed in stays usable for the next
    // case. The old value is part of the search text; if nothing matches, the element comes back
    // unchanged.
    std::u16string Replaced(std::u16string element, std::u16string_view name,
                            std::u16string_view value) {
        const std::optional<std::u16string> old = Attribute(element, name);
        const std::u16string from = std::u16string(name) + u"=\"" + old.value_or(u"") + u"\"";
        const size_t at = element.find(from);
        if (at != std::u16string::npos)
            element.replace(at, from.size(),
                            std::u16string(name) + u"=\"" + std::u16string(value) + u"\"");
        return element;
    }
    static LONG Count(IQXDb* db) {
        // GetCount can succeed without writing its argument, so the start value is one that no
        // real count has.
        LONG n = -1;
        EXPECT_EQ(db->GetCount(&n), S_OK);
        return n;
    }
    // The first column of every row the object's open gives.
    static std::vector<std::u16string> Column(IQXDb* db) {
        // A failed open gives a single marker row, so it cannot pass for a query without rows.
        std::vector<std::u16string> values;
        if (db->Open() != S_OK) return {u"<open failed>"};
        VARIANT_BOOL eof = VARIANT_FALSE;
        // The guard ends the loop after 10 rows should the cursor never report its end. Test data
        // therefore has to stay at 10 rows or fewer to be compared in full.
        for (int guard = 0; db->IsEOF(&eof) == S_OK && !eof && guard < 10; ++guard) {
            EXPECT_EQ(db->GetValues(), S_OK);
            qx::Variant value;
            EXPECT_EQ(db->get_FieldValue(qx::Variant::Int(0).get(), value.Out()), S_OK);
            qx::Variant text;
            // The column may hold a number or a text depending on the source, so the value is
            // converted to a string. If the conversion fails, the type is not VT_BSTR and the row
            // shows as "<no text>".
            VariantChangeType(text.ptr(), &value.get(), 0, VT_BSTR);
            // The temporary Bstr lives to the end of the statement, long enough for emplace_back
            // to copy its characters into the vector.
            values.emplace_back(text.vt() == VT_BSTR ? qx::Bstr(text.get().bstrVal).view()
                                                     : u"<no text>");
            db->MoveNext();
        }
        // Closing lets the same object be opened again, as the sharing test does after adding a
        // row.
        db->Close();
        return values;
    }
    // get_Recordset returns S_OK and leaves its argument alone when no recordset is held, so a
    // null pointer here means none. The caller receives a reference of its own, which counts as a
    // holder while it lasts.
    static qx::ComPtr<IDispatch> RecordsetOf(IQXDb* db) {
        qx::ComPtr<IDispatch> recordset;
        EXPECT_EQ(db->get_Recordset(recordset.Out()), S_OK);
        return recordset;
    }

    // Members are built in the order declared and destroyed in reverse. COM is therefore
    // initialised before the fixture's constructor creates the document, and uninitialised only
    // after report, host and component are gone. Moving com below them would break both ends.
    struct ComScope {
        ComScope() { CoInitialize(nullptr); }
        ~ComScope() { CoUninitialize(); }
    } com;
    qxtest::AttachedComponent component;
    qx::ComPtr<IXMLDOMDocument> host;
    qx::ComPtr<IXMLDOMNode> report;
};

// The first save shows that unset strings are written as empty attributes and not left out. The
// second fills every string and shows the escaping.
TEST_F(SettingsElementTest, SaveWritesTheThirteenAttributesInOrder) {
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
    ASSERT_EQ(db->put_Type(qxDBOracle), S_OK);
    EXPECT_EQ(Save(db),
              u"<QXDb Type=\"1\" ConnectionString=\"\" Server=\"\" Database=\"\" "
              u"User=\"\" Password=\"\" Sql=\"\" ProjectPath=\"\" ProjectDbList=\"\" "
              u"UseBDO=\"0\" BDOID=\"\" BDOName=\"\" BDOAlias=\"\"/>");

    // These values need care in XML: the ampersand, the quotes and the line break. The CR LF must
    // be saved as &#13;&#10;, because a parser turns plain line breaks inside an attribute into
    // blanks.
    Put(db.get(), &IQXDb::put_ConnectionString, u"Data Source=a&b");
    Put(db.get(), &IQXDb::put_Server, u"srv");
    Put(db.get(), &IQXDb::put_Database, u"orders");
    Put(db.get(), &IQXDb::put_User, u"rep");
    Put(db.get(), &IQXDb::put_Password, u"s3cret");  // the host's files need it
    Put(db.get(), &IQXDb::put_Sql, u"select \"a\"\r\nfrom t");
    Put(db.get(), &IQXDb::put_Filter, u"not saved");
    Put(db.get(), &IQXDb::put_Charset, u"not saved");
    Put(db.get(), &IQXDb::put_BdoId, u"b1");
    Put(db.get(), &IQXDb::put_BdoName, u"中文");
    Put(db.get(), &IQXDb::put_BdoAlias, u"al");
    ASSERT_EQ(db->put_UseBdo(-2), S_OK);
    // 70000 - 65536 = 4464, the Type in the element expected below. UseBDO keeps its sign: -2 is
    // saved as -2.
    ASSERT_EQ(db->put_Type(static_cast<QXDBTypeEnum>(70000)), S_OK);  // 16 bits of it
    Internal(db)->PutProjectPath(qx::Bstr(u"C:\\p").get());
    Internal(db)->PutProjectDbList(qx::Bstr(u"n|d|0|cs|s|db|u|pw}").get());
    EXPECT_EQ(Save(db),
              u"<QXDb Type=\"4464\" ConnectionString=\"Data Source=a&amp;b\" "
              u"Server=\"srv\" Database=\"orders\" User=\"rep\" Password=\"s3cret\" "
              u"Sql=\"select &quot;a&quot;&#13;&#10;from t\" ProjectPath=\"C:\\p\" "
              u"ProjectDbList=\"n|d|0|cs|s|db|u|pw}\" UseBDO=\"-2\" BDOID=\"b1\" "
              u"BDOName=\"中文\" BDOAlias=\"al\"/>");

    qx::ComPtr<IXMLDOMNode> nothing;
    // A missing document, parent or element counts as success, so a host with nothing to save or
    // load gets no error.
    EXPECT_EQ(Internal(db)->SaveToXml(nullptr, report.get()), S_OK);
    EXPECT_EQ(Internal(db)->SaveToXml(host.get(), nullptr), S_OK);
    EXPECT_EQ(Internal(db)->LoadFromXml(nullptr), S_OK);
}

// Each case first loads an element full of values, then a sparse one. What is left shows the rule
// for an absent attribute: strings become null, UseBDO falls from 9 to 0, and the type stays 2.
// Filter is not part of the element, so a load leaves it as it was.
TEST_F(SettingsElementTest, LoadSetsWhatTheElementCarriesAndEmptiesTheStringsItLacks) {
    struct Case {
        const char* what;
        const char16_t* element;
        QXDBTypeEnum type;
        const char16_t* server;
        const char16_t* sql;
        SHORT useBdo;
    };
    // A lone line feed in Sql becomes CR LF, while an existing CR LF is not doubled: a CR LF b LF
    // LF c loads with three CR LF pairs. UseBDO keeps the low 16 bits, 65537 - 65536 = 1. The
    // element's own name is not checked.
    const Case cases[] = {
        {"no Type keeps the type", u"<QXDb Server=\"s\"/>", qxDBSybase, u"s", u"<null>", 0},
        {"Type 3x", u"<QXDb Type=\"3x\"/>", qxDBSQLServer, u"<null>", u"<null>", 0},
        {"Type of letters", u"<QXDb Type=\"abc\"/>", qxDBOledb, u"<null>", u"<null>", 0},
        {"Type with blanks and a sign", u"<QXDb Type=\" +99\"/>", qxDBCustom, u"<null>", u"<null>",
         0},
        {"two lines of Sql", u"<QXDb Sql=\"select 1&#10;from t\"/>", qxDBSybase, u"<null>",
         u"select 1\r\nfrom t", 0},
        {"a CR LF stays one", u"<QXDb Sql=\"a&#13;&#10;b&#10;&#10;c\"/>", qxDBSybase, u"<null>",
         u"a\r\nb\r\n\r\nc", 0},
        {"UseBDO cut to 16 bits", u"<QXDb UseBDO=\"65537\"/>", qxDBSybase, u"<null>", u"<null>", 1},
        {"another element's name", u"<Other Type=\"5\" Server=\"x\" UseBDO=\"7\"/>", qxDBMySQL,
         u"x", u"<null>", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
        // The type a load keeps is the one of the settings last saved or loaded.
        Load(db, u"<QXDb Type=\"2\" Server=\"before\" Sql=\"before\" UseBDO=\"9\"/>");
        Put(db.get(), &IQXDb::put_Filter, u"kept");
        Load(db, c.element);
        QXDBTypeEnum type = qxDBOledb;
        EXPECT_EQ(db->get_Type(&type), S_OK);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(Get(db.get(), &IQXDb::get_Server), c.server);
        EXPECT_EQ(Get(db.get(), &IQXDb::get_Sql), c.sql);
        EXPECT_EQ(Get(db.get(), &IQXDb::get_Filter), u"kept");
        // No case expects -1, so a getter that wrote nothing would be noticed.
        SHORT useBdo = -1;
        EXPECT_EQ(db->get_UseBdo(&useBdo), S_OK);
        EXPECT_EQ(useBdo, c.useBdo);
    }
    // A new object loading an element without "Type" stays Type 0.
    qx::ComPtr<IQXDb> fresh = qxtest::CreateQXDb();
    Load(fresh, u"<QXDb/>");
    // Starts at a type other than the one expected, so the check passes only if get_Type really
    // writes 0.
    QXDBTypeEnum type = qxDBCustom;
    EXPECT_EQ(fresh->get_Type(&type), S_OK);
    EXPECT_EQ(type, qxDBOledb);
}

// DecimalValue skips leading blanks, takes one sign and reads digits up to the first other
// character. "0x10" stops at the x and gives 0, and "- 1" gives 0 because a blank follows the
// sign. Values beyond 64 bits stop at the nearest limit instead of wrapping.
TEST_F(SettingsElementTest, NumbersReadAsTheirLeadingDecimalValue) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        const char16_t* text;
        int64_t value;
    };
    for (const Case& c :
         {Case{u"3x", 3}, Case{u"abc", 0}, Case{u"", 0}, Case{u"  -12 ", -12}, Case{u"\t+7", 7},
          Case{u"- 1", 0}, Case{u"0x10", 0}, Case{u"9223372036854775807", kMax},
          Case{u"99999999999999999999", kMax}, Case{u"-9223372036854775808", kMin},
          Case{u"-99999999999999999999", kMin}}) {
        SCOPED_TRACE(qx::WideToUtf8(c.text));
        EXPECT_EQ(DecimalValue(c.text), c.value);
    }
    // At 32 and 16 bits, through an element's attributes.
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The two widths treat overflow differently. At 32 bits 3000000000 is held at 2147483647, but
    // at 16 bits 70000 is cut to 70000 - 65536 = 4464 and not held at 32767.
    ASSERT_EQ(
        host->loadXML(
            qx::Bstr(u"<e big=\"3000000000\" small=\"-3000000000\" short=\"70000\"/>").get(), &ok),
        S_OK);
    qx::ComPtr<IXMLDOMElement> element;
    ASSERT_EQ(host->get_documentElement(element.Out()), S_OK);
    qx::ComPtr<IXMLDOMNamedNodeMap> map;
    ASSERT_EQ(element->get_attributes(map.Out()), S_OK);
    // An absent attribute leaves the output as it was, so callers must set a default first;
    // missing keeps its 42.
    INT big = 0, small = 0, missing = 42;
    SHORT cut = 0;
    XmlGetAttrInt(map.get(), u"big", &big);
    XmlGetAttrInt(map.get(), u"small", &small);
    XmlGetAttrInt(map.get(), u"none", &missing);
    XmlGetAttrShort(map.get(), u"short", &cut);
    EXPECT_EQ(big, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(small, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(missing, 42);  // untouched
    EXPECT_EQ(cut, 4464);
}

// Comparing the second save with the first covers every attribute at once. The line break and the
// "<" show that escaping is undone exactly once on the way in and applied again on the way out.
TEST_F(SettingsElementTest, AnotherObjectLoadsTheSameSettings) {
    qx::ComPtr<IQXDb> first = qxtest::CreateQXDb();
    ASSERT_EQ(first->put_Type(qxDBMySQL), S_OK);
    Put(first.get(), &IQXDb::put_Server, u"db1:3307");
    Put(first.get(), &IQXDb::put_Password, u"pw");
    Put(first.get(), &IQXDb::put_Sql, u"select 1\r\nfrom t");
    Put(first.get(), &IQXDb::put_BdoAlias, u"x<y");
    const std::u16string saved = Save(first);
    qx::ComPtr<IQXDb> second = qxtest::CreateQXDb();
    Load(second, saved);
    EXPECT_EQ(Save(second), saved);
    EXPECT_EQ(Get(second.get(), &IQXDb::get_Sql), u"select 1\r\nfrom t");
    EXPECT_EQ(Get(second.get(), &IQXDb::get_Password), u"pw");
}

// The custom recordset goes with the settings to an object of the same process, and stays
// there after the object that built it has ended.
TEST_F(SettingsElementTest, CustomRecordsetIsSharedWithTheLoadingObject) {
    // The fields come before the rows: InsertRecord fails on an object that has defined none
    // itself, as the loader shows further down.
    qx::ComPtr<IQXDb> builder = qxtest::CreateQXDb();
    ASSERT_EQ(builder->put_Type(qxDBCustom), S_OK);
    ASSERT_EQ(builder->InsertField(qx::Bstr(u"Id").get(), qxDBTypeNumber, 0, 0, 0, 0), S_OK);
    ASSERT_EQ(builder->InsertRecord(qx::Bstr(u"1").get()), S_OK);
    ASSERT_EQ(builder->InsertRecord(qx::Bstr(u"2").get()), S_OK);
    const std::u16string saved = Save(builder);
    for (const char16_t* name : {u"DocCustomAddr", u"NodeFieldsCopyAddr", u"NodeRecordsCopyAddr"}) {
        // Stops the test before the next line dereferences an absent attribute.
        ASSERT_TRUE(Attribute(saved, name)) << qx::WideToUtf8(name);
        EXPECT_GT(DecimalValue(*Attribute(saved, name)), 0);
    }
    EXPECT_EQ(Attribute(saved, u"XmlRecordCount"), u"2");
    // No caller's recordset was put into the builder, so no number for one is written.
    EXPECT_FALSE(Attribute(saved, u"RecordSetAddr"));

    qx::ComPtr<IQXDb> loader = qxtest::CreateQXDb();
    // The Type travels in the element too, so the loader opens as a custom recordset without a
    // put_Type.
    Load(loader, saved);
    EXPECT_EQ(Count(loader.get()), 2);
    EXPECT_EQ(Column(loader.get()), (std::vector<std::u16string>{u"1", u"2"}));
    EXPECT_EQ(Save(loader), saved);  // the same document, elements and count

    // Rows need fields of the loading object's own; they go into the one document.
    EXPECT_EQ(loader->InsertRecord(qx::Bstr(u"3").get()), E_FAIL);
    // Defining the field again on the loader makes its insert possible and does not disturb the
    // two rows already there: the column below reads 1, 2, 3.
    ASSERT_EQ(loader->InsertField(qx::Bstr(u"Id").get(), qxDBTypeNumber, 0, 0, 0, 0), S_OK);
    ASSERT_EQ(loader->InsertRecord(qx::Bstr(u"3").get()), S_OK);
    builder.Reset();
    EXPECT_EQ(Column(loader.get()), (std::vector<std::u16string>{u"1", u"2", u"3"}));
    qx::ComPtr<IQXDb> late = qxtest::CreateQXDb();
    // The text was saved when there were two rows. Its XmlRecordCount limits what this object
    // reads to 2, although the shared document has held three since the loader's insert.
    Load(late, saved);  // after the builder ended: the document lives as long as the process
    EXPECT_EQ(Column(late.get()), (std::vector<std::u16string>{u"1", u"2"}));  // its count: 2

    // An element without the numbers leaves the object without a custom recordset.
    Load(late, u"<QXDb Type=\"99\"/>");
    EXPECT_EQ(late->Open(), E_FAIL);
    EXPECT_EQ(Count(late.get()), 0);
}

TEST_F(SettingsElementTest, CallersRecordsetIsSharedWhileAnObjectHoldsIt) {
    // unixODBC looks in this directory for its driver configuration, so the variable has to be set
    // before the database is opened. Being declared first, it also outlasts the database.
    qxtest::ScopedEnv odbcIni("ODBCSYSINI", component.dir.path().c_str());
    qxtest::AdoTestDatabase database(component.dir.path());
    database.Exec(u"create table items(id integer)");
    database.Exec(u"insert into items values (5), (6)");
    qx::ComPtr<IQXDb> owner = qxtest::CreateQXDb();
    {
        // The inner scope drops the test's own recordset pointer, leaving the owner with the clone
        // it made.
        qx::ado::RecordsetPtr rs = database.Query(u"select id from items order by id");
        ASSERT_EQ(owner->put_Recordset(rs.ptr().As<IDispatch>(IID_IDispatch).get()), S_OK);
    }
    const std::u16string saved = Save(owner);
    ASSERT_TRUE(Attribute(saved, u"RecordSetAddr"));
    EXPECT_FALSE(Attribute(saved, u"DocCustomAddr"));

    qx::ComPtr<IQXDb> loader = qxtest::CreateQXDb();
    Load(loader, saved);
    // This extra reference keeps the clone alive for the comparison of addresses. It has to be
    // released together with the owner, or the loader would not be the only holder in the read
    // that follows.
    qx::ComPtr<IDispatch> held = RecordsetOf(owner.get());
    EXPECT_EQ(RecordsetOf(loader.get()).get(), held.get());  // the same clone, not another
    held.Reset();
    owner.Reset();
    EXPECT_EQ(Column(loader.get()), (std::vector<std::u16string>{u"5", u"6"}));

    qx::ComPtr<IQXDb> second = qxtest::CreateQXDb();
    Load(second, saved);  // the loader still holds it
    EXPECT_TRUE(RecordsetOf(second.get()));
    // Takes the second object out of the holders, so that resetting the loader releases the last
    // reference. The saved number then names nothing, and the third object loads without a
    // recordset.
    ASSERT_EQ(second->put_Recordset(nullptr), S_OK);
    loader.Reset();  // the last holder: the clone leaves the table
    qx::ComPtr<IQXDb> third = qxtest::CreateQXDb();
    Load(third, saved);
    EXPECT_FALSE(RecordsetOf(third.get()));
}

// A number in a file that names no live object of the kind expected counts as 0: forged,
// stale, of another kind, or of a document other than the one named with it.
TEST_F(SettingsElementTest, ForgedAndStaleNumbersAreIgnored) {
    // The second object exists to supply numbers that are live and of the right kind but belong to
    // a different document.
    qx::ComPtr<IQXDb> builder = qxtest::CreateQXDb(), other = qxtest::CreateQXDb();
    ASSERT_EQ(builder->put_Type(qxDBCustom), S_OK);
    ASSERT_EQ(builder->InsertField(qx::Bstr(u"Id").get(), qxDBTypeNumber, 0, 0, 0, 0), S_OK);
    ASSERT_EQ(builder->InsertRecord(qx::Bstr(u"1").get()), S_OK);
    const std::u16string saved = Save(builder);
    ASSERT_EQ(other->InsertField(qx::Bstr(u"Id").get(), qxDBTypeNumber, 0, 0, 0, 0), S_OK);
    const std::u16string otherSaved = Save(other);
    // The host document is itself a live object with a key, so its number passes a check for
    // existence and can be refused only for its kind.
    const std::u16string hostAddress =
        qx::Utf8ToWide(std::to_string(live_objects::KeyOf(host.get())));

    struct Case {
        const char* what;
        std::u16string element;
    };
    // In the cases built with Replaced, the document number stays valid and only the fields number
    // is wrong, so one mismatch must be enough to drop the whole custom recordset.
    // 18446744073709551615 is 2^64 - 1, beyond the signed 64-bit range, and "0x10" reads as 0.
    const Case cases[] = {
        {"made-up numbers",
         u"<QXDb Type=\"99\" RecordSetAddr=\"12345\" DocCustomAddr=\"12345\" "
         u"NodeFieldsCopyAddr=\"4096\" NodeRecordsCopyAddr=\"8\" XmlRecordCount=\"5\"/>"},
        {"numbers past 64 bits",
         u"<QXDb Type=\"99\" RecordSetAddr=\"99999999999999999999\" "
         u"DocCustomAddr=\"-1\" NodeFieldsCopyAddr=\"18446744073709551615\" "
         u"NodeRecordsCopyAddr=\"0x10\" XmlRecordCount=\"5\"/>"},
        {"a live object of another kind",
         u"<QXDb Type=\"99\" RecordSetAddr=\"" + hostAddress + u"\" DocCustomAddr=\"" +
             hostAddress + u"\" NodeFieldsCopyAddr=\"" + hostAddress +
             u"\" NodeRecordsCopyAddr=\"" + hostAddress + u"\" XmlRecordCount=\"5\"/>"},
        {"the fields of another document",
         Replaced(saved, u"NodeFieldsCopyAddr", *Attribute(otherSaved, u"NodeFieldsCopyAddr"))},
        {"the records as the fields",
         Replaced(saved, u"NodeFieldsCopyAddr", *Attribute(saved, u"NodeRecordsCopyAddr"))},
        {"a document without its elements", u"<QXDb Type=\"99\" DocCustomAddr=\"" +
                                                *Attribute(saved, u"DocCustomAddr") +
                                                u"\" XmlRecordCount=\"5\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qx::ComPtr<IQXDb> loader = qxtest::CreateQXDb();
        Load(loader, c.element);
        EXPECT_FALSE(RecordsetOf(loader.get()));
        EXPECT_EQ(loader->Open(), E_FAIL);
        // The count is 0 although the elements state 1 or 5 rows: XmlRecordCount means nothing
        // without its document.
        EXPECT_EQ(Count(loader.get()), 0);
        // Saving again shows that refused numbers are forgotten and not carried on into the next
        // file.
        const std::u16string resaved = Save(loader);
        EXPECT_FALSE(Attribute(resaved, u"RecordSetAddr"));
        EXPECT_FALSE(Attribute(resaved, u"DocCustomAddr"));
        EXPECT_FALSE(Attribute(resaved, u"XmlRecordCount"));
    }
    // The element the builder saved still works.
    qx::ComPtr<IQXDb> loader = qxtest::CreateQXDb();
    // Loading the unaltered element proves that the refusals came from the changed numbers, and
    // that the refused loads left the builder's document intact.
    Load(loader, saved);
    EXPECT_EQ(Column(loader.get()), std::vector<std::u16string>{u"1"});
}

}  // namespace
