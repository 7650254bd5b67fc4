// The in-memory recordset of Type 99 through IQXDb: the document that InsertField and
// InsertRecord build (whatever the object's Type), then the open, the values and the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends/custom/custom_backend.h"
#include "platform/com/com_runtime.h"
#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::ErrorOf;
using qxtest::Put;
using Strings = std::vector<std::u16string>;

class CustomRecordsetTest : public ::testing::Test {
  protected:
    // One test switches to code page 936; the setting reaches beyond the fixture, so it is put
    // back after each test.
    void TearDown() override { QxSetAnsiCodePage(0); }

    // The temporary Bstr lives until the call returns, which is long enough as the pointer is used
    // only during it.
    HRESULT Field(std::u16string_view name, QXFieldType type, SHORT precision = 0, SHORT scale = 0,
                  SHORT definedSize = 0, SHORT size = 0) {
        return db->InsertField(qx::Bstr(name).get(), type, precision, scale, definedSize, size);
    }
    HRESULT Record(std::u16string_view values) { return db->InsertRecord(qx::Bstr(values).get()); }
    // A failed ASSERT here leaves only this helper; the calling test records the failure but
    // carries on.
    void IdQtyNote() {
        ASSERT_EQ(Field(u"Id", qxDBTypeNumber, 10, 0, 4, 4), S_OK);
        ASSERT_EQ(Field(u"Qty", qxDBTypeNumber), S_OK);
        ASSERT_EQ(Field(u"Note", qxDBTypeString, 0, 0, 50, -1), S_OK);
    }
    // The document as text, read from the back-end that holds it.
    std::u16string Document() {
        // Asks for the custom back-end by type rather than for the current one, so the document
        // can be read while the object still has another Type.
        CustomRecordsetShare share =
            static_cast<CustomBackend&>(qxtest::Impl(db).BackendOf(qxDBCustom))
                .SharedCustomRecordset();
        // A marker that no real document equals, so comparing before and after also works when
        // nothing has been built yet.
        if (!share.document) return u"<none>";
        qx::Bstr text;
        EXPECT_EQ(share.document->get_xml(text.Out()), S_OK);
        return std::u16string(text.view());
    }
    LONG Count() {
        // Starts at a value no count can have, so a call that leaves its output untouched is
        // noticed.
        LONG n = -1;
        EXPECT_EQ(db->GetCount(&n), S_OK);
        return n;
    }
    bool Eof() {
        VARIANT_BOOL value = 0;
        EXPECT_EQ(db->IsEOF(&value), S_OK);
        return value == VARIANT_TRUE;
    }
    // The field records as the host reads them raw: name and numeric flag.
    std::vector<std::pair<std::u16string, int32_t>> Records() {
        // The raw records are reached through the internal interface, not through IQXDb. They are
        // copied into strings and pairs at once, and the array is not freed here.
        qx::ComPtr<IQXDbInternal> internal = db.As<IQXDbInternal>(IID_IQXDbInternal);
        LONG n = 0;
        QXField* fields = nullptr;
        EXPECT_EQ(internal->GetFields(&n, &fields), S_OK);
        std::vector<std::pair<std::u16string, int32_t>> records;
        for (LONG i = 0; i < n; ++i)
            records.emplace_back(fields[i].name, fields[i].numeric);
        return records;
    }
    // The values of the current row, by index.
    Strings Row() {
        LONG n = 0;
        EXPECT_EQ(db->get_FieldCount(&n), S_OK);
        Strings values;
        for (LONG i = 0; i < n; ++i) {
            qx::Variant value;
            EXPECT_EQ(db->get_FieldValue(qx::Variant::Int(i).get(), value.Out()), S_OK);
            // Text comes back as it is, and any other variant as its type number, so a value that
            // was never filled (VT_EMPTY) reads "<vt 0>" and cannot be mistaken for an empty
            // string.
            values.push_back(value.vt() == VT_BSTR
                                 ? std::u16string(qx::Bstr(value.get().bstrVal).view())
                                 : u"<vt " + qx::Utf8ToWide(std::to_string(value.vt())) + u">");
        }
        return values;
    }

