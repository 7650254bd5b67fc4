// toName: parameters into the SQL text, one value of the first row out, the SQL text back as
// it was. Run against a real SQLite file through the component, directly and by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/variant/variant.h"
#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::ErrorOf;
using qxtest::Put;

// Comparisons go through UTF-8 so that a failed one prints readable text.
std::string Utf8(std::u16string_view text) {
    return qx::WideToUtf8(text);
}

// What a call left behind: its result, the value (or nothing when it left the caller's
// text alone), the statement it ran and the object's Sql afterwards.
struct Lookup {
    // Neither S_OK nor S_FALSE, so a result that was never assigned cannot pass.
    HRESULT hr = E_UNEXPECTED;
    bool touched = false;
    std::u16string value;
    std::u16string ran;
    qx::Bstr sqlAfter;
};

class ValueLookup : public ::testing::Test {
  protected:
    // The table is created without a check for an existing one, so every test needs a fresh
    // data.db.
    void SetUp() override {
        db->put_Type(qxDBSqlite);
        Put(db.get(), &IQXDb::put_ConnectionString, qx::Utf8ToWide(component.dir / "data.db"));
        Exec(
            u"create table goods(code text, name text, kind integer, flag integer, price real,"
            u" made text, note text)");
        // One test reads the first row of a select without an order and expects Apple, so this row
        // goes in first.
        Exec(u"insert into goods values('A1', 'Apple', 3, 0, 12.5, '2024-05-01', null)");
        Exec(u"insert into goods values('B2', 'Banana', 4, 0, 0.25, '2023-12-31 10:30:00', 'x')");
        // The column is text, so SQLite compares the unquoted 5 of "code = 5" as '5' and finds
        // this row. The -3 goes into a real column and therefore reads back as "-3.0".
        Exec(u"insert into goods values('5', 'Five', 5, 1, -3, '', '\u4e8c')");
        ASSERT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
                  S_OK);
    }
    // Runs after a failed test too, so the page that one test sets cannot reach the next.
    void TearDown() override { QxSetAnsiCodePage(0); }

    void Exec(std::u16string_view sql) {
        qx::Bstr error;
        // A fatal assertion leaves only Exec; SetUp carries on with its next statement.
        ASSERT_EQ(db->Execute(qx::Bstr(sql).get(), error.Out()), S_OK) << Utf8(error.view());
    }
    void Sql(const char16_t* sql) { db->put_Sql(qx::Bstr(sql).get()); }

    Lookup Call(SHORT index, const char16_t* params) {
        const qx::Bstr sentinel(u"untouched");
        // The sentinel keeps ownership of this string, so toName may replace the pointer but must
        // not free what it finds there.
        BSTR value = sentinel.get();
        Lookup out;
        out.hr = db->toName(index, qx::Bstr(params).get(), &value);
        // Pointers are compared, not texts, so even a result that read "untouched" would count as
        // written.
        out.touched = value != sentinel.get();
        // A new string belongs to the caller: Adopt takes it over and frees it at the end of the
        // statement, after its text has been copied.
        if (out.touched) out.value = qx::Bstr::Adopt(value).view();
        qx::Bstr ran;
        // Gives the statement of the last open. When toName opened nothing, that is still the one
        // from an earlier call.
        internal->GetEffectiveSql(ran.Out());
        out.ran = ran.view();
        db->get_Sql(out.sqlAfter.Out());
        return out;
    }

    // Declared first so that it is destroyed last: both interface pointers are released before it
    // goes.
    qxtest::AttachedComponent component;
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
    qx::ComPtr<IQXDbInternal> internal;
};

struct LookupCase {
    const char* what;
    const char16_t* sql;
    const char16_t* params;
    // Counts columns from 0, so 1 is already past the end of a select with one column.
    SHORT index;
    const char16_t* ran;    // the statement the open was given
    const char16_t* value;  // null: the caller's text is left alone
};

