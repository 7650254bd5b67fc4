// The Sybase back-end through the object, against the stand-in library: cursors read in
// batches, values and NULLs, the count, statements and transactions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/sybase/sybase_globals.h"
#include "core/pool/global_conn_list.h"
#include "platform/com/com_runtime.h"
#include "tests/support/attached_component.h"
#include "tests/support/qxdb_fixture.h"
#include "tests/sybase/sybase_support.h"

namespace {

class SybaseBackendTest : public ::testing::Test {
  protected:
    SybaseBackendTest() : component(false) {}
    void SetUp() override {
        std::string rows = "create table t(id int, name varchar(20), born datetime, amount money);";
        // Values follow the row number: i = 3 inserts (3,'n3','2024-03-05 07:08:09',3.5), which
        // lets a test work out what any row must read as.
        for (int i = 1; i <= 25; ++i)
            rows += "insert into t values(" + std::to_string(i) + ",'n" + std::to_string(i) +
                    "','2024-03-05 07:08:09'," + std::to_string(i) + ".5);";
        rows += "create table e(id int); create table one(id int, name varchar(5), born datetime);"
                "insert into one values(null, null, null);";
        servers.AddServer("TEST", "rep", "s3cret", "sales", rows);
        qxtest::CreateSybaseSetupKey();
        component.Attach();
        CoInitialize(nullptr);
        db = qxtest::CreateQXDb();
        db->put_Type(qxDBSybase);
        db->put_Server(qx::Bstr(u"TEST").get());
        db->put_Database(qx::Bstr(u"sales").get());
        db->put_User(qx::Bstr(u"rep").get());
        db->put_Password(qx::Bstr(u"s3cret").get());
    }
    void TearDown() override {
        // The object is released first, while COM is still initialised; then the idle connections
        // are freed, so that none outlives this test's servers.
        db = nullptr;
        FreeIdleGlobalConnections();
        CoUninitialize();
    }
    HRESULT Open(const std::u16string& sql, LONG fetchCount) {
        // The batch size and the text are set before Open, which takes neither as an argument. The
        // same object is reopened for several queries within one test.
        db->put_FetchCount(fetchCount);
        db->put_Sql(qx::Bstr(sql).get());
        return db->Open();
    }
    std::u16string Value(LONG column) {
        VARIANT index{};
        index.vt = VT_I4;
        index.lVal = column;
        VARIANT value{};
        db->get_FieldValue(index, &value);
        // A value that is not a BSTR, or a null BSTR, gives empty text, so a failed get_FieldValue
        // and a database NULL look the same to the caller.
        std::u16string text = value.vt == VT_BSTR && value.bstrVal ? value.bstrVal : u"";
        VariantClear(&value);
        return text;
    }
    // The first column of every row, walked as a host walks them.
    std::vector<std::u16string> Walk() {
        std::vector<std::u16string> seen;
        VARIANT_BOOL eof = VARIANT_FALSE;
        // The limit of 100 ends the walk if the end of the rows is never reported; the largest
        // table here has 25. A failing IsEOF ends it too.
        while (db->IsEOF(&eof) == S_OK && eof == VARIANT_FALSE && seen.size() < 100) {
            // GetValues comes before the field is read, and MoveNext after it, so that the text
            // belongs to the current row.
            db->GetValues();
            seen.push_back(Value(0));
            db->MoveNext();
        }
        return seen;
    }

