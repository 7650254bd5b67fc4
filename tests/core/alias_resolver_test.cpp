// Which select-list expression stands behind a column name and which alias an expression
// gets: through the internal interface, through the raw IQXDb vtable, and against the field
// records of a real SQLite result.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::Put;

constexpr UINT kPages[] = {CP_936, CP_UTF8};
constexpr char16_t kGoods[] = u"select t.code as c, max(price) as top, name from goods t";

std::string Utf8(std::u16string_view text) {
    return qx::WideToUtf8(text);
}

struct Answer {
    HRESULT hr;
    std::u16string result;
    LONG index;
};

class AliasResolver : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out())),
                  S_OK);
    }
    void TearDown() override { QxSetAnsiCodePage(0); }

    Answer Resolve(SHORT mode, const char16_t* name) {
        const qx::Bstr given(name);
        BSTR result = SysAllocString(u"old result");  // the call frees it
        Answer a{S_OK, {}, 12345};
        a.hr = internal->ResolveSelectAlias(mode, given.get(), &result, &a.index);
        a.result = qx::Bstr::Adopt(result).view();
        return a;
    }
    void Sql(const char16_t* sql) { db->put_Sql(qx::Bstr(sql).get()); }
    void Select(const char16_t* select) { db->put_Select(qx::Bstr(select).get()); }

    qxtest::AttachedComponent component;
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
    qx::ComPtr<IQXDbInternal> internal;
};

struct ResolveCase {
    const char16_t* sql;
    const char16_t* select;
    SHORT mode;
    const char16_t* name;
    HRESULT hr;
    const char16_t* result;
    LONG index;
};

const ResolveCase kResolveCases[] = {
    {kGoods, u"", 0, u"c", S_OK, u"t.code", 0},
    {kGoods, u"", 0, u"top", S_OK, u"max(price)", 1},
    {kGoods, u"", 0, u"name", S_OK, u"name", 2},
    {kGoods, u"", 1, u"t.code", S_OK, u"c", 0},
    {kGoods, u"", 1, u"max(price)", S_OK, u"top", 1},
    {kGoods, u"", 1, u"name", S_OK, u"name", 2},
    {kGoods, u"", -3, u"t.code", S_OK, u"c", 0},  // any mode but 0 maps expressions
    {kGoods, u"", 0, u"zz", E_FAIL, u"zz", -1},
    {kGoods, u"", 0, u"C", E_FAIL, u"C", -1},        // aliases compare exactly
    {kGoods, u"", 1, u"c", E_FAIL, u"c", -1},        // an alias is no expression
    {kGoods, u"", 1, u"code", E_FAIL, u"code", -1},  // "t.code" has no blank: one word
    // A Select property replaces the statement's head.
    {u"update goods set price = 0", u"a as x, b", 0, u"x", S_OK, u"a", 0},
    {u"update goods set price = 0", u"a as x, b", 1, u"b", S_OK, u"b", 1},
    {u"select q as x from t", u"a as x, b", 0, u"x", S_OK, u"a", 0},
    // Name parts: after the last blank, a bracketed name at the end counting as one word.
    {u"select sum(a) + 1 as s, x [my col], [a b] as k from t", u"", 0, u"s", S_OK, u"1", 0},
    {u"select sum(a) + 1 as s, x [my col], [a b] as k from t", u"", 0, u"x [my col]", S_OK,
     u"[my col]", 1},
    {u"select sum(a) + 1 as s, x [my col], [a b] as k from t", u"", 1, u"[my col]", S_OK,
     u"x [my col]", 1},
    {u"select sum(a) + 1 as s, x [my col], [a b] as k from t", u"", 0, u"k", S_OK, u"[a b]", 2},
    // Commas inside parentheses and double quotes, keywords in any case, lines and blanks.
    {u"SELECT f(a,b) AS r, \"x,y\" As q FROM t", u"", 0, u"r", S_OK, u"f(a,b)", 0},
    {u"SELECT f(a,b) AS r, \"x,y\" As q FROM t", u"", 1, u"\"x,y\"", S_OK, u"q", 1},
    {u"select\r\n  a as b,\r\n  c\r\nfrom t", u"", 1, u"c", S_OK, u"c", 1},
    {u"select\r\n  a as b,\r\n  c\r\nfrom t", u"", 0, u"b", S_OK, u"a", 0},
    {u"select\ta\tas\tb,\tc\tfrom t", u"", 0, u"b", S_OK, u"a", 0},  // tabs separate too
    {u"select\ta\tas\tb,\tc\tfrom t", u"", 1, u"c", S_OK, u"c", 1},
    {u"select x\t[my col] from t", u"", 1, u"[my col]", S_OK, u"x\t[my col]", 0},
    // Commas and keywords inside single-quoted literals are text.
    {u"select 'x,y' as q, n from t", u"", 0, u"q", S_OK, u"'x,y'", 0},
    {u"select 'x,y' as q, n from t", u"", 1, u"n", S_OK, u"n", 1},
    {u"select 'as''from' as q, n from t", u"", 0, u"q", S_OK, u"'as''from'", 0},
    {u"select a, (select b as d from u) as e from t", u"", 0, u"d", E_FAIL, u"d", -1},
    {u"select a, (select b as d from u) as e from t", u"", 0, u"e", S_OK, u"u)", 1},
    // Non-ASCII names round-trip through the code page; a trail byte 5B ("[") of 擺 under 936
    // does not stop the name-part search.
    {u"select name as \u540d\u79f0 from goods", u"", 0, u"\u540d\u79f0", S_OK, u"name", 0},
    {u"select name as \u540d\u79f0 from goods", u"", 1, u"name", S_OK, u"\u540d\u79f0", 0},
    {u"select \u64fa abc as k, \u6771 [\u64fa] from t", u"", 0, u"k", S_OK, u"abc", 0},
    {u"select \u64fa abc as k, \u6771 [\u64fa] from t", u"", 1, u"abc", S_OK, u"k", 0},
    {u"select \u64fa abc as k, \u6771 [\u64fa] from t", u"", 1, u"[\u64fa]", S_OK,
     u"\u6771 [\u64fa]", 1},
    // Statements that are no "select ... from".
    {u"update goods set price = 0", u"", 0, u"name", E_FAIL, u"name", -1},
    {u"from t select a", u"", 0, u"a", E_FAIL, u"a", -1},
    {u"select a as b", u"", 0, u"b", E_FAIL, u"b", -1},
    {u"select from t", u"", 0, u"x", E_FAIL, u"x", -1},
    {u"select a from", u"", 0, u"a", S_OK, u"a", 0},
    // Nothing to work on: an empty result.
    {u"", u"a as x", 0, u"x", E_FAIL, u"", -1},
    {kGoods, u"", 0, u"", E_FAIL, u"", -1},
    {kGoods, u"", 1, nullptr, E_FAIL, u"", -1},
};