// Parameters work in one of two ways. If an item names a placeholder, placeholders are filled and
// whatever else stands in braces is removed. If none does, each item becomes a condition, and an
// existing one is put in parentheses first: "flag=1" with "code=5" gives "( flag=1) AND code = 5".
// Values go in as written, so the quotes stand in the SQL for a placeholder but in the parameter
// for a condition.
const LookupCase kLookupCases[] = {
    {"one placeholder", u"select name from goods where code = '{code}'", u"code=A1", 0,
     u"select name from goods where code = 'A1'", u"Apple"},
    {"two placeholders", u"select name from goods where code = '{code}' and kind = {kind}",
     u"code=A1;kind=3", 0, u"select name from goods where code = 'A1' and kind = 3", u"Apple"},
    {"a placeholder no item names is dropped",
     u"select name from goods where code = '{code}' and kind = {kind}", u"code=A1", 0,
     u"select name from goods where code = 'A1' and kind = ", nullptr},
    {"the first item that names it wins", u"select name from goods where code = '{code}'",
     u"code=B2;code=A1", 0, u"select name from goods where code = 'B2'", u"Banana"},
    {"pieces after a second = are ignored", u"select name from goods where code = '{code}'",
     u"code=A1=B2", 0, u"select name from goods where code = 'A1'", u"Apple"},
    {"an item without = fills with nothing", u"select name from goods where code = '{code}'",
     u"code", 0, u"select name from goods where code = ''", nullptr},
    {"an unterminated { drops the rest", u"select name from goods where code = '{code}' {kind",
     u"code=A1", 0, u"select name from goods where code = 'A1' ", u"Apple"},
    {"a stray } is dropped", u"select name from goods where code = '{code}'}", u"code=A1", 0,
     u"select name from goods where code = 'A1'", u"Apple"},
    {"an ODBC escape beside a filled placeholder is dropped too",
     u"select name{fn UCASE(name)} from goods where code = '{code}'", u"code=B2", 0,
     u"select name from goods where code = 'B2'", u"Banana"},
    {"conditions added without a WHERE", u"select name from goods", u"code='A1';kind=3", 0,
     u"select name from goods WHERE ( code = 'A1' ) AND kind = 3 ", u"Apple"},
    {"a condition added to a WHERE", u"select name from goods where flag=1", u"code=5", 0,
     u"select name from goods where ( flag=1) AND code = 5 ", u"Five"},
    {"a trailing ; adds nothing", u"select name from goods where flag=1", u"code=5;", 0,
     u"select name from goods where ( flag=1) AND code = 5 ", u"Five"},
    {"a condition goes before ORDER BY", u"select name from goods order by name desc", u"flag=0", 0,
     u"select name from goods  WHERE flag = 0 order by name desc", u"Banana"},
    {"placeholder names are exact: none filled, so conditions are added",
     u"select name from goods where code = '{Code}'", u"code='B2'", 0,
     u"select name from goods where ( code = '{Code}') AND code = 'B2' ", nullptr},
    {"an ODBC escape stays when no placeholder is filled", u"select {fn UCASE(name)} from goods",
     u"code='A1'", 0, u"select {fn UCASE(name)} from goods WHERE code = 'A1' ", nullptr},
    {"no parameters: the text runs as written", u"select name from goods where code = 'B2'", u"", 0,
     u"select name from goods where code = 'B2'", u"Banana"},
    {"no parameters leave placeholders alone", u"select name from goods where code = '{code}'",
     nullptr, 0, u"select name from goods where code = '{code}'", nullptr},
    {"a real", u"select price from goods where code = '{c}'", u"c=A1", 0,
     u"select price from goods where code = 'A1'", u"12.5"},
    {"an integer in the second column", u"select name, kind from goods where code = '{c}'", u"c=B2",
     1, u"select name, kind from goods where code = 'B2'", u"4"},
    {"a negative whole real", u"select price from goods where code = '5'", u"", 0,
     u"select price from goods where code = '5'", u"-3.0"},
    {"a date", u"select made from goods where code = '{c}'", u"c=B2", 0,
     u"select made from goods where code = 'B2'", u"2023-12-31 10:30:00"},
    {"a NULL as the SQLite back-end shows it", u"select note from goods where code = '{c}'",
     u"c=A1", 0, u"select note from goods where code = 'A1'", u"NULL"},
    {"non-ASCII text", u"select note from goods where code = '{c}'", u"c=5", 0,
     u"select note from goods where code = '5'", u"\u4e8c"},
    {"an index past the columns", u"select name from goods where code = '{c}'", u"c=A1", 1,
     u"select name from goods where code = 'A1'", nullptr},
    {"no row", u"select name from goods where code = '{c}'", u"c=ZZ", 0,
     u"select name from goods where code = 'ZZ'", nullptr},
};