    // Declared ahead of the component and the object, so COM is initialised before they are
    // created and, as members are destroyed in reverse, uninitialised only after they are gone.
    struct ComScope {
        ComScope() { CoInitialize(nullptr); }
        ~ComScope() { CoUninitialize(); }
    } com;
    qxtest::AttachedComponent component;
    // Last member, hence the first to be released, while the component is still attached.
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
};

// The object starts as Type 0: the document is built all the same.
TEST_F(CustomRecordsetTest, FieldsAndRecordsBuildTheDocumentWhateverTheType) {
    IdQtyNote();
    EXPECT_EQ(Record(u"7|2|x"), S_OK);
    // Omitted arguments are written out as 0 rather than left out, and the negative Size of -1 is
    // kept. The field types appear as numbers, 1 for a number and 0 for a string.
    EXPECT_EQ(Document(),
              u"<Table><Fields>"
              u"<Field><Name>Id</Name><Type>1</Type><Precision>10</Precision>"
              u"<NumericScale>0</NumericScale><DefinedSize>4</DefinedSize><Size>4</Size></Field>"
              u"<Field><Name>Qty</Name><Type>1</Type><Precision>0</Precision>"
              u"<NumericScale>0</NumericScale><DefinedSize>0</DefinedSize><Size>0</Size></Field>"
              u"<Field><Name>Note</Name><Type>0</Type><Precision>0</Precision>"
              u"<NumericScale>0</NumericScale><DefinedSize>50</DefinedSize><Size>-1</Size></Field>"
              u"</Fields><Records><Record><Id>7</Id><Qty>2</Qty><Note>x</Note></Record></Records>"
              u"</Table>\r\n");
    // The Type changes only now; the fields and the record added earlier must still be there.
    ASSERT_EQ(db->put_Type(qxDBCustom), S_OK);
    EXPECT_EQ(Count(), 1);
    Put(db.get(), &IQXDb::put_Sql, u"");  // no SQL is needed
    ASSERT_EQ(db->Open(), S_OK);
    // Opening positions the recordset, but the values of the current record are fetched by this
    // call, so it precedes each reading of a row.
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(Row(), (Strings{u"7", u"2", u"x"}));
}

TEST_F(CustomRecordsetTest, RecordsNeedOneValuePerField) {
    db->put_Type(qxDBCustom);
    IdQtyNote();
    struct Case {
        const char16_t* values;
        HRESULT result;
        const char16_t* cells;  // the Record element when it was added
    };
    // The number of separators decides: "||" is three empty values and accepted, while "" is a
    // single one and refused for three fields. An empty value still gets its cell, written as an
    // empty element.
    const Case cases[] = {
        {u"1|2|x", S_OK, u"<Record><Id>1</Id><Qty>2</Qty><Note>x</Note></Record>"},
        {u"1||x", S_OK, u"<Record><Id>1</Id><Qty/><Note>x</Note></Record>"},
        {u"||", S_OK, u"<Record><Id/><Qty/><Note/></Record>"},
        {u"1|2", E_FAIL, nullptr},
        {u"1|2|x|y", E_FAIL, nullptr},
        {u"", E_FAIL, nullptr},
    };
    LONG count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(qx::WideToUtf8(c.values));
        // A refused record must leave the document exactly as it was, not with a half-filled
        // Record element.
        const std::u16string before = Document();
        EXPECT_EQ(Record(c.values), c.result);
        if (c.cells == nullptr) {
            EXPECT_EQ(Document(), before);
            EXPECT_NE(ErrorOf(db.get()).text, u"");
        } else {
            ++count;
            const std::u16string after = Document(),
                                 tail = c.cells + std::u16string(u"</Records></Table>\r\n");
            // Compares only the end of the document, which also shows that the new record was
            // appended last. The min keeps the unsigned subtraction from wrapping if the document
            // is shorter than the expected tail.
            EXPECT_EQ(after.substr(after.size() - std::min(after.size(), tail.size())), tail);
        }
        EXPECT_EQ(Count(), count);
    }
}