TEST_F(AliasResolver, CasesUnderBothCodePages) {
    for (UINT page : kPages) {
        QxSetAnsiCodePage(page);
        for (const ResolveCase& c : kResolveCases) {
            SCOPED_TRACE(Utf8(c.sql) + " | " + Utf8(c.select) + " | mode " +
                         std::to_string(c.mode) + " | " + (c.name ? Utf8(c.name) : "(null)") +
                         " | page " + std::to_string(page));
            Sql(c.sql);
            Select(c.select);
            const int64_t live = QxBstrLiveCount();
            const Answer a = Resolve(c.mode, c.name);
            EXPECT_EQ(a.hr, c.hr);
            EXPECT_EQ(Utf8(a.result), Utf8(c.result));
            EXPECT_EQ(a.index, c.index);
            EXPECT_EQ(QxBstrLiveCount(), live) << "the old result is freed";
        }
    }
}

TEST_F(AliasResolver, NullSqlAndOptionalOutputs) {
    db->put_Sql(nullptr);
    EXPECT_EQ(Resolve(0, u"c").hr, E_FAIL);
    EXPECT_EQ(Resolve(0, u"c").result, u"");

    Sql(kGoods);
    const qx::Bstr name(u"top");
    LONG index = 7;
    EXPECT_EQ(internal->ResolveSelectAlias(0, name.get(), nullptr, &index), S_OK);
    EXPECT_EQ(index, 1);
    qx::Bstr result;
    EXPECT_EQ(internal->ResolveSelectAlias(0, name.get(), result.Out(), nullptr), S_OK);
    EXPECT_EQ(result.view(), u"max(price)");
    // The result may take the place of the name it answers.
    BSTR both = SysAllocString(u"zz");
    EXPECT_EQ(internal->ResolveSelectAlias(0, both, &both, nullptr), E_FAIL);
    EXPECT_EQ(qx::Bstr::Adopt(both).view(), u"zz");
}

