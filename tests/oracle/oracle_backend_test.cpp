// Type 1 through the object against the stand-in OCI client: opens that walk across fetch
// blocks, the field records of every kind, the count query, statements and their ORA errors,
// the session's life and transactions, log-on failures, and what the back-end leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/oracle/oracle_fixture.h"

namespace {

using qxoracle::Cell;
using qxoracle::OracleTest;
using qxoracle::Store;
using qxoracle::Strings;
using qxtest::ErrorOf;

// Row i (from 1) of the items table: every seventh amount and every eleventh name NULL.
struct Item {
    std::u16string id, amount, made, name;
};

Item ItemAt(int i) {
    char made[32];
    std::snprintf(made, sizeof made, "2024-%02d-%02d %02d:%02d:%02d", i % 12 + 1, i % 28 + 1,
                  i % 24, i % 60, (i * 7) % 60);
    Item item{qx::Utf8ToWide(std::to_string(i)), qx::Utf8ToWide(std::to_string(i) + ".25"),
              qx::Utf8ToWide(made), qx::Utf8ToWide("item " + std::to_string(i))};
    if (i % 7 == 0) item.amount = u"<VT_NULL>";
    if (i % 11 == 0) item.name = u"<VT_NULL>";
    return item;
}

class OracleBackendTest : public OracleTest {
  protected:
    void SetUp() override {
        OracleTest::SetUp();
        std::string sql =
            "CREATE TABLE items(id NUMBER(10), amount NUMBER(10,2), made DATE, "
            "name VARCHAR2(30));";
        for (int i = 1; i <= 250; ++i) {
            char made[32];
            std::snprintf(made, sizeof made, "2024-%02d-%02d %02d:%02d:%02d", i % 12 + 1,
                          i % 28 + 1, i % 24, i % 60, (i * 7) % 60);
            sql += "INSERT INTO items VALUES (" + std::to_string(i) + ", " +
                   (i % 7 == 0 ? "NULL" : std::to_string(i) + ".25") + ", '" + made + "', " +
                   (i % 11 == 0 ? "NULL" : "'item " + std::to_string(i) + "'") + ");";
        }
        sql +=
            "CREATE TABLE t(id NUMBER(10), note VARCHAR2(20));"
            "INSERT INTO t VALUES (1, 'one');";
        Store(store_, sql);
        db_ = Db();
    }

    static Item Current(const qx::ComPtr<IQXDb>& db) {
        QXFieldArray& fields = qxtest::Impl(db).Fields();
        EXPECT_EQ(fields.size(), 4u);
        return {Cell(fields[0].value), Cell(fields[1].value), Cell(fields[2].value),
                Cell(fields[3].value)};
    }