// A field or value ending in a double-byte character whose trail byte is "|" (東 is 96 7C
// in code page 936) is one character, not a separator.
TEST_F(CustomRecordsetTest, DoubleByteTextIsNeverSplitInsideACharacter) {
    // Under this page 東| is the bytes 96 7C 7C. Splitting at each 7C would find three values in
    // the first record below instead of two, and the record would be refused.
    QxSetAnsiCodePage(936);
    db->put_Type(qxDBCustom);
    ASSERT_EQ(Field(u"東", qxDBTypeString), S_OK);
    ASSERT_EQ(Field(u"西", qxDBTypeString), S_OK);
    EXPECT_EQ(Record(u"東|擺"), S_OK);
    // The single-byte a shifts the double-byte character by one position, so stepping through the
    // text in fixed pairs would go wrong here.
    EXPECT_EQ(Record(u"a東|b"), S_OK);
    EXPECT_NE(Document().find(u"<Record><東>東</東><西>擺</西></Record>"
                              u"<Record><東>a東</東><西>b</西></Record>"),
              std::u16string::npos)
        << qx::WideToUtf8(Document());
}

TEST_F(CustomRecordsetTest, OpenWalksEachRecordThenStops) {
    db->put_Type(qxDBCustom);
    IdQtyNote();
    ASSERT_EQ(Record(u"1|10|a"), S_OK);
    ASSERT_EQ(Record(u"2|20|"), S_OK);
    ASSERT_EQ(db->Open(), S_OK);  // Sql is empty
    EXPECT_EQ(Records(), (std::vector<std::pair<std::u16string, int32_t>>{
                             {u"Id", 1}, {u"Qty", 1}, {u"Note", 0}}));
    EXPECT_EQ(Count(), 2);
    VARIANT_BOOL bof = VARIANT_TRUE;
    EXPECT_EQ(db->IsBOF(&bof), S_OK);
    EXPECT_EQ(bof, VARIANT_FALSE);
    std::vector<Strings> rows;
    // The guard ends the loop after five rows at most, so a cursor that never reaches the end
    // fails the comparison instead of hanging the test.
    for (int guard = 0; !Eof() && guard < 5; ++guard) {
        ASSERT_EQ(db->GetValues(), S_OK);
        rows.push_back(Row());
        qx::Variant byName;
        // The field was defined as Qty, so finding it as qty shows that the lookup by name ignores
        // case.
        EXPECT_EQ(db->get_FieldValue(qx::Variant::String(u"qty").get(), byName.Out()), S_OK);
        EXPECT_EQ(byName.vt(), VT_BSTR);  // every value is text, whatever the field's type
        EXPECT_EQ(db->MoveNext(), S_OK);
    }
    EXPECT_EQ(rows, (std::vector<Strings>{{u"1", u"10", u"a"}, {u"2", u"20", u""}}));
    // At the end: further moves change nothing, and the last record stays readable.
    for (HRESULT (IQXDb::*move)() :
         {&IQXDb::MoveNext, &IQXDb::MoveFirst, &IQXDb::MoveLast, &IQXDb::MovePrev}) {
        EXPECT_EQ((db.get()->*move)(), S_OK);
        EXPECT_TRUE(Eof());
    }
    // Kept out of the loop because it takes an argument and so does not fit the member pointer
    // type.
    EXPECT_EQ(db->MoveGoto(1), S_OK);
    EXPECT_TRUE(Eof());
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(Row(), (Strings{u"2", u"20", u""}));
    qx::Bstr error;
    // There is no database behind this type to run a statement, so Execute fails, while Connect
    // succeeds with nothing to connect to.
    EXPECT_EQ(db->Execute(qx::Bstr(u"delete from t").get(), error.Out()), E_FAIL);
    EXPECT_EQ(db->Connect(), S_OK);

    // Close puts the cursor back before the first record; the records stay.
    EXPECT_EQ(db->Close(), S_OK);
    EXPECT_EQ(Count(), 2);
    ASSERT_EQ(db->Open(), S_OK);
    EXPECT_FALSE(Eof());
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(Row(), (Strings{u"1", u"10", u"a"}));
}

