// Type 4 through the object: connect, execute, open, walk and read a real SQLite file.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/qxdb_fixture.h"

namespace {

using qxtest::ErrorOf;
using qxtest::Put;

class SqliteRoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db->put_Type(qxDBSqlite);
        Put(db.get(), &IQXDb::put_ConnectionString, qx::Utf8ToWide(component.dir / "data.db"));
        Exec(u"create table t(id integer, name text, note text)");
        Exec(u"insert into t values(1, 'one', null)");
        Exec(u"insert into t values(2, '\u4e8c', 'x')");
        Exec(u"insert into t values(3, 'three', 'y')");
    }
    void Exec(std::u16string_view sql) {
        qx::Bstr statement{sql};
        qx::Bstr error;
        ASSERT_EQ(db->Execute(statement.get(), error.Out()), S_OK) << qx::WideToUtf8(error.view());
    }
    HRESULT Open(std::u16string_view sql) {
        Put(db.get(), &IQXDb::put_Sql, sql);
        return db->Open();
    }
    std::u16string Value(const qx::Variant& index) {
        qx::Variant value;
        EXPECT_EQ(db->get_FieldValue(index.get(), value.Out()), S_OK);
        EXPECT_EQ(value.vt(), VT_BSTR);
        return std::u16string(qx::Bstr(value.get().bstrVal).view());
    }
    bool Eof() {
        VARIANT_BOOL v = 0;
        EXPECT_EQ(db->IsEOF(&v), S_OK);
        return v == VARIANT_TRUE;
    }
    LONG Count() {
        LONG n = -1;
        EXPECT_EQ(db->GetCount(&n), S_OK);
        return n;
    }

    qxtest::AttachedComponent component;
    qx::ComPtr<IQXDb> db = qxtest::CreateQXDb();
};

// Walking and reading the rows through IQXDb is a contract case (tests/contract).
TEST_F(SqliteRoadTest, RawRecordsOfTheCurrentRowAndTheirLookup) {
    ASSERT_EQ(Open(u"select id, name, note from t order by id"), S_OK);
    // The raw records a host reads, filled from the current row.
    qx::ComPtr<IQXDbInternal> internal;
    db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()));
    LONG count = 0;
    QXField* fields = nullptr;
    ASSERT_EQ(internal->GetFields(&count, &fields), S_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::u16string(fields[1].name), u"name");
    EXPECT_EQ(qx::Bstr(fields[2].value.bstrVal).view(), u"NULL");
    // Quotes go at the ends of the whole text and again at those of each part after a ".".
    for (const char16_t* name :
         {u"T.\"NAME\"", u"\"t.NAME\"", u"\"T\".\"NAME\"", u"t.\"name", u"a.b.\"Name\""}) {
        SCOPED_TRACE(qx::WideToAnsi(name));
        LONG index = -2;
        EXPECT_EQ(internal->FindFieldEx(qx::Bstr(name).get(), &index, nullptr), S_OK);
        EXPECT_EQ(index, 1);
    }
    LONG index = -2;
    EXPECT_EQ(internal->FindFieldEx(qx::Bstr(u"t.\"nam\"e").get(), &index, nullptr), S_OK);
    EXPECT_EQ(index, -1);  // only end quotes go
}

// The Filter and Sort properties go where the statement's keywords stand: a tab before FROM
// still takes the filter, and an "order by" inside a literal takes no sort.
TEST_F(SqliteRoadTest, FilterAndSortSeeTabsAndSkipLiterals) {
    auto ids = [&] {
        std::vector<std::u16string> out;
        for (; !Eof(); db->MoveNext()) {
            EXPECT_EQ(db->GetValues(), S_OK);
            out.push_back(Value(qx::Variant::Int(0)));
        }
        return out;
    };
    using Ids = std::vector<std::u16string>;
    Put(db.get(), &IQXDb::put_Filter, u"id > 1");
    ASSERT_EQ(Open(u"select id\tfrom t"), S_OK);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(ids(), (Ids{u"2", u"3"}));

    Put(db.get(), &IQXDb::put_Filter, u"id <> 2");
    ASSERT_EQ(Open(u"select id\r\n\tfrom t\r\n\torder\tby id"), S_OK);
    EXPECT_EQ(ids(), (Ids{u"1", u"3"}));

    Put(db.get(), &IQXDb::put_Filter, u"");
    Put(db.get(), &IQXDb::put_Sort, u"id desc");
    ASSERT_EQ(Open(u"select id from t where name <> 'x order by y'"), S_OK);
    EXPECT_EQ(ids(), (Ids{u"3", u"2", u"1"}));

    Put(db.get(), &IQXDb::put_Filter, u"note <> 'it''s'");
    ASSERT_EQ(Open(u"select id\tfrom t\twhere name <> 'it''s from'\torder\tby name"), S_OK);
    EXPECT_EQ(ids(), (Ids{u"3", u"2"}));  // by id desc first, then name
}

// The moves and MoveGoto are contract cases (tests/contract); an index beyond the columns is
// this type's own failure (ADO's answer is an empty value).
TEST_F(SqliteRoadTest, AnIndexBeyondTheColumnsFails) {
    ASSERT_EQ(Open(u"select id from t order by id"), S_OK);
    qx::Variant value;
    EXPECT_EQ(db->get_FieldValue(qx::Variant::Int(300).get(), value.Out()), E_FAIL);  // column 44
    EXPECT_NE(ErrorOf(db.get()).text.find(u"Invalid field index"), std::u16string::npos);
}