    qxtest::AttachedComponent component;
    qxtest::StandinServers servers;
    qx::ComPtr<IQXDb> db;
};

TEST_F(SybaseBackendTest, RowsArriveInBatchesAcrossBoundariesAndEndAtTheLastRow) {
    struct Case {
        std::u16string sql;
        LONG fetchCount;
        size_t rows;
        LONG count;
    };
    // With a fetch count of 10, 25 rows need two full batches and one of 5, so the walk crosses
    // two boundaries and ends inside a batch. The other cases cover a count of 0, a single row and
    // an empty table.
    for (const Case& c : {Case{u"select id from t", 10, 25, 25}, Case{u"select id from t", 0, 25, 25},
                          Case{u"select id from t where id = 7", 10, 1, 1},
                          Case{u"select id from e", 10, 0, 0}}) {
        ASSERT_EQ(Open(c.sql, c.fetchCount), S_OK);
        const std::vector<std::u16string> seen = Walk();
        ASSERT_EQ(seen.size(), c.rows);
        // Rows must come in order without gap or repeat: seen[0] is "1" and seen[24] is "25". The
        // single-row case is left out, since its id is 7 and not 1.
        for (size_t i = 0; i < seen.size() && c.rows > 1; ++i)
            EXPECT_EQ(seen[i], std::u16string(qx::AnsiToWide(std::to_string(i + 1))));
        LONG count = -1;
        db->GetCount(&count);
        EXPECT_EQ(count, c.count);
        LONG fetch = 0;
        db->get_FetchCount(&fetch);
        // A requested 0 does not read back as 0 but as 2; a positive count reads back unchanged.
        EXPECT_EQ(fetch, c.fetchCount > 0 ? c.fetchCount : 2);
    }
}

TEST_F(SybaseBackendTest, ValuesOfEachTypeAndNullsReadAsEmptyText) {
    ASSERT_EQ(Open(u"select id, name, born, amount from t where id = 3", 4), S_OK);
    db->GetValues();
    EXPECT_EQ(Value(0), u"3");
    EXPECT_EQ(Value(1), u"n3");
    EXPECT_EQ(Value(2), u"2024-03-05 07:08:09");
    EXPECT_EQ(Value(3), u"3.5");
    ASSERT_EQ(Open(u"select id, name, born from one", 4), S_OK);
    db->GetValues();
    // The three columns are an int, a varchar and a datetime, so NULL is checked for three types.
    for (LONG i = 0; i < 3; ++i)
        EXPECT_EQ(Value(i), u"") << i;
}

TEST_F(SybaseBackendTest, AFailedCountQueryLeavesNoCountAndTheRowsAreWalkedToTheEnd) {
    // The stand-in refuses "order by" nowhere, so a count query over a bad text fails alone:
    // a name that only the main query's database knows is not possible here; use a text whose
    // derived table the count cannot wrap (a trailing comment).
    ASSERT_EQ(Open(u"select id from t where id < 4 -- c", 2), S_OK);
    // The main query still gives ids 1, 2 and 3 at two rows a batch, although its count failed.
    EXPECT_EQ(Walk().size(), 3u);
    LONG count = -1;
    db->GetCount(&count);
    // The variable starts at -1, so a 0 here was written by GetCount and is not a leftover.
    EXPECT_EQ(count, 0);
}

TEST_F(SybaseBackendTest, ExecuteErrorsKeepTheServersMessageAndTransactionsShowToOthers) {
    qx::Bstr error;
    EXPECT_EQ(db->Execute(qx::Bstr(u"insert into nowhere values(1)").get(), error.Out()), E_FAIL);
    // Execute hands back a fixed general text; the server's own number and message come through
    // GetError below.
    EXPECT_EQ(error.view(), u"SQL\u6267\u884c\u5931\u8d25\uff01\u8be6\u60c5\u8bf7\u53c2\u8003"
                            u"\u7cfb\u7edf\u65e5\u5fd7\u3002");
    LONG code = 0;
    qx::Bstr text;
    db->GetError(&code, text.Out());
    EXPECT_EQ(code, 208);
    EXPECT_NE(std::u16string(text.view()).find(u"no such table"), std::u16string::npos);

    EXPECT_EQ(db->BeginTrans(), S_OK);
    EXPECT_EQ(db->Execute(qx::Bstr(u"insert into e values(1)").get(), error.Out()), S_OK);
    // Read through servers and not through db: the row inserted in the open transaction must not
    // be counted yet.
    EXPECT_EQ(servers.Column("TEST", "sales", "select count(*) from e"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(db->RollbackTrans(), S_OK);
    EXPECT_EQ(db->RollbackTrans(), E_FAIL);  // none open: the failure shows
    EXPECT_EQ(db->BeginTrans(), S_OK);
    EXPECT_EQ(db->Execute(qx::Bstr(u"insert into e values(2)").get(), error.Out()), S_OK);
    EXPECT_EQ(db->CommitTrans(), S_OK);
    // A lone 2 proves both halves: the rollback dropped the 1, and the commit kept the 2.
    EXPECT_EQ(servers.Column("TEST", "sales", "select id from e"), std::vector<std::string>{"2"});
}

}  // namespace