    qx::ComPtr<IQXDb> db_;
};

bool operator==(const Item& a, const Item& b) {
    return a.id == b.id && a.amount == b.amount && a.made == b.made && a.name == b.name;
}
void PrintTo(const Item& item, std::ostream* out) {
    *out << qx::WideToUtf8(item.id + u"|" + item.amount + u"|" + item.made + u"|" + item.name);
}

// The records are filled at the open and at each move, across the blocks of 100 rows that
// the layer fetches; past the last row they hold their kinds with no value.
TEST_F(OracleBackendTest, OpenWalksEveryRowAcrossFetchBlocks) {
    ASSERT_EQ(Open(db_.get(), u"select id, amount, made, name from items order by id"), S_OK)
        << qx::WideToUtf8(ErrorOf(db_.get()).text);
    LONG columns = 0;
    EXPECT_EQ(db_->get_FieldCount(&columns), S_OK);
    EXPECT_EQ(columns, 4);
    QXFieldArray& fields = qxtest::Impl(db_).Fields();
    struct Record {
        const char16_t* name;
        int32_t numeric, scale, length;
        int16_t dateKind;
    };
    const Record records[] = {{u"ID", 1, 0, 22, 0},
                              {u"AMOUNT", 1, 2, 22, 0},
                              {u"MADE", 0, 0, 8, 1},
                              {u"NAME", 0, 0, 31, 0}};
    for (size_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(std::u16string(fields[c].name), records[c].name);
        EXPECT_EQ(fields[c].numeric, records[c].numeric);
        EXPECT_EQ(fields[c].scale, records[c].scale);
        EXPECT_EQ(fields[c].length, records[c].length);
        EXPECT_EQ(fields[c].dateKind, records[c].dateKind);
    }
    EXPECT_EQ(fields[0].value.vt, VT_R8);
    EXPECT_EQ(fields[2].value.vt, VT_BSTR);
    int walked = 0;
    for (; !Eof(db_.get()) && walked < 300; ++walked) {
        ASSERT_EQ(db_->GetValues(), S_OK);
        ASSERT_EQ(Current(db_), ItemAt(walked + 1)) << "row " << walked + 1;
        ASSERT_EQ(db_->MoveNext(), S_OK);
        // The previous values are the row just left, numbers included.
        EXPECT_EQ(Cell(fields[0].previous), ItemAt(walked + 1).id);
    }
    EXPECT_EQ(walked, 250);
    EXPECT_EQ(Current(db_), (Item{u"0", u"0", u"<null BSTR>", u"<null BSTR>"}));
    EXPECT_EQ(db_->MoveNext(), S_OK);
    EXPECT_TRUE(Eof(db_.get()));
}

TEST_F(OracleBackendTest, EmptyResultDescribesEveryRecordWithNoValue) {
    ASSERT_EQ(Open(db_.get(), u"select id, amount, made, name from items where id > 1000"), S_OK);
    EXPECT_TRUE(Eof(db_.get()));
    QXFieldArray& fields = qxtest::Impl(db_).Fields();
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(Current(db_), (Item{u"0", u"0", u"<null BSTR>", u"<null BSTR>"}));
    EXPECT_EQ(fields[1].numeric, 1);
    EXPECT_EQ(fields[1].scale, 2);
    EXPECT_EQ(fields[1].length, 22);
    EXPECT_EQ(fields[2].dateKind, 1);
    EXPECT_EQ(fields[2].length, 8);
    EXPECT_EQ(fields[3].length, 31);
    EXPECT_EQ(std::u16string(fields[3].name), u"NAME");
}

TEST_F(OracleBackendTest, NumbersDatesAndTextsAsThePartGivesThem) {
    Store(store_,
          "CREATE TABLE v(price NUMBER(10,2), made DATE, label VARCHAR2(30));"
          "INSERT INTO v VALUES (12.5, '2024-01-05 09:07:00', '" +
              qx::WideToUtf8(u"中文 label") + "');");
    for (UINT codePage : {936u, 65001u}) {
        SCOPED_TRACE(codePage);
        QxSetAnsiCodePage(codePage);
        qx::ComPtr<IQXDb> db = Db();
        ASSERT_EQ(Open(db.get(), u"select price, made, label from v"), S_OK)
            << qx::WideToUtf8(ErrorOf(db.get()).text);
        QXFieldArray& fields = qxtest::Impl(db).Fields();
        EXPECT_EQ(fields[0].value.vt, VT_R8);
        EXPECT_EQ(fields[0].value.dblVal, 12.5);
        EXPECT_EQ(Cell(fields[1].value), u"2024-01-05 09:07:00");
        EXPECT_EQ(Cell(fields[2].value), u"中文 label");
    }
}

// A count query runs on the object's session and closes again without logging off: the
// pending change stays pending, counted by its own session and by no other.
TEST_F(OracleBackendTest, CountQueryKeepsPendingChangesAndRollbackUndoesThem) {
    ASSERT_EQ(Exec(db_.get(), u"insert into t values (2, 'two')"), S_OK);
    ASSERT_EQ(Open(db_.get(), u"select id from t", true), S_OK);
    EXPECT_EQ(Count(db_.get()), 2);
    EXPECT_EQ(db_->Close(), S_OK);
    EXPECT_EQ(Committed(u"select id from t order by id"), Strings{u"1"});
    EXPECT_EQ(db_->RollbackTrans(), S_OK);
    ASSERT_EQ(Open(db_.get(), u"select id from t", true), S_OK);
    EXPECT_EQ(Count(db_.get()), 1);
    // A plain open leaves the count as the last count query found it.
    ASSERT_EQ(Open(db_.get(), u"select id from items"), S_OK);
    EXPECT_EQ(Count(db_.get()), 1);
}

// A query that runs alone but not inside the count's wrapping (its remark swallows the
// wrapping's end): the open succeeds, the count's failure stays in the error text.
TEST_F(OracleBackendTest, FailedCountQueryLeavesItsTextAndACountOfNought) {
    ASSERT_EQ(Open(db_.get(), u"select id from t", true), S_OK);
    ASSERT_EQ(Count(db_.get()), 1);
    EXPECT_EQ(Open(db_.get(), u"select id from t -- a remark", true), S_OK);
    EXPECT_EQ(Count(db_.get()), 0);
    EXPECT_EQ(ErrorOf(db_.get()).text.rfind(u"(OCI_ERROR) ORA-", 0), 0u)
        << qx::WideToUtf8(ErrorOf(db_.get()).text);
    EXPECT_FALSE(Eof(db_.get()));
}

TEST_F(OracleBackendTest, StatementErrorsCarryTheOracleNumberAndText) {
    std::u16string argument;
    EXPECT_EQ(Exec(db_.get(), u"insert into nosuch values (1)", &argument), E_FAIL);
    const std::u16string text = u"(OCI_ERROR) ORA-00942: table or view does not exist\n\n";
    EXPECT_EQ(argument, text);
    EXPECT_EQ(ErrorOf(db_.get()).text, text);
    EXPECT_EQ(ErrorOf(db_.get()).code, 942);
    // An open's failure gives the text and leaves the code.
    EXPECT_EQ(Open(db_.get(), u"select * from nosuch"), E_FAIL);
    EXPECT_EQ(ErrorOf(db_.get()).text, text);
    EXPECT_EQ(ErrorOf(db_.get()).code, 0);
    // An empty statement runs nothing and succeeds.
    EXPECT_EQ(Exec(db_.get(), u""), S_OK);
}

// The session ends (committing what is pending, as Oracle does) at Disconnect, at the
// object's end and at a request with other connection properties; Close, the count query
// and a failed request keep it.
TEST_F(OracleBackendTest, SessionEndsOnlyWhereItShould) {
    struct Case {
        const char* what;
        void (*step)(qx::ComPtr<IQXDb>& db);
        bool ended;
    };
    const Case cases[] = {
        {"Close", [](qx::ComPtr<IQXDb>& db) { db->Close(); }, false},
        {"an open", [](qx::ComPtr<IQXDb>& db) { Open(db.get(), u"select id from t", true); },
         false},
        {"a failed statement",
         [](qx::ComPtr<IQXDb>& db) { Exec(db.get(), u"insert into nosuch values (1)"); }, false},
        {"Disconnect", [](qx::ComPtr<IQXDb>& db) { db->Disconnect(); }, true},
        {"the object's end", [](qx::ComPtr<IQXDb>& db) { db.Reset(); }, true},
        {"another user",
         [](qx::ComPtr<IQXDb>& db) {
             qxtest::Put(db.get(), &IQXDb::put_User, u"ADAMS");
             qxtest::Put(db.get(), &IQXDb::put_Password, u"wood");
             Open(db.get(), u"select id from t");
         },
         true},
        {"another character set",
         [](qx::ComPtr<IQXDb>& db) {
             qxtest::Put(db.get(), &IQXDb::put_Charset, u"873");
             Exec(db.get(), u"update t set note = note");
         },
         true},
    };
    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qx::ComPtr<IQXDb> db = Db();
        const std::u16string key = qx::Utf8ToWide(std::to_string(++id));
        ASSERT_EQ(Exec(db.get(), u"insert into t values (" + key + u", 'x')"), S_OK);
        EXPECT_EQ(Committed(u"select id from t where id = " + key), Strings{});
        c.step(db);
        EXPECT_EQ(Committed(u"select id from t where id = " + key),
                  c.ended ? Strings{key} : Strings{});
    }
}