TEST_F(ValueLookup, CasesAgainstSqlite) {
    for (const LookupCase& c : kLookupCases) {
        SCOPED_TRACE(c.what);
        Sql(c.sql);
        const Lookup r = Call(c.index, c.params);
        // S_OK also covers no row, a bad column index and a failed open. Whether the value was
        // written is what tells the caller that something was found.
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(Utf8(r.ran), Utf8(c.ran));
        EXPECT_EQ(r.touched, c.value != nullptr) << Utf8(ErrorOf(db.get()).text);
        if (c.value) {
            EXPECT_EQ(Utf8(r.value), Utf8(c.value));
        }
        // Filling and adding conditions must not last: the caller's next use of the object has to
        // see the text it set, placeholders included.
        EXPECT_EQ(Utf8(r.sqlAfter.view()), Utf8(c.sql));
    }
}

TEST_F(ValueLookup, NegativeIndexDoesNothing) {
    Sql(u"select name from missing");
    // This failure leaves an error text and a statement that can be recognised later. If toName
    // opened anything, it would replace the statement, and a successful open would clear the error
    // as well.
    ASSERT_EQ(db->Open(), E_FAIL);
    const std::u16string failure = ErrorOf(db.get()).text;
    ASSERT_FALSE(failure.empty());
    Sql(u"select name from goods where code = '{code}'");
    const Lookup r = Call(-1, u"code=A1");
    // A negative index is refused before any work and has its own result, unlike an index past the
    // columns, which runs the statement and returns S_OK.
    EXPECT_EQ(r.hr, S_FALSE);
    EXPECT_FALSE(r.touched);
    EXPECT_EQ(r.ran, u"select name from missing");  // nothing was opened
    EXPECT_EQ(ErrorOf(db.get()).text, failure);
    EXPECT_EQ(r.sqlAfter.view(), u"select name from goods where code = '{code}'");
}

TEST_F(ValueLookup, FailedOpenKeepsItsErrorText) {
    Sql(u"select name from missing where code = '{code}'");
    Lookup r = Call(0, u"code=A1");
    // The failed open does not show in the result; the caller learns of it from the object's error
    // text.
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_FALSE(r.touched);
    EXPECT_NE(Utf8(ErrorOf(db.get()).text).find("no such table: missing"), std::string::npos)
        << Utf8(ErrorOf(db.get()).text);
    EXPECT_EQ(r.sqlAfter.view(), u"select name from missing where code = '{code}'");

    // A filled placeholder beside a dropped ODBC escape can leave no valid statement.
    Sql(u"select {fn UCASE(name)} from goods where code = '{code}'");
    r = Call(0, u"code=A1");
    EXPECT_EQ(r.hr, S_OK);
    // The two spaces are those that stood on either side of the removed escape.
    EXPECT_EQ(r.ran, u"select  from goods where code = 'A1'");
    EXPECT_FALSE(r.touched);
    EXPECT_FALSE(ErrorOf(db.get()).text.empty());

    // A successful lookup clears it again, as every open does.
    Sql(u"select name from goods");
    r = Call(0, nullptr);
    EXPECT_EQ(r.value, u"Apple");
    EXPECT_EQ(ErrorOf(db.get()).text, u"");
}