TEST_F(AliasResolver, LongListsAndItemsHaveNoLimit) {
    // Past the 200 list records and 1,023-byte items of a fixed layout.
    std::u16string sql = u"select ";
    for (int i = 0; i < 300; ++i)
        sql += u"e" + qx::Utf8ToWide(std::to_string(i)) + u" as c" +
               qx::Utf8ToWide(std::to_string(i)) + u", ";
    const std::u16string longName(3000, u'n');
    sql += u"f(x) " + longName + u" from t";
    Sql(sql.c_str());
    Answer a = Resolve(0, u"c250");
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.result, u"e250");
    EXPECT_EQ(a.index, 250);
    a = Resolve(1, longName.c_str());
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.result, u"f(x) " + longName);
    EXPECT_EQ(a.index, 300);
}

TEST_F(AliasResolver, ForwardEntryAtSlot78AsksMode0ThroughTheRawVtable) {
    Sql(kGoods);
    using Forward = HRESULT (*)(IQXDb*, BSTR, BSTR*);
    void* const* vtable = *reinterpret_cast<void* const* const*>(db.get());
    const auto forward = reinterpret_cast<Forward>(vtable[78]);

    const struct {
        const char16_t* name;
        HRESULT hr;
        const char16_t* result;
    } cases[] = {{u"c", S_OK, u"t.code"},
                 {u"name", S_OK, u"name"},
                 {u"t.code", E_FAIL, u"t.code"},  // mode 0: names are aliases
                 {u"zz", E_FAIL, u"zz"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        const qx::Bstr name(c.name);
        BSTR result = SysAllocString(u"old");
        const int64_t live = QxBstrLiveCount();
        EXPECT_EQ(forward(db.get(), name.get(), &result), c.hr);
        EXPECT_EQ(QxBstrLiveCount(), live);
        EXPECT_EQ(qx::Bstr::Adopt(result).view(), c.result);
    }
}

// With a result open, mode 0 takes the name to the field records first (ignoring case and
// qualifiers as the field look-up does) and reads only the item at that place.
TEST_F(AliasResolver, OpenFieldsPickTheItemInMode0) {
    db->put_Type(qxDBSqlite);
    Put(db.get(), &IQXDb::put_ConnectionString, qx::Utf8ToWide(component.dir / "data.db"));
    qx::Bstr error;
    for (const char16_t* statement : {u"create table goods(code text, price real, name text)",
                                      u"insert into goods values('A1', 12.5, 'Apple')"}) {
        ASSERT_EQ(db->Execute(qx::Bstr(statement).get(), error.Out()), S_OK) << Utf8(error.view());
    }
    Sql(kGoods);
    EXPECT_EQ(Resolve(0, u"TOP").hr, E_FAIL);  // no result yet: aliases compare exactly
    EXPECT_EQ(Resolve(0, u"top").result, u"max(price)");

    ASSERT_EQ(db->Open(), S_OK) << Utf8(qxtest::ErrorOf(db.get()).text);
    ASSERT_EQ(db->GetValues(), S_OK);
    const struct {
        const char16_t* sql;
        const char16_t* name;
        HRESULT hr;
        const char16_t* result;
        LONG index;
    } cases[] = {
        {kGoods, u"TOP", S_OK, u"max(price)", 1},
        {kGoods, u"goods.name", S_OK, u"name", 2},
        {kGoods, u"zz", E_FAIL, u"zz", -1},
        // The records still name the columns of the open result: "c" is column 0, so item 0
        // answers even though another item carries the alias "c".
        {u"select x as name, y as c, z from goods", u"c", S_OK, u"x", 0},
        {u"select y as c from goods", u"name", E_FAIL, u"name", -1},  // no item 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.sql) + " | " + Utf8(c.name));
        Sql(c.sql);
        const Answer a = Resolve(0, c.name);
        EXPECT_EQ(a.hr, c.hr);
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.index, c.index);
    }
    db->Close();
    Sql(kGoods);
    EXPECT_EQ(Resolve(0, u"TOP").hr, E_FAIL);
}

}  // namespace