// What IQXDb reads of an empty result is a contract case (tests/contract).
TEST_F(SqliteRoadTest, EmptyResultHasEmptyRecordsAndDuplicatesReadTheirOwnNulls) {
    ASSERT_EQ(Open(u"select id, name from t where id > 10"), S_OK);
    qx::ComPtr<IQXDbInternal> internal;
    db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()));
    LONG count = 0;
    QXField* fields = nullptr;
    ASSERT_EQ(internal->GetFields(&count, &fields), S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::u16string(fields[1].name), u"name");
    EXPECT_EQ(fields[1].value.vt, VT_EMPTY);

    ASSERT_EQ(Open(u"select name as a, note as a from t where id = 1"), S_OK);
    EXPECT_EQ(Value(qx::Variant::Int(0)), u"one");
    EXPECT_EQ(Value(qx::Variant::Int(1)), u"NULL");
}

// A failing statement's texts and code are a contract case (tests/contract).
TEST_F(SqliteRoadTest, FailedConnectsLeaveTheirTextsAndNoStaleRows) {
    ASSERT_EQ(Open(u"select * from t"), S_OK);
    Put(db.get(), &IQXDb::put_ConnectionString, qx::Utf8ToWide(component.dir.path() + "/"));
    EXPECT_EQ(db->Open(), E_FAIL);  // the failed connect drops the rows it held
    EXPECT_EQ(ErrorOf(db.get()).text,
              u"Sqlite\u6570\u636e\u5e93\u6587\u4ef6\u4e0d\u5b58\u5728\uff01");
    EXPECT_EQ(Value(qx::Variant::Int(0)), u"");
    Put(db.get(), &IQXDb::put_ConnectionString, u"");
    qx::Bstr bad(u"insert into nowhere values(1)");
    qx::Bstr error;
    EXPECT_EQ(db->Execute(bad.get(), error.Out()), E_FAIL);
    EXPECT_EQ(ErrorOf(db.get()).text,
              u"Sqlite\u6570\u636e\u5e93\u8fde\u63a5\u4e32\u4e0d\u80fd\u4e3a\u7a7a\uff01");
}

TEST_F(SqliteRoadTest, DisconnectKeepsTheResultAndTransactionsRollBack) {
    ASSERT_EQ(Open(u"select id from t order by id"), S_OK);
    EXPECT_EQ(db->Disconnect(), S_OK);
    EXPECT_EQ(db->MoveLast(), S_OK);
    EXPECT_EQ(Value(qx::Variant::Int(0)), u"3");

    EXPECT_EQ(db->BeginTrans(), E_FAIL);  // transactions do not reconnect
    EXPECT_FALSE(ErrorOf(db.get()).text.empty());
    Exec(u"update t set note = 'z' where id = 3");  // a statement does
    EXPECT_EQ(db->BeginTrans(), S_OK);
    Exec(u"delete from t");
    EXPECT_EQ(db->RollbackTrans(), S_OK);
    ASSERT_EQ(Open(u"select count(*) from t"), S_OK);
    EXPECT_EQ(Value(qx::Variant::Int(0)), u"3");

    qx::ComPtr<IQXDbInternal> internal;
    db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()));
    Put(db.get(), &IQXDb::put_Sql, u"select id from t");
    ASSERT_EQ(internal->OpenStructure(nullptr), S_OK);
    qx::Bstr effective;
    internal->GetEffectiveSql(effective.Out());
    EXPECT_EQ(effective.view(), u"select id from t");  // no "1=2" for this type
    EXPECT_EQ(Count(), 3);
}

}  // namespace

namespace {

// A transaction begun before anything else: the file is opened first, so the statements
// that follow are inside it and a rollback undoes them.
TEST_F(SqliteRoadTest, FirstRequestBeginsATransactionThatHoldsWhatFollows) {
    qx::ComPtr<IQXDb> fresh = qxtest::CreateQXDb();
    fresh->put_Type(qxDBSqlite);
    Put(fresh.get(), &IQXDb::put_ConnectionString, qx::Utf8ToWide(component.dir / "data.db"));
    ASSERT_EQ(fresh->BeginTrans(), S_OK);
    qx::Bstr statement(u"delete from t"), error;
    ASSERT_EQ(fresh->Execute(statement.get(), error.Out()), S_OK);
    EXPECT_EQ(fresh->RollbackTrans(), S_OK);
    ASSERT_EQ(Open(u"select count(*) from t"), S_OK);
    EXPECT_EQ(Value(qx::Variant::Int(0)), u"3");
}

// A failed open tells its reason through the object's error; the host's error place stays.
TEST_F(SqliteRoadTest, FailedOpenLeavesTheHostsErrorPlace) {
    qx::ComPtr<IQXDbInternal> internal;
    db->QueryInterface(IID_IQXDbInternal, reinterpret_cast<void**>(internal.Out()));
    struct Case {
        const char16_t* connectionString;  // null: the test's file
        const char16_t* sql;
    };
    for (const Case& c : {Case{nullptr, u"select * from nowhere"}, Case{u"", u"select * from t"}}) {
        SCOPED_TRACE(qx::WideToAnsi(c.sql));
        if (c.connectionString) Put(db.get(), &IQXDb::put_ConnectionString, c.connectionString);
        Put(db.get(), &IQXDb::put_Sql, c.sql);
        const qx::Bstr given(u"the host's");
        BSTR place = given.Copy();
        EXPECT_EQ(internal->OpenInternal(&place), E_FAIL);
        EXPECT_EQ(qx::Bstr::Adopt(place).view(), u"the host's");
        EXPECT_NE(ErrorOf(db.get()).text, u"");
    }
}

}  // namespace