TEST_F(ValueLookup, SqlComesBackByteForByte) {
    // Under 936 the condition path takes Sql through the code page, which has no U+1F600 and
    // no lone surrogate; the kept copy is what comes back.
    QxSetAnsiCodePage(CP_936);
    const std::u16string odd = u"select name from goods where note <> '\U0001F600\xD800 \u4e8c' ";
    Sql(odd.c_str());
    Lookup r = Call(0, u"code='A1'");
    EXPECT_EQ(r.sqlAfter.view(), odd);
    EXPECT_NE(r.ran, odd);  // the statement that ran did change
    // A null Sql stays null, though the condition path made a text of it.
    db->put_Sql(nullptr);
    r = Call(0, u"code='A1'");
    EXPECT_TRUE(r.sqlAfter.is_null());
    // A condition without a select in front of it can yield no row, so the value stays as it was.
    EXPECT_FALSE(r.touched);
}

TEST_F(ValueLookup, FilterSortAndSelectStillApply) {
    Put(db.get(), &IQXDb::put_Filter, u"flag = 0");
    Put(db.get(), &IQXDb::put_Sort, u"name desc");
    Sql(u"select name from goods");
    Lookup r = Call(0, u"kind=4");
    EXPECT_EQ(r.value, u"Banana");
    // The parameter's condition comes first and is put in parentheses when the filter is joined to
    // it, and the sort goes last. The spacing is part of the comparison.
    EXPECT_EQ(Utf8(r.ran),
              "select name from goods WHERE ( kind = 4 ) AND flag = 0  ORDER BY name desc");
    Put(db.get(), &IQXDb::put_Select, u"code");
    r = Call(0, u"kind=4");
    // Select changes the column that is read: the same row now gives its code instead of its name.
    EXPECT_EQ(r.value, u"B2");
}

TEST_F(ValueLookup, LongStatementsAndManyKeywords) {
    // Past the 4,096 bytes and 20 keyword records of a fixed working buffer: 25 "by" aliases
    // and a 5,000-byte literal.
    std::u16string sql = u"select name";
    for (int i = 0; i < 25; ++i)
        sql += u", 1 by";
    const std::u16string pad(5000, u'p');
    sql += u" from goods where code = 'A1' and '" + pad + u"' <> '' order by name";
    Sql(sql.c_str());
    const Lookup r = Call(0, u"kind=3;flag=0");
    EXPECT_EQ(r.value, u"Apple") << Utf8(ErrorOf(db.get()).text);
    // " where" has six characters, so head ends right after the word and the added parentheses
    // follow it.
    const std::u16string head = sql.substr(0, sql.find(u" where") + 6);
    // Each condition wraps all that came before it: kind = 3 encloses the original test, then flag
    // = 0 encloses that result. Without the nesting, an OR in the original text would take in only
    // part of the conditions. The order clause stays outside.
    EXPECT_EQ(r.ran, head + u" ( ( code = 'A1' and '" + pad +
                         u"' <> '' ) AND kind = 3 ) AND flag = 0 order by name");
    EXPECT_EQ(r.sqlAfter.view(), sql);
}