TEST_F(CustomRecordsetTest, OpenWithoutRecordsShowsTheDefinitions) {
    db->put_Type(qxDBCustom);
    IdQtyNote();
    ASSERT_EQ(Field(u"When", qxDBTypeDate), S_OK);
    ASSERT_EQ(db->Open(), S_OK);
    // With no record to take cells from, the fields come from the definitions. The date field has
    // the numeric flag set, just like the numbers.
    EXPECT_EQ(Records(), (std::vector<std::pair<std::u16string, int32_t>>{
                             {u"Id", 1}, {u"Qty", 1}, {u"Note", 0}, {u"When", 1}}));
    EXPECT_EQ(Count(), 0);
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(Row(), (Strings{u"<vt 0>", u"<vt 0>", u"<vt 0>", u"<vt 0>"}));  // nothing filled
    // An open without records does not start at the end, although the count is 0. A loop on IsEOF
    // therefore runs once, with empty values, until MoveNext reaches the end.
    EXPECT_FALSE(Eof());
    EXPECT_EQ(db->MoveNext(), S_OK);
    EXPECT_TRUE(Eof());
}

TEST_F(CustomRecordsetTest, OpenBeforeAnyFieldFailsWithAText) {
    db->put_Type(qxDBCustom);
    EXPECT_EQ(db->Open(), E_FAIL);
    EXPECT_NE(ErrorOf(db.get()).text.find(u"InsertField"), std::u16string::npos);
    qx::ComPtr<IQXDbInternal> internal = db.As<IQXDbInternal>(IID_IQXDbInternal);
    qx::Bstr text;
    // The internal open hands its error text straight to the caller, and it must be the same text
    // the object reports for itself.
    EXPECT_EQ(internal->OpenInternal(text.Out()), E_FAIL);
    EXPECT_EQ(text.view(), ErrorOf(db.get()).text);
    EXPECT_TRUE(Eof());
}

// A name that is no element name makes no cells; the cells after it still find their own
// definitions, and a name longer than a field record holds is cut.
TEST_F(CustomRecordsetTest, BadAndLongNames) {
    db->put_Type(qxDBCustom);
    // Longer than a field record can hold: the document keeps all 250 characters as the element
    // name, but the record read back has the first 199.
    const std::u16string longName(250, u'n');
    ASSERT_EQ(Field(u"Id", qxDBTypeNumber), S_OK);
    ASSERT_EQ(Field(u"Bad name", qxDBTypeString), S_OK);
    ASSERT_EQ(Field(u"Note", qxDBTypeNumber), S_OK);
    ASSERT_EQ(Field(longName, qxDBTypeString), S_OK);
    // Four values are needed, as the unusable name still counts as a field; its value x is then
    // dropped from the document.
    ASSERT_EQ(Record(u"1|x|2|y"), S_OK);
    EXPECT_NE(Document().find(u"<Record><Id>1</Id><Note>2</Note><" + longName + u">y</"),
              std::u16string::npos);
    ASSERT_EQ(db->Open(), S_OK);
    // Note has the flag 1 of its own definition. Matching cells to definitions by position would
    // give it the 0 of "Bad name", which stands second in the list.
    EXPECT_EQ(Records(), (std::vector<std::pair<std::u16string, int32_t>>{
                             {u"Id", 1}, {u"Note", 1}, {longName.substr(0, 199), 0}}));
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(Row(), (Strings{u"1", u"2", u"y"}));
}

