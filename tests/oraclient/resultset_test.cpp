#include "oraclient/resultset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "oraclient/column.h"
#include "tests/oraclient/oci_fixture.h"

namespace {

using ocitest::ErrorOf;
using ocitest::OciTest;
using oraclient::column;
using oraclient::resultset;

using ResultSet = std::unique_ptr<resultset, void (*)(resultset*)>;

// Row i (from 1) of the items table: every seventh name and every fifth price NULL.
struct Item {
    int id;
    std::optional<std::string> name;
    std::optional<double> price;
    std::string made;  // as stored
};

// Prices are multiples of 0.25, so they fit NUMBER(10,2) and are exact as doubles; days stop at
// 28, so each date is valid in any month. Item 1 is "item 1", -98.75, "2024-02-02 01:01:07"; item
// 35 has neither name nor price.
Item ItemAt(int i) {
    Item item{i, "item " + std::to_string(i), i * 1.25 - 100, ""};
    if (i % 7 == 0) item.name.reset();
    if (i % 5 == 0) item.price.reset();
    char made[32];
    std::snprintf(made, sizeof made, "2024-%02d-%02d %02d:%02d:%02d", i % 12 + 1, i % 28 + 1,
                  i % 24, i % 60, (i * 7) % 60);
    item.made = made;
    return item;
}

class ResultSetTest : public OciTest {
  protected:
    void SetUp() override {
        OciTest::SetUp();
        store_ = MakeService("ORCL");
        ocitest::Store(store_,
                       "CREATE TABLE items(id NUMBER(10), name VARCHAR2(20), "
                       "price NUMBER(10,2), made DATE);");
        UseStandin();
        conn_ = LogOn();
    }

    // The session ends before the fixture lets the library go.
    void TearDown() override {
        conn_.reset();
        OciTest::TearDown();
    }

    // Adds items 1 to count in one transaction and removes nothing, so a test that fills twice has
    // to empty the table first. A count of 0 leaves just BEGIN and COMMIT.
    void FillItems(int count) {
        std::string sql = "BEGIN;";
        for (int i = 1; i <= count; ++i) {
            const Item item = ItemAt(i);
            sql += "INSERT INTO items VALUES (" + std::to_string(i) + ", " +
                   (item.name ? "'" + *item.name + "'" : "NULL") + ", " +
                   (item.price ? std::to_string(*item.price) : "NULL") + ", '" + item.made + "');";
        }
        ocitest::Store(store_, sql + "COMMIT;");
    }

    // The result set goes back through resultset::release, not delete. An error thrown by select
    // leaves here before there is anything to own.
    ResultSet Select(const std::string& sql) {
        return ResultSet(conn_->select(sql.c_str()), resultset::release);
    }