TEST_F(ValueLookup, ByNameThroughIDispatch) {
    qx::ComPtr<IDispatch> script;
    ASSERT_EQ(db->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(script.Out())), S_OK);
    // GetIDsOfNames takes pointers to writable characters, so the name is kept in a string and not
    // passed as a literal.
    std::u16string name = u"toName";
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(script->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    // Clients that call by number depend on this id, so it must stay the same even though a lookup
    // by name would survive a change.
    EXPECT_EQ(id, 0x78);

    auto invoke = [&](SHORT index, const char16_t* params, qx::Variant* result) {
        qx::Variant args[] = {qx::Variant::String(params), qx::Variant::Short(index)};
        // These are plain copies of the structures; args still owns the string and has to outlive
        // the call.
        VARIANT raw[] = {args[0].get(), args[1].get()};  // the last argument first
        DISPPARAMS dp{raw, nullptr, 2, 0};
        return script->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &dp, result->Out(), nullptr,
                              nullptr);
    };
    Sql(u"select name from goods where code = '{code}' and kind = {kind}");
    qx::Variant result;
    EXPECT_EQ(invoke(0, u"code=A1;kind=3", &result), S_OK);
    ASSERT_EQ(result.vt(), VT_BSTR);
    // result still owns the string, so it is not adopted here.
    EXPECT_EQ(qx::Bstr(result.get().bstrVal).view(), u"Apple");
    EXPECT_EQ(invoke(0, u"code=ZZ;kind=3", &result), S_OK);
    ASSERT_EQ(result.vt(), VT_BSTR);
    EXPECT_EQ(result.get().bstrVal, nullptr);  // nothing found: the empty retval
    // S_FALSE is a success code, and Invoke has to pass it on unchanged for a script host to see
    // it.
    EXPECT_EQ(invoke(-1, u"code=A1;kind=3", &result), S_FALSE);
    qx::Bstr sql;
    db->get_Sql(sql.Out());
    EXPECT_EQ(sql.view(), u"select name from goods where code = '{code}' and kind = {kind}");
}

// The text of a value that a back-end hands over as something other than a string.
TEST_F(ValueLookup, NonStringValuesTakeTheirGeneralText) {
    VARIANT value;
    // Currency is an integer in ten-thousandths, so 199900 is 19.99. A date counts days from 30
    // December 1899: 45413 is 1 May 2024, and 0.4375 of 24 hours is 10:30.
    struct {
        VARTYPE vt;
        void (*set)(VARIANT&);
        const char16_t* text;
    } cases[] = {
        {VT_R8, [](VARIANT& v) { v.dblVal = 12.5; }, u"12.5"},
        {VT_I4, [](VARIANT& v) { v.lVal = -42; }, u"-42"},
        {VT_CY, [](VARIANT& v) { v.cyVal.int64 = 199900; }, u"19.99"},
        {VT_DATE, [](VARIANT& v) { v.date = 45413.4375; }, u"2024-05-01 10:30:00"},
        {VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }, u"True"},
        {VT_NULL, [](VARIANT&) {}, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        // Starts each case clean. No VariantClear is needed, because none of these types owns
        // memory.
        VariantInit(&value);
        value.vt = c.vt;
        c.set(value);
        BSTR text = nullptr;
        // VT_NULL succeeds as well, with an empty text. That differs from a type without a text
        // form, which returns false.
        ASSERT_TRUE(QXDb::LookupValueText(value, &text));
        EXPECT_EQ(qx::Bstr::Adopt(text).view(), c.text);
    }
    // A string is copied, not formatted; a value without a text form leaves the output alone.
    qx::Variant s = qx::Variant::String(u"12.50");
    BSTR text = nullptr;
    ASSERT_TRUE(QXDb::LookupValueText(s.get(), &text));
    // Both s and the caller free their string, so sharing one pointer would free it twice.
    EXPECT_NE(text, s.get().bstrVal);
    EXPECT_EQ(qx::Bstr::Adopt(text).view(), u"12.50");
    value.vt = VT_UNKNOWN;
    value.punkVal = nullptr;
    BSTR stays = SysAllocString(u"kept");
    BSTR before = stays;
    EXPECT_FALSE(QXDb::LookupValueText(value, &stays));
    // On false the output still holds the caller's own string, which the caller has to free.
    EXPECT_EQ(stays, before);
    SysFreeString(stays);
}

}  // namespace