// After Close the field names are gone: rows need the fields defined again, which updates
// their definitions rather than adding more.
TEST_F(CustomRecordsetTest, CloseForgetsTheNamesUntilTheFieldsAreDefinedAgain) {
    db->put_Type(qxDBCustom);
    IdQtyNote();
    ASSERT_EQ(Record(u"1|10|a"), S_OK);
    ASSERT_EQ(db->Close(), S_OK);
    // With the names gone there is nothing to match the three values against, so the record is
    // refused and the earlier one remains alone.
    EXPECT_EQ(Record(u"2|20|b"), E_FAIL);
    EXPECT_EQ(Count(), 1);
    ASSERT_EQ(Field(u"Id", qxDBTypeNumber, 10, 0, 4, 4), S_OK);
    ASSERT_EQ(Field(u"Qty", qxDBTypeString), S_OK);  // now text
    ASSERT_EQ(Field(u"Note", qxDBTypeString, 0, 0, 50, -1), S_OK);
    ASSERT_EQ(Record(u"2|20|b"), S_OK);
    EXPECT_EQ(Count(), 2);
    const std::u16string document = Document();
    size_t fields = 0;
    // Advancing by one after each hit makes the next search start past it, so each element is
    // counted once.
    for (size_t at = 0; (at = document.find(u"<Field>", at)) != std::u16string::npos; ++at)
        ++fields;
    // Three and not six: defining a field again under the same name replaces its definition.
    EXPECT_EQ(fields, 3u);
    EXPECT_NE(document.find(u"<Name>Qty</Name><Type>0</Type>"), std::u16string::npos);
    ASSERT_EQ(db->Open(), S_OK);
    // The new definition applies on open, so Qty now reads as text, although the first record was
    // added while it was a number.
    EXPECT_EQ(Records(), (std::vector<std::pair<std::u16string, int32_t>>{
                             {u"Id", 1}, {u"Qty", 0}, {u"Note", 0}}));
}

// A field defined after the first record joins the names with a separator of its own.
TEST_F(CustomRecordsetTest, FieldAfterRecordsKeepsTheNamesApart) {
    db->put_Type(qxDBCustom);
    ASSERT_EQ(Field(u"a", qxDBTypeString), S_OK);
    ASSERT_EQ(Field(u"b", qxDBTypeString), S_OK);
    ASSERT_EQ(Record(u"1|2"), S_OK);
    // Without a separator before the new name, the list would end in one name "bc", and the
    // three-value record below would be refused.
    ASSERT_EQ(Field(u"c", qxDBTypeNumber), S_OK);
    // Two values were right a moment ago; the added field raises the number needed at once.
    EXPECT_EQ(Record(u"1|2"), E_FAIL);
    ASSERT_EQ(Record(u"4|5|6"), S_OK);
    EXPECT_NE(Document().find(u"<Record><a>4</a><b>5</b><c>6</c></Record>"), std::u16string::npos);
}

// A script builds the recordset by name, with its numbers as 32-bit values.
TEST_F(CustomRecordsetTest, ScriptBuildsTheRecordsetByName) {
    // Looks the method up by name and invokes it with the id found, the way a late-bound caller
    // does, instead of going through the interface's own methods.
    auto call = [&](const char16_t* name, std::vector<qx::Variant> args) {
        std::u16string copy(name);
        // GetIDsOfNames takes pointers to writable characters, hence the copy of the literal.
        LPOLESTR names[] = {copy.data()};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(db->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
        // Invoke expects the arguments last to first. The VARIANTs here are shallow copies, so
        // args keeps ownership and has to outlive the call.
        std::vector<VARIANT> reversed;
        for (auto arg = args.rbegin(); arg != args.rend(); ++arg)
            reversed.push_back(arg->get());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        qx::Variant result;
        return db->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result.Out(), nullptr,
                          nullptr);
    };
    using qx::Variant;
    EXPECT_EQ(call(u"InsertField", {Variant::String(u"city"), Variant::Int(0), Variant::Int(0),
                                    Variant::Int(0), Variant::Int(30), Variant::Int(30)}),
              S_OK);
    EXPECT_EQ(call(u"InsertRecord", {Variant::String(u"Lyon")}), S_OK);
    EXPECT_EQ(call(u"InsertRecord", {Variant::String(u"Lyon|Paris")}), E_FAIL);
    // Set after the calls by name, so building through Invoke is also shown to work before the
    // object has the custom Type.
    db->put_Type(qxDBCustom);
    ASSERT_EQ(db->Open(), S_OK);
    ASSERT_EQ(db->GetValues(), S_OK);
    EXPECT_EQ(Row(), Strings{u"Lyon"});
}

}  // namespace