// A changed password takes effect at the next request: that log-on fails, after the old
// session ended.
TEST_F(OracleBackendTest, ChangedPropertiesTakeEffectAtTheNextRequest) {
    ASSERT_EQ(Open(db_.get(), u"select id from t"), S_OK);
    qxtest::Put(db_.get(), &IQXDb::put_Password, u"wrong");
    EXPECT_EQ(Open(db_.get(), u"select id from t"), E_FAIL);
    EXPECT_NE(ErrorOf(db_.get()).text.find(u"ORA-01017"), std::u16string::npos);
    qxtest::Put(db_.get(), &IQXDb::put_Password, u"tiger");
    EXPECT_EQ(Open(db_.get(), u"select id from t"), S_OK);
}

// Connect logs on once; the open after it runs on that session, even after the password
// changed in the store. A failed Connect leaves no error text and logs why.
TEST_F(OracleBackendTest, ConnectLogsOnOnceAndItsFailureIsLogged) {
    ASSERT_EQ(db_->Connect(), S_OK);
    Store(store_, "UPDATE oci_users SET password = 'changed' WHERE username = 'SCOTT';");
    EXPECT_EQ(Open(db_.get(), u"select id from t"), S_OK)
        << qx::WideToUtf8(ErrorOf(db_.get()).text);

    qx::ComPtr<IQXDb> refused = Db(u"SCOTT", u"Pw-Not-Shown");
    EXPECT_EQ(refused->Connect(), E_FAIL);
    EXPECT_EQ(ErrorOf(refused.get()).text, u"");
    const std::u16string log = LogText();
    EXPECT_NE(log.find(u"!\t(OCI_ERROR) ORA-01017: invalid username/password; logon denied"),
              std::u16string::npos)
        << qx::WideToUtf8(log);
    EXPECT_EQ(log.find(u"Pw-Not-Shown"), std::u16string::npos);
    EXPECT_EQ(log.find(u"tiger"), std::u16string::npos);
}

