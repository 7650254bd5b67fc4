// Type 2 queries through the object against the stand-in library: cursors read in batches,
// the count, values and NULLs of every converted type, and what a failed open leaves.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/sybase/sybase_object_fixture.h"

namespace {

using qxtest::Numbers;
using qxtest::Put;

std::string Rows(int count) {
    std::string sql = "create table t(id int, name varchar(20));";
    for (int i = 1; i <= count; ++i)
        sql += "insert into t values(" + std::to_string(i) + ",'n" + std::to_string(i) + "');";
    return sql;
}

class SybaseQuery : public qxtest::SybaseObjectTest {
  protected:
    void SetUp() override {
        Start(Rows(25) +
              "create table e(id int);"
              "create table typed(c char(4), vc varchar(10), tx text, ti tinyint, si smallint,"
              " i int, r real, f float, b bit, m money, sm smallmoney, n numeric(10,2),"
              " d decimal(8,3), dt datetime, sdt smalldatetime, img image, bin varbinary(8));"
              "insert into typed values('ab', 'vcv', 'long text', 255, -32768, -2147483648,"
              " 1.5, -0.125, 1, 12.3456, -3.5, 12345678.91, -1.5, '2024-03-05 07:08:09',"
              " '1999-12-31 23:59', x'0102', x'ff');"
              "insert into typed values(null, null, null, null, null, null, null, null, null,"
              " null, null, null, null, null, null, null, null);"
              "create table dates(dt datetime);"
              "insert into dates values('1900-01-01 00:00:00'); insert into dates values(null);"
              "insert into dates values('2024-03-05 07:08:09');");
    }
};

TEST_F(SybaseQuery, RowsArriveInBatchesAcrossBoundariesAndEndAtTheServersEndOfData) {
    struct Case {
        const char16_t* sql;
        LONG fetchCount;
        std::vector<std::u16string> rows;
        LONG count;
    };
    const Case cases[] = {
        {u"select id from t", 10, Numbers(1, 25), 25},  // two full batches and a part
        {u"select id from t where id <= 20", 10, Numbers(1, 20), 20},  // full batches only
        {u"select id from t", 0, Numbers(1, 25), 25},                  // batches of 2
        {u"select id from t where id <= 5", -3, Numbers(1, 5), 5},
        {u"select id from t where id = 7", 10, Numbers(7, 7), 1},
        {u"select id from t where id <= 5", 1, Numbers(1, 5), 5},
        {u"select id from e", 10, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qx::WideToUtf8(c.sql) + " / " + std::to_string(c.fetchCount));
        ASSERT_EQ(Open(c.sql, c.fetchCount), S_OK);
        LONG fetch = 0;
        db->get_FetchCount(&fetch);
        EXPECT_EQ(fetch, c.fetchCount > 0 ? c.fetchCount : 2);
        EXPECT_EQ(Walk(), c.rows);
        EXPECT_EQ(Count(), c.count);
        // At the end it stays at the end, and a value read there is empty, never a stale slot.
        db->MoveNext();
        EXPECT_TRUE(AtEnd());
        db->GetValues();
        EXPECT_EQ(Value(0), u"<empty>");
    }
}

// The query's own rows keep to the slots its buffers were made with.
TEST_F(SybaseQuery, AFetchCountWrittenWhileAQueryIsOpenWaitsForTheNextOpen) {
    ASSERT_EQ(Open(u"select id from t", 4), S_OK);
    db->put_FetchCount(50);
    EXPECT_EQ(Walk(), Numbers(1, 25));
}

TEST_F(SybaseQuery, AFailedCountQueryLeavesNoCountAndTheRowsAreWalkedToTheEnd) {
    // The trailing comment swallows the closing parenthesis of the count query alone.
    ASSERT_EQ(Open(u"select id from t where id < 4 -- c", 2), S_OK);
    EXPECT_EQ(Walk(), Numbers(1, 3));
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(qxtest::ErrorOf(db.get()).text, u"");  // the open itself went well
}

TEST_F(SybaseQuery, EveryConvertedTypeReadsAsTextAndItsNullAsAnEmptyString) {
    ASSERT_EQ(Open(u"select * from typed", 2), S_OK);
    LONG fields = 0;
    ASSERT_EQ(db->get_FieldCount(&fields), S_OK);
    ASSERT_EQ(fields, 17);
    db->GetValues();
    const std::u16string first[] = {u"ab",
                                    u"vcv",
                                    u"long text",
                                    u"255",
                                    u"-32768",
                                    u"-2147483648",
                                    u"1.5",
                                    u"-0.125",
                                    u"1",
                                    u"12.3456",
                                    u"-3.5",
                                    u"12345678.91",
                                    u"-1.5",
                                    u"2024-03-05 07:08:09",
                                    u"1999-12-31 23:59:00",
                                    u"<empty>",
                                    u"<empty>"};
    for (LONG i = 0; i < fields; ++i)
        EXPECT_EQ(Value(i), first[i]) << "column " << i;
    ASSERT_EQ(db->MoveNext(), S_OK);
    ASSERT_FALSE(AtEnd());
    db->GetValues();
    for (LONG i = 0; i < 15; ++i)
        EXPECT_EQ(Value(i), u"") << "column " << i;
    EXPECT_EQ(Value(15), u"<empty>");
    // The record says which columns are numbers and which are dates.
    QXField* records = nullptr;
    LONG count = 0;
    ASSERT_EQ(qxtest::Impl(db).GetFields(&count, &records), S_OK);
    EXPECT_EQ(records[0].numeric, 0);
    EXPECT_EQ(records[5].numeric, 1);
    EXPECT_EQ(records[13].dateKind, 1);
    EXPECT_EQ(records[14].dateKind, 2);
    EXPECT_EQ(qxtest::LinesHolding(Log(), u"(5)"), 1u);   // image
    EXPECT_EQ(qxtest::LinesHolding(Log(), u"(19)"), 1u);  // varbinary
}

TEST_F(SybaseQuery, TheFirstOfJanuary1900ReadsAsAnEmptyDate) {
    ASSERT_EQ(Open(u"select dt from dates", 10), S_OK);
    EXPECT_EQ(Walk(), (std::vector<std::u16string>{u"", u"", u"2024-03-05 07:08:09"}));
}

// A number whose column name is longer than its display width is bound as wide as the name.
TEST_F(SybaseQuery, ANumberUnderALongNameIsBoundAsWideAsTheName) {
    ASSERT_EQ(Open(u"select i as a_rather_long_column_name_for_an_int, ti,"
                   u" -1.23456789012346e-300 as f from typed",
                   10),
              S_OK);
    db->GetValues();
    EXPECT_EQ(Value(0), u"-2147483648");
    EXPECT_EQ(Value(1), u"255");
    EXPECT_EQ(Value(2), u"-1.23456789012346e-300");  // wider than a float's display width
    VARIANT index{};
    index.vt = VT_I4;
    index.lVal = 0;
    VARIANT name{};
    ASSERT_EQ(db->get_FieldName(index, &name), S_OK);
    EXPECT_EQ(std::u16string(name.bstrVal), u"a_rather_long_column_name_for_an_int");
    VariantClear(&name);
    // A text wider than its type's display width shows whole only through the name's width.
    ASSERT_EQ(
        db->Execute(
            qx::Bstr(u"create table tiny(t tinyint); insert into tiny values(-1234567)").get(),
            nullptr),
        S_OK);
    ASSERT_EQ(Open(u"select t as a_name_wider_than_a_tinyint from tiny", 10), S_OK);
    db->GetValues();
    EXPECT_EQ(Value(0), u"-1234567");
}

TEST_F(SybaseQuery, AFailedOpenIsAtTheEndAndTellsWhyInGetError) {
    ASSERT_EQ(Open(u"select id from t", 10), S_OK);
    qx::Bstr error;
    Put(db.get(), &IQXDb::put_Sql, u"select x from nowhere");
    EXPECT_EQ(qxtest::Impl(db).OpenInternal(error.Out()), E_FAIL);
    EXPECT_EQ(error.view(), u"数据库查询打开失败！详情请参考系统日志。");
    EXPECT_TRUE(AtEnd());
    LONG fields = -1;
    db->get_FieldCount(&fields);
    EXPECT_EQ(fields, 0);
    const qxtest::ErrorState last = qxtest::ErrorOf(db.get());
    EXPECT_EQ(last.code, 208);
    EXPECT_NE(last.text.find(u"no such table: nowhere"), std::u16string::npos);
    // The connection stays good: the next open reads again.
    ASSERT_EQ(Open(u"select id from t where id = 2", 10), S_OK);
    EXPECT_EQ(Walk(), Numbers(2, 2));
}

// A character column declared as wide as a length can be (as a text column's maximum length
// is) still reads: its buffer's size is counted without overflowing.
TEST_F(SybaseQuery, ACharacterColumnAsWideAsALengthCanBeStillReads) {
    ASSERT_EQ(db->Execute(qx::Bstr(u"create table wide(w varchar(2147483647));"
                                   u"insert into wide values('w')")
                              .get(),
                          nullptr),
              S_OK);
    ASSERT_EQ(Open(u"select w from wide", 1), S_OK);
    EXPECT_EQ(Walk(), std::vector<std::u16string>{u"w"});
}

// An open refused before it reaches the server has freed the records that the open query's
// columns were bound into: that query is at its end, and no move fetches into them.
TEST_F(SybaseQuery, AnOpenRefusedBeforeTheServerLeavesTheOldQueryAtItsEnd) {
    ASSERT_EQ(Open(u"select id from t", 1), S_OK);
    ASSERT_FALSE(AtEnd());
    EXPECT_EQ(Open(u""), E_FAIL);
    EXPECT_TRUE(AtEnd());
    EXPECT_EQ(db->MoveNext(), S_OK);
    EXPECT_TRUE(AtEnd());
    ASSERT_EQ(Open(u"select id from t where id > 23", 1), S_OK);
    EXPECT_EQ(Walk(), Numbers(24, 25));
}

TEST_F(SybaseQuery, AClosedQueryFreesItsRecordsAndTheConnectionServesTheNextObject) {
    ASSERT_EQ(Open(u"select id, name from t", 10), S_OK);
    ASSERT_EQ(db->Close(), S_OK);
    LONG fields = -1;
    db->get_FieldCount(&fields);
    EXPECT_EQ(fields, 0);
    EXPECT_TRUE(AtEnd());
    ASSERT_EQ(db->Close(), S_OK);  // nothing open: nothing to do
    // A second object gets a connection of its own while the first holds its entry.
    qx::ComPtr<IQXDb> other = MakeObject();
    other->put_FetchCount(3);
    Put(other.get(), &IQXDb::put_Sql, u"select name from t where id > 23");
    ASSERT_EQ(other->Open(), S_OK);
    ASSERT_EQ(other->GetValues(), S_OK);
    VARIANT index{};
    index.vt = VT_I4;
    VARIANT value{};
    other->get_FieldValue(index, &value);
    EXPECT_EQ(std::u16string(value.bstrVal), u"n24");
    VariantClear(&value);
    ASSERT_EQ(Open(u"select id from t where id > 24", 10), S_OK);
    EXPECT_EQ(Walk(), Numbers(25, 25));
}

// The catalogue views list the user's tables and views, and each column with the Sybase type
// number of its declared type (an undeclared one as varchar).
TEST_F(SybaseQuery, TheCatalogueViewsListTablesViewsAndColumnTypes) {
    ASSERT_EQ(db->Execute(qx::Bstr(u"create view v_t as select id from t").get(), nullptr), S_OK);
    ASSERT_EQ(Open(u"select name || ':' || type from sysobjects order by name"), S_OK);
    EXPECT_EQ(Walk(),
              (std::vector<std::u16string>{u"dates:U", u"e:U", u"t:U", u"typed:U", u"v_t:V"}));
    ASSERT_EQ(Open(u"select c.name || ':' || c.type from syscolumns c join sysobjects o"
                   u" on c.id = o.id where o.name = 'typed'"),
              S_OK);
    EXPECT_EQ(Walk(),
              (std::vector<std::u16string>{u"c:47", u"vc:39", u"tx:35", u"ti:48", u"si:52", u"i:56",
                                           u"r:59", u"f:62", u"b:50", u"m:60", u"sm:122", u"n:63",
                                           u"d:55", u"dt:61", u"sdt:58", u"img:34", u"bin:37"}));
}

// What the host is told: the connection, each query's open (the count query's too) and close,
// and a failed open with a signal.
TEST_F(SybaseQuery, TheHostIsToldOfConnectionsOpensClosesAndFailures) {
    using Messages = std::vector<std::pair<SHORT, std::u16string>>;
    const std::u16string sql = u"select id from t where id = 1";
    ASSERT_EQ(Open(sql), S_OK);
    EXPECT_EQ(TakeMessages(), (Messages{{0, u"新建连接成功"},
                                        {0, u"查询打开成功：\r\n" + sql},
                                        {1, u"查询关闭并释放"},
                                        {0, u"查询打开成功：\r\n" + sql}}));
    ASSERT_EQ(db->Close(), S_OK);
    EXPECT_EQ(TakeMessages(), (Messages{{1, u"查询关闭并释放"}}));
    ASSERT_EQ(db->Close(), S_OK);  // nothing open: nothing said
    EXPECT_EQ(TakeMessages(), Messages{});

    Put(db.get(), &IQXDb::put_Sql, u"select x from nowhere");
    EXPECT_EQ(db->Open(), E_FAIL);
    const std::u16string failed = u"查询打开失败！\r\nselect x from nowhere";
    const std::u16string released = u"因查询打开失败而释放记录集！\r\nselect x from nowhere";
    EXPECT_EQ(
        TakeMessages(),
        (Messages{{0, failed}, {-1, u""}, {1, released}, {0, failed}, {-1, u""}, {1, released}}));

    // A new object takes the entry the first gave back when it ended.
    db = nullptr;
    db = MakeObject();
    ASSERT_EQ(Open(sql), S_OK);
    EXPECT_EQ(TakeMessages().front(), (std::pair<SHORT, std::u16string>{0, u"选择现有连接"}));
}

// A close that fails gives up the connection: the host is told, the entry leaves the list, and
// the next open connects anew.
TEST_F(SybaseQuery, AFailedCloseGivesUpTheConnectionAndTheNextOpenConnectsAnew) {
    ASSERT_EQ(Open(u"select id from t"), S_OK);
    const std::string folder = servers.Folder("TEST");
    std::filesystem::rename(folder, folder + ".away");
    TakeMessages();
    EXPECT_EQ(db->Close(), S_OK);
    using Messages = std::vector<std::pair<SHORT, std::u16string>>;
    EXPECT_EQ(TakeMessages(), (Messages{{1, u"查询关闭失败！"}, {-1, u""}}));
    EXPECT_EQ(qxtest::LinesHolding(Log(), u"因游标关闭失败而释放当前数据库连接！"), 1u);
    EXPECT_EQ(qxtest::LinesHolding(Log(), u"将释放一个SYBASE连接"), 1u);  // closed with its use
    EXPECT_TRUE(GlobalConnList_IsEmpty());
    std::filesystem::rename(folder + ".away", folder);
    ASSERT_EQ(Open(u"select id from t where id = 3"), S_OK);
    EXPECT_EQ(TakeMessages().front(), (std::pair<SHORT, std::u16string>{0, u"新建连接成功"}));
    EXPECT_EQ(Walk(), Numbers(3, 3));
}

TEST_F(SybaseQuery, AnOpenWithoutAServerFailsWithTheConnectionsText) {
    Put(db.get(), &IQXDb::put_Password, u"wrong");
    qx::Bstr error;
    Put(db.get(), &IQXDb::put_Sql, u"select id from t");
    EXPECT_EQ(qxtest::Impl(db).OpenInternal(error.Out()), E_FAIL);
    EXPECT_FALSE(error.view().empty());
    EXPECT_TRUE(AtEnd());
    EXPECT_EQ(qxtest::ErrorOf(db.get()).code, 4002);
}

}  // namespace