    std::string store_;
    std::unique_ptr<oraclient::connection> conn_;
};

// Needs a query that yields id, name, price and made in that order, as it mixes lookups by index,
// counted from 1, with lookups by name. The ASSERTs leave only this function, so a NULL mismatch
// skips the rest of the row, including a read of a NULL value, while the calling loop goes on.
void ExpectRow(resultset& rs, int i) {
    const Item item = ItemAt(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(i, (*rs[1]).as_double());
    column& name = *rs["NAME"];
    ASSERT_EQ(!item.name, name.is_null());
    if (item.name) {
        EXPECT_STREQ(item.name->c_str(), name.as_string());
    }
    column& price = *rs[3];
    ASSERT_EQ(!item.price, price.is_null());
    if (item.price) {
        EXPECT_DOUBLE_EQ(*item.price, price.as_double());
    }
    const oraclient::datetime made = rs["MADE"]->as_datetime();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", made.get_year(),
                  made.get_month(), made.get_day(), made.get_hour(), made.get_minute(),
                  made.get_second());
    EXPECT_EQ(item.made, text);
}

// Blocks of 100: a new block is fetched each time the current row reaches the rows fetched,
// and a short block ends the data. Exactly 100 rows need a second fetch that brings none.
TEST_F(ResultSetTest, RowsComeInBlocksOfAHundred) {
    // 0 rows are at the end from the start, 100 fill one block exactly, and 250 make two full
    // blocks and a short one of 50.
    for (int rows : {0, 100, 250}) {
        SCOPED_TRACE(rows);
        ocitest::Store(store_, "DELETE FROM items;");
        FillItems(rows);
        ResultSet rs = Select("select id, name, price, made from items order by id");
        EXPECT_EQ(4u, rs->get_column_count());
        // The first block is already there when select returns, before any call of next.
        EXPECT_EQ(static_cast<uint32_t>(std::min(rows, 100)), rs->get_rows_fetched());
        EXPECT_EQ(rows == 0, rs->eod());
        int nexts = 0;
        for (int row = 0; row < rows; ++row) {
            EXPECT_EQ(static_cast<uint32_t>(row), rs->get_current_row());
            // The count of fetched rows runs over all blocks: at row 99 it is 100, at row 100 it
            // is 200, and at row 200 it is min(250, 300) = 250.
            EXPECT_EQ(static_cast<uint32_t>(std::min(rows, (row / 100 + 1) * 100)),
                      rs->get_rows_fetched());
            ExpectRow(*rs, row + 1);
            EXPECT_FALSE(rs->eod());
            // The current row is readable before the first next, so next succeeds one time fewer
            // than there are rows: 249 times for 250.
            if (rs->next()) ++nexts;
        }
        EXPECT_EQ(std::max(rows - 1, 0), nexts);
        EXPECT_TRUE(rs->eod());
        // Another next at the end must stay false and leave both counts as they are.
        EXPECT_FALSE(rs->next());
        EXPECT_EQ(static_cast<uint32_t>(rows), rs->get_rows_fetched());
        EXPECT_EQ(static_cast<uint32_t>(rows), rs->get_row_count());
    }
}

TEST_F(ResultSetTest, ColumnsTakeTheirKindSizeAndScale) {
    ocitest::Store(store_,
                   "CREATE TABLE shapes(v VARCHAR2(10), c CHAR(3), n NUMBER, p NUMBER(10,2), "
                   "f FLOAT, d DATE, l LONG);"
                   "INSERT INTO shapes VALUES ('abc', 'x', 7, 12.5, 0.5, '2024-01-05', 'long');");
    ResultSet rs = Select("select v, c, n, p, f, d, l, n + 1 as expr from shapes");
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t size;
        int16_t scale;
        ub2 ociType;
    };
    // Each case gives name, kind, size, scale and OCI type. Sizes of V and C are one more than
    // declared, 11 for VARCHAR2(10) and 4 for CHAR(3). Only P has a declared scale; N, F and the
    // computed EXPR all report -127.
    const Case cases[] = {
        {"V", 3, 11, 0, 1},    {"C", 3, 4, 0, 96}, {"N", 1, 22, -127, 2},  {"P", 1, 22, 2, 2},
        {"F", 1, 22, -127, 2}, {"D", 2, 8, 0, 12}, {"L", 3, 524289, 0, 8}, {"EXPR", 1, 22, -127, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const column& col = *(*rs)[c.name];
        EXPECT_STREQ(c.name, col.get_name());
        EXPECT_EQ(c.kind, col.get_type());
        EXPECT_EQ(c.size, col.get_size());
        EXPECT_EQ(c.scale, col.get_scale());
        EXPECT_EQ(c.ociType, col.get_oci_type());
    }
    EXPECT_STREQ("x  ", (*rs)["C"]->as_string());  // CHAR is padded to its size
    EXPECT_DOUBLE_EQ(12.5, (*rs)["P"]->as_double());
    EXPECT_EQ(8, (*rs)["EXPR"]->as_long());
    EXPECT_STREQ("long", (*rs)["L"]->as_string());
}

TEST_F(ResultSetTest, NumbersKeepTheirValues) {
    ocitest::Store(store_,
                   "CREATE TABLE nums(n NUMBER);"
                   "INSERT INTO nums VALUES (0), (1), (-1), (12.5), (-0.001), (1e20),"
                   "(123456789012), (-2147483648), ('3.25'), (0.1);");
    ResultSet rs = Select("select n from nums");
    const double expected[] = {0,    1,  -1, 12.5, -0.001, 1e20, 123456789012, -2147483648.0,
                               3.25, 0.1};
    // The rows are expected in the order they were inserted, and compared for exact equality, so a
    // conversion that loses a digit fails. The text '3.25' has to read back as a number too. The
    // next after the last value is what brings eod.
    for (double value : expected) {
        EXPECT_EQ(value, (*rs)[1]->as_double());
        rs->next();
    }
    EXPECT_TRUE(rs->eod());
}

TEST_F(ResultSetTest, LookupsAndReadsOfTheWrongKind) {
    FillItems(7);
    // Item 5 has a name but no price, which serves the NULL case below; item 7 has a price but no
    // name. With the alias, two columns are called ID: the number at index 1 and the text at index
    // 2.
    ResultSet rs = Select("select id, name as id, price, made from items where id in (5, 7)");
    // The later column of a name wins the lookup by name; each has its index.
    EXPECT_EQ(3u, (*rs)["ID"]->get_type());
    EXPECT_EQ(1u, (*rs)[1]->get_type());
    // Compares pointers: both lookups must lead to the same column object.
    EXPECT_EQ((*rs)[2], (*rs)["ID"]);
    struct Case {
        const char* what;
        std::function<void()> read;
        std::string description;
    };
    const std::string noColumn = oraclient::library_text(1011);
    const std::string badOutput = oraclient::library_text(1006);
    // Errors end with what was asked for when the lookup fails, and with the column's name when
    // the read fails. Hence index 2 is reported as ID, its alias. Lookup by name heeds case, so
    // "id" finds nothing although "ID" does.
    const Case cases[] = {
        {"index 0", [&] { (*rs)[0]; }, noColumn + ": 0"},
        {"index 5", [&] { (*rs)[5]; }, noColumn + ": 5"},
        {"name of another case", [&] { (*rs)["id"]; }, noColumn + ": id"},
        {"NULL number", [&] { (*rs)["PRICE"]->as_double(); }, badOutput + ": PRICE"},
        {"number as text", [&] { (*rs)[1]->as_string(); }, badOutput + ": ID"},
        {"text as date", [&] { (*rs)[2]->as_datetime(); }, badOutput + ": ID"},
        {"date as number", [&] { (*rs)["MADE"]->as_long(); }, badOutput + ": MADE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.description, ErrorOf(c.read).get_description()) << c.what;
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(7, (*rs)[1]->as_double());
    EXPECT_TRUE((*rs)["ID"]->is_null());  // item 7 has no name
    EXPECT_FALSE(rs->next());
    // Past the last row no slot is read.
    EXPECT_EQ(badOutput + ": ID: no row",
              ErrorOf([&] { (*rs)[1]->as_double(); }).get_description());
}

TEST_F(ResultSetTest, TypesOutsideTheMapAreRefused) {
    ocitest::Store(store_, "CREATE TABLE blobs(b BLOB, t TIMESTAMP);");
    const auto blob = ErrorOf([&] { Select("select b from blobs"); });
    EXPECT_EQ(oraclient::library_text(1009) + ": B", blob.get_description());
    const auto stamp = ErrorOf([&] { Select("select t from blobs"); });
    EXPECT_EQ(oraclient::library_text(1009) + ": T", stamp.get_description());
    // The open session alone accounts for these five handles; any more would be left over from the
    // refused selects.
    EXPECT_EQ(5u, LiveHandles());  // statements and descriptors went with the failures
}

// A text that fills its column exactly is whole; one longer than the described size stops the
// fetch of its block with the OCI's warning and the column's name, and nothing of that block
// is read.
TEST_F(ResultSetTest, TextsAtTheirSizeLimit) {
    FillItems(150);
    // Written straight into the store, the 21 characters get past the column's declared 20. Row 50
    // lies in the first block and row 120 in the second, so the first stays readable and only the
    // second fails.
    ocitest::Store(store_,
                   "UPDATE items SET name = '12345678901234567890' WHERE id = 50;"
                   "UPDATE items SET name = '123456789012345678901' WHERE id = 120;");
    ResultSet rs = Select("select id, name from items order by id");
    // Current row counts from 0, so row 49 is id 50.
    while (rs->get_current_row() < 49)
        ASSERT_TRUE(rs->next());
    EXPECT_STREQ("12345678901234567890", (*rs)["NAME"]->as_string());
    // Row 99 is the last of the first block; the next call has to fetch the block that holds id
    // 120.
    while (rs->get_current_row() < 99)
        ASSERT_TRUE(rs->next());
    const auto cut = ErrorOf([&] { rs->next(); });
    EXPECT_EQ(
        "(OCI_SUCCESS_WITH_INFO) ORA-24345: A Truncation or null fetch error occurred\n: NAME",
        cut.get_description());
    EXPECT_EQ(24345, cut.get_ora_code());
    // The failed block adds nothing to the count, no row is current any more, and next returns
    // false instead of trying the fetch again.
    EXPECT_EQ(100u, rs->get_rows_fetched());
    EXPECT_THROW((*rs)[1]->as_double(), oraclient::error);
    EXPECT_FALSE(rs->next());
}

// The statement reads forward only: the first block comes again by executing it again, and
// the last cannot be had.
TEST_F(ResultSetTest, FetchFirstRunsTheQueryAgainAndFetchLastIsRefused) {
    FillItems(250);
    ResultSet rs = Select("select id, name, price, made from items order by id");
    // 149 steps from id 1 reach id 150, inside the second block, so fetch_first has to give up a
    // later block and start its counts anew.
    for (int i = 1; i < 150; ++i)
        ASSERT_TRUE(rs->next());
    EXPECT_EQ(150, (*rs)[1]->as_double());
    EXPECT_TRUE(rs->fetch_first());
    EXPECT_EQ(0u, rs->get_current_row());
    EXPECT_EQ(100u, rs->get_rows_fetched());
    // Starts at 1 because fetch_first already stands on the first row, which the loop below does
    // not count.
    int seen = 1;
    ExpectRow(*rs, 1);
    while (rs->next())
        ExpectRow(*rs, ++seen);
    EXPECT_EQ(250, seen);

    const auto last = ErrorOf([&] { rs->fetch_last(); });
    EXPECT_EQ(oraclient::library_text(1007) + ": fetch_last: the result set reads forward only",
              last.get_description());
}

TEST_F(ResultSetTest, StoredValuesThatAreNoDateFailTheFetch) {
    // The store takes month 13 as it is; the error comes when select fetches the first block and
    // has to make a date of it.
    ocitest::Store(store_, "INSERT INTO items VALUES (1, 'a', 1, '2024-13-01');");
    const auto failed = ErrorOf([&] { Select("select made from items"); });
    EXPECT_EQ("(OCI_ERROR) ORA-01843: not a valid month\n", failed.get_description());
}

// The session's character set is the code page's: texts go in and come back in it, and the
// store keeps UTF-8. 中文字 is 9 bytes in UTF-8 and fills its VARCHAR2(9) exactly.
TEST_F(ResultSetTest, ChineseTextUnderBothCodePages) {
    ocitest::Store(store_, "CREATE TABLE words(id NUMBER, w VARCHAR2(9));");
    int id = 0;
    // Row 1 is written under code page 936 and row 2 under UTF-8. The second pass reads both, so
    // text written under one code page is also read under the other.
    for (UINT codePage : {CP_936, CP_UTF8}) {
        SCOPED_TRACE(codePage);
        QxSetAnsiCodePage(codePage);
        // A new session is needed, since conn_ logged on before the code page was set. It is
        // declared before rs, so the result set is released first.
        auto session = LogOn();
        const std::string word = qx::WideToAnsi(u"中文字");
        ++id;
        session->execute(
            ("insert into words values (" + std::to_string(id) + ", '" + word + "')").c_str());
        // The stored bytes are the same in both passes, whatever bytes the word had in the
        // statement text.
        EXPECT_EQ(
            "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97",
            ocitest::StoredText(store_, "SELECT w FROM words WHERE id = " + std::to_string(id)));
        ResultSet rs(
            session->select(
                ("select w as " + qx::WideToAnsi(u"名") + " from words order by id").c_str()),
            resultset::release);
        // Column names are converted like the values, in the statement as well as in the
        // description.
        EXPECT_STREQ(qx::WideToAnsi(u"名").c_str(), (*rs)[1]->get_name());
        EXPECT_STREQ(word.c_str(), (*rs)[1]->as_string());
        // The first pass finds one row, the second two.
        ASSERT_EQ(id == 2, rs->next());
        if (id == 2) {
            EXPECT_STREQ(word.c_str(), (*rs)[1]->as_string());
        }
    }
}

}  // namespace