// With Password unset no log-on is tried: the statement's handle allocation fails.
TEST_F(OracleBackendTest, UnsetPasswordTriesNoLogOn) {
    qx::ComPtr<IQXDb> db = Db();
    EXPECT_EQ(db->put_Password(nullptr), S_OK);
    EXPECT_EQ(Open(db.get(), u"select id from t"), E_FAIL);
    EXPECT_EQ(ErrorOf(db.get()).text, u"(OCI_INVALID_HANDLE)\n");
    std::u16string argument;
    EXPECT_EQ(Exec(db.get(), u"delete from t", &argument), E_FAIL);
    EXPECT_EQ(argument, u"(OCI_INVALID_HANDLE)\n");
}

// The transaction calls log on when nothing else did; their failure is E_FAIL, with the
// reason in the object's error and the component's words in their own text.
TEST_F(OracleBackendTest, TransactionsLogOnByThemselvesAndTellTheirFailures) {
    qx::Bstr text;
    EXPECT_EQ(Backend(db_).BeginTrans_Inter_Oracle(text.Out()), 1);
    EXPECT_EQ(text.view(), u"");
    EXPECT_FALSE(text.is_null());
    EXPECT_EQ(db_->CommitTrans(), S_OK);
    EXPECT_EQ(db_->RollbackTrans(), S_OK);
    ASSERT_NE(Backend(db_).Connection(), nullptr);
    EXPECT_TRUE(Backend(db_).Connection()->is_opened());

    struct Case {
        int (OracleBackend::*call)(BSTR*);
        HRESULT (IQXDb::*request)();
        const char16_t* text;
    };
    for (const Case& c :
         {Case{&OracleBackend::CommitTrans_Inter_Oracle, &IQXDb::CommitTrans, u"提交事务失败"},
          Case{&OracleBackend::RollbackTrans_Inter_Oracle, &IQXDb::RollbackTrans,
               u"回滚事务失败"}}) {
        qx::ComPtr<IQXDb> refused = Db(u"SCOTT", u"wrong");
        EXPECT_EQ((refused.get()->*c.request)(), E_FAIL);
        qx::ComPtr<IQXDb> again = Db(u"SCOTT", u"wrong");
        EXPECT_EQ((Backend(again).*c.call)(text.Out()), 0);
        EXPECT_EQ(text.view(), c.text);
        EXPECT_NE(ErrorOf(again.get()).text.find(u"ORA-01017"), std::u16string::npos);
    }
}

// A text longer than its column's buffer fails the fetch of its block: in the open's first
// block the open fails, in a later block the move does, each with the column's name.
TEST_F(OracleBackendTest, CutTextsFailTheirBlockWithTheColumnsName) {
    Store(store_,
          "CREATE TABLE cut(id NUMBER(10), code VARCHAR2(5));"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
          "INSERT INTO cut SELECT i, CASE i WHEN 150 THEN 'far too long' ELSE 'ok' END FROM n;");
    ASSERT_EQ(Open(db_.get(), u"select id, code from cut order by id"), S_OK);
    HRESULT moved = S_OK;
    int moves = 0;
    while (moved == S_OK && moves < 200 && !Eof(db_.get())) {
        moved = db_->MoveNext();
        ++moves;
    }
    EXPECT_EQ(moved, E_FAIL);
    EXPECT_EQ(moves, 100);
    const std::u16string text = ErrorOf(db_.get()).text;
    EXPECT_NE(text.find(u"ORA-24345"), std::u16string::npos) << qx::WideToUtf8(text);
    EXPECT_NE(text.find(u"CODE"), std::u16string::npos);

    EXPECT_EQ(Open(db_.get(), u"select id, code from cut where id > 140"), E_FAIL);
    EXPECT_NE(ErrorOf(db_.get()).text.find(u"ORA-24345"), std::u16string::npos);
    EXPECT_TRUE(Eof(db_.get()));
    EXPECT_EQ(Backend(db_).Query(), nullptr);
    EXPECT_EQ(qxtest::Impl(db_).Fields().size(), 0u);
}

// Everything the back-end makes goes with the object: no handle of the client is left.
TEST_F(OracleBackendTest, ObjectsLeaveNoHandleBehind) {
    {
        qx::ComPtr<IQXDb> db = Db();
        ASSERT_EQ(Open(db.get(), u"select id, amount from items", true), S_OK);
        ASSERT_EQ(db->MoveNext(), S_OK);
        ASSERT_EQ(Exec(db.get(), u"update t set note = 'y'"), S_OK);
        ASSERT_EQ(db->CommitTrans(), S_OK);
        qx::ComPtr<IQXDb> refused = Db(u"SCOTT", u"wrong");
        EXPECT_EQ(refused->Connect(), E_FAIL);
        EXPECT_EQ(Open(refused.get(), u"select 1 from dual"), E_FAIL);
    }
    db_.Reset();
    EXPECT_EQ(LiveHandles(), 0u);
    EXPECT_TRUE(boxes_.empty());
}

// Records that carry a raw buffer of their own: a 7-byte Oracle DATE, a UTF-16 text, a NULL;
// a number record keeps its value.
TEST_F(OracleBackendTest, RawBuffersGiveTheirValues) {
    QXFieldArray& fields = qxtest::Impl(db_).Fields();
    ASSERT_TRUE(fields.Allocate(4));
    const auto buffer = [](const void* bytes, size_t size) {
        void* made = std::malloc(size);
        std::memcpy(made, bytes, size);
        return made;
    };
    const unsigned char date[7] = {120, 124, 1, 5, 10, 8, 1};
    fields[0].dateKind = 1;
    fields[0].rawBuffer = buffer(date, sizeof date);
    const char16_t text[] = u"中文";
    fields[1].rawBuffer = buffer(text, sizeof text);
    fields[2].rawBuffer = buffer(text, sizeof text);
    fields[2].indicator = -1;
    fields[2].value.vt = VT_I4;
    fields[3].numeric = 1;
    fields[3].rawBuffer = buffer(text, sizeof text);
    fields[3].value.vt = VT_R8;
    fields[3].value.dblVal = 2.5;
    EXPECT_EQ(Backend(db_).GetValues_Oracle(), 1);
    EXPECT_EQ(Cell(fields[0].value), u"2024-01-05 09:07:00");
    EXPECT_EQ(Cell(fields[1].value), u"中文");
    EXPECT_EQ(Cell(fields[2].value), u"<empty>");
    EXPECT_EQ(Cell(fields[3].value), u"2.5");
}

TEST_F(OracleBackendTest, WithoutTheClientLibraryEveryRequestFailsWithItsText) {
    UseClientIn(qxoracle::kLackingDir);
    qx::ComPtr<IQXDb> db = Db();
    EXPECT_EQ(Open(db.get(), u"select id from t"), E_FAIL);
    EXPECT_EQ(ErrorOf(db.get()).text.rfind(u"(EC_ENV_CREATE_FAILED)", 0), 0u)
        << qx::WideToUtf8(ErrorOf(db.get()).text);
    EXPECT_EQ(Exec(db.get(), u"delete from t"), E_FAIL);
    EXPECT_EQ(db->CommitTrans(), E_FAIL);
    EXPECT_FALSE(boxes_.empty());
}

}  // namespace
