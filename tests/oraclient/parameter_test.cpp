#include "oraclient/parameter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oraclient/resultset.h"
#include "oraclient/statement.h"
#include "tests/oraclient/oci_fixture.h"

namespace {

using ocitest::ErrorOf;
using ocitest::OciTest;
using oraclient::datetime;
using oraclient::parameter;
using oraclient::statement;

using Statement = std::unique_ptr<statement, void (*)(statement*)>;

// Gives each test a logged-on connection and a table of three rows, with NULLs among their values.
// Statements are locals of the test bodies, so they are gone before TearDown drops the connection.
class ParameterTest : public OciTest {
  protected:
    void SetUp() override {
        // The base goes first: it selects the registry file and creates the services folder that
        // the steps below write to. The logon comes last, as it needs both the service and the
        // registry entry.
        OciTest::SetUp();
        store_ = MakeService("ORCL");
        ocitest::Store(store_,
                       "CREATE TABLE t(id NUMBER(10), amount NUMBER(10,2), made DATE, "
                       "name VARCHAR2(2000));"
                       "INSERT INTO t VALUES (1, 1.5, '2023-12-31 23:59:58', 'one');"
                       "INSERT INTO t VALUES (2, NULL, NULL, 'two');"
                       "INSERT INTO t VALUES (3, 3, NULL, NULL);");
        UseStandin();
        conn_ = LogOn();
    }

    void TearDown() override {
        // The connection must end while the client library is still loaded; the base TearDown
        // frees that library.
        conn_.reset();
        OciTest::TearDown();
    }

    // Hands the statement to a smart pointer whose deleter is statement::release, so it is let go
    // even when an ASSERT leaves the test early.
    Statement Prepare(const std::string& sql) {
        return Statement(conn_->prepare(sql.c_str()), statement::release);
    }

    // Path of the service's file, for looking at stored values without going through the tested
    // layer.
    std::string store_;
    std::unique_ptr<oraclient::connection> conn_;
};

// A type from 1 to 4 settles the kind whatever the name says; with type 0 the letter before the
// underscore decides, with or without the colon. A "t" ahead of that letter is passed over, so
// ":tn_id" is a number like ":n_id".
TEST_F(ParameterTest, KindComesFromTheNameUnlessTheTypeNamesIt) {
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t kind;  // 0: refused with 1008
        ub2 ociType;
        ub2 size;
    };
    const Case cases[] = {
        {":n_id", 0, 1, SQLT_VNU, 22},
        {"n_id", 0, 1, SQLT_VNU, 22},
        {":tn_id", 0, 1, SQLT_VNU, 22},
        {":d_made", 0, 2, SQLT_ODT, 8},
        {":s_name", 0, 3, SQLT_STR, 1024},
        {":c_rows", 0, 4, SQLT_RSET, sizeof(OCIStmt*)},
        {":x_name", 3, 3, SQLT_STR, 1024},
        {":x_name", 1, 1, SQLT_VNU, 22},
        {":x_name", 0, 0, 0, 0},
        {":N_ID", 0, 0, 0, 0},  // the letter is lower case only
        {":t", 0, 0, 0, 0},
        {":x_name", 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type));
        // The SQL text needs the colon even where the name handed to bind lacks it.
        const std::string placeholder = c.name[0] == ':' ? c.name : std::string(":") + c.name;
        Statement st = Prepare("select " + placeholder + " from dual");
        if (c.kind == 0) {
            // The kind is settled before use, so a refused name gives the library's own error with
            // the name as passed, not an OCI one.
            const auto refused = ErrorOf([&] { st->bind(c.name, c.type); });
            EXPECT_EQ(oraclient::EC_BAD_PARAM_PREFIX, refused.get_code());
            EXPECT_EQ("(EC_BAD_PARAM_PREFIX) Parameter prefix is not known: " + std::string(c.name),
                      refused.get_description());
            continue;
        }
        parameter* p = st->bind(c.name, c.type);
        EXPECT_EQ(c.kind, p->get_kind());
        EXPECT_EQ(c.ociType, p->get_oci_type());
        EXPECT_EQ(c.size, p->get_size());
        // The name is kept as given: "n_id" does not gain a colon.
        EXPECT_EQ(c.name, p->get_name());
        EXPECT_TRUE(p->is_null());
    }
}

// Each kind goes into the store as its value, and comes back from a query by its binds.
TEST_F(ParameterTest, ValuesOfEveryKindReachTheStoreAndSelectRows) {
    {
        Statement insert = Prepare("insert into t values (:n_id, :n_amount, :d_made, :s_name)");
        insert->bind(":n_id")->assign(int32_t{10});
        insert->bind(":n_amount")->assign(12.5);
        insert->bind(":d_made")->assign(datetime(2024, 1, 5, 9, 7, 0));
        insert->bind(":s_name")->assign("ten");
        // Commits along with the execute. StoredText opens its own SQLite connection, which would
        // not see an uncommitted row.
        insert->execute(OCI_COMMIT_ON_SUCCESS);
    }
    EXPECT_EQ("12.5", ocitest::StoredText(store_, "select amount from t where id = 10"));
    EXPECT_EQ("2024-01-05 09:07:00",
              ocitest::StoredText(store_, "select made from t where id = 10"));
    EXPECT_EQ("ten", ocitest::StoredText(store_, "select name from t where id = 10"));

    // The amounts are 1.5, NULL, 3 and the 12.5 just added. NULL > 1.0 is not true, so row 2 drops
    // out and the ids are 1, 3 and 10.
    Statement query = Prepare("select id from t where amount > :n_least order by id");
    query->bind(":n_least")->assign(1.0);
    // Declared after the query and so released before it.
    std::unique_ptr<oraclient::resultset, void (*)(oraclient::resultset*)> rows(
        query->select(OCI_DEFAULT), oraclient::resultset::release);
    std::vector<int32_t> ids;
    // A fresh result set already stands on its first row, so eod is asked first and next moves on
    // afterwards; calling next first would skip id 1.
    for (bool more = !rows->eod(); more; more = rows->next())
        ids.push_back((*rows)[uint16_t{1}]->as_long());
    EXPECT_EQ((std::vector<int32_t>{1, 3, 10}), ids);
}

TEST_F(ParameterTest, NullValuesGoAsNull) {
    Statement insert = Prepare("insert into t values (:n_id, :n_amount, :d_made, :s_name)");
    insert->bind(":n_id")->assign(int32_t{20});
    insert->bind(":n_amount");  // never assigned: NULL
    parameter* made = insert->bind(":d_made");
    // A real date goes in first, so that the null text has a value to clear.
    made->assign(datetime(2024, 2, 29));
    made->assign(static_cast<const char*>(nullptr));  // a null text makes any value NULL
    insert->bind(":s_name")->assign(static_cast<const char*>(nullptr));
    insert->execute(OCI_COMMIT_ON_SUCCESS);
    EXPECT_EQ("1", ocitest::StoredText(store_,
                                       "select count(*) from t where id = 20 and amount is null "
                                       "and made is null and name is null"));
}

TEST_F(ParameterTest, WrongKindsAndNullValuesAreRefused) {
    // One parameter of each kind. The statement is not executed: the checks concern the
    // parameters' own buffers.
    Statement st = Prepare("select :n_x, :s_x, :d_x, :c_x from dual");
    parameter* number = st->bind(":n_x");
    parameter* text = st->bind(":s_x");
    parameter* date = st->bind(":d_x");
    parameter* cursor = st->bind(":c_x");
    struct Case {
        const char* what;
        std::function<void()> action;
        int code;
    };
    // The order matters: the NULL reads come after refused assigns to the same parameters, so they
    // also show that a refused value is not stored. A null text, which makes a date or a text
    // NULL, is refused by a cursor.
    const Case cases[] = {
        {"a double into a text", [&] { text->assign(1.5); }, oraclient::EC_BAD_INPUT_TYPE},
        {"a text into a number", [&] { number->assign("1"); }, oraclient::EC_BAD_INPUT_TYPE},
        {"a date into a number", [&] { number->assign(datetime(2024, 1, 1)); },
         oraclient::EC_BAD_INPUT_TYPE},
        {"an integer into a date", [&] { date->assign(int32_t{1}); }, oraclient::EC_BAD_INPUT_TYPE},
        {"a null text into a cursor", [&] { cursor->assign(static_cast<const char*>(nullptr)); },
         oraclient::EC_BAD_INPUT_TYPE},
        {"a NULL text read", [&] { text->as_string(); }, oraclient::EC_BAD_OUTPUT_TYPE},
        {"a fresh number read", [&] { number->as_double(); }, oraclient::EC_BAD_OUTPUT_TYPE},
        {"a text read as a number", [&] { text->as_long(); }, oraclient::EC_BAD_OUTPUT_TYPE},
        {"a number read as a date", [&] { number->as_datetime(); }, oraclient::EC_BAD_OUTPUT_TYPE},
        {"rows of a number", [&] { number->as_resultset(); }, oraclient::EC_BAD_OUTPUT_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.code, ErrorOf(c.action).get_code());
    }
    // Assigned values read back as they were given.
    number->assign(int32_t{-7});
    // One stored number serves both readers, whichever type it was assigned with.
    EXPECT_EQ(-7, number->as_long());
    EXPECT_EQ(-7.0, number->as_double());
    number->assign(0.25);
    EXPECT_EQ(0.25, number->as_double());
    text->assign("abc");
    EXPECT_STREQ("abc", text->as_string());
    // The length counts the terminating zero: three characters and one.
    EXPECT_EQ(4, text->get_length());
    date->assign(datetime(1999, 12, 31, 23, 59, 59));
    const datetime back = date->as_datetime();
    EXPECT_EQ(1999, back.get_year());
    EXPECT_EQ(12u, back.get_month());
    EXPECT_EQ(59, back.get_second());
}

TEST_F(ParameterTest, LongTextsAreCutToTheBuffer) {
    Statement insert = Prepare("insert into t(id, name) values (30, :s_name)");
    parameter* name = insert->bind(":s_name");
    // The buffer holds 1024 bytes. A text too long for it is cut to 1022 bytes, 1023 with the
    // zero, which is one byte less than the longest text that fits uncut.
    name->assign(std::string(2000, 'x').c_str());
    EXPECT_EQ(1023, name->get_length());
    EXPECT_EQ(std::string(1022, 'x'), name->as_string());
    insert->execute(OCI_COMMIT_ON_SUCCESS);
    // The terminating zero is counted in the length but does not reach the stored text.
    EXPECT_EQ("1022", ocitest::StoredText(store_, "select length(name) from t where id = 30"));
    name->assign(std::string(1023, 'y').c_str());  // the longest that fits stays whole
    EXPECT_EQ(1024, name->get_length());
    // A cut never leaves half a character: 1022 bytes would end inside the 511th 二.
    QxSetAnsiCodePage(936);
    // The single "a" shifts the two-byte characters so that the limit falls inside one. 1 + 510 *
    // 2 = 1021 bytes remain, and the zero makes 1022.
    const std::string gbk = "a" + qx::WideToAnsi(std::u16string(600, u'二'));
    name->assign(gbk.c_str());
    EXPECT_EQ(1022, name->get_length());
    // The page decides where characters end, so it changes before the text is converted and
    // assigned. In UTF-8, 340 * 3 = 1020 bytes fit below 1022, and the zero makes 1021.
    QxSetAnsiCodePage(65001);
    const std::string utf8 = qx::WideToAnsi(std::u16string(400, u'二'));  // 3 bytes each
    name->assign(utf8.c_str());
    EXPECT_EQ(1021, name->get_length());
}

// Blocks fill output parameters and open cursors, whose rows the parameter hands out.
TEST_F(ParameterTest, BlocksFillOutputsAndCursors) {
    Statement block =
        Prepare("begin :n_rows := (select count(*) from t where id >= :n_from); end;");
    // Bound but not assigned: the block writes it, and its value is read after execute. Ids 2 and
    // 3 satisfy the condition, hence 2.
    parameter* rows = block->bind(":n_rows");
    block->bind(":n_from")->assign(int32_t{2});
    block->execute(OCI_DEFAULT);
    EXPECT_EQ(2, rows->as_long());

    Statement texts = Prepare("begin :s_out := 'got ' || :s_in; end;");
    parameter* out = texts->bind(":s_out");
    texts->bind(":s_in")->assign("x");
    texts->execute(OCI_DEFAULT);
    EXPECT_STREQ("got x", out->as_string());

    Statement opened = Prepare(
        "begin open :c_rows for select id, name from t where id > :n_after order by id; "
        "end;");
    // The cursor is bound before the execute that opens it; its rows are asked for afterwards.
    parameter* cursor = opened->bind(":c_rows");
    opened->bind(":n_after")->assign(int32_t{1});
    opened->execute(OCI_DEFAULT);
    // Not released here, unlike the result of select: the parameter keeps it and hands out the
    // same pointer again.
    oraclient::resultset* result = cursor->as_resultset();
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(result, cursor->as_resultset());  // the same rows, not a second fetch
    EXPECT_EQ(2u, result->get_column_count());
    EXPECT_EQ(2, (*result)[uint16_t{1}]->as_long());
    // Columns are looked up by upper-case name although the query wrote them in lower case.
    EXPECT_STREQ("two", (*result)["NAME"]->as_string());
    EXPECT_TRUE(result->next());
    EXPECT_EQ(3, (*result)["ID"]->as_long());
    // Ids 2 and 3 lie above 1; the set began on 2 and next moved to 3, so this step runs off the
    // end.
    EXPECT_FALSE(result->next());
    EXPECT_TRUE(result->eod());
}

TEST_F(ParameterTest, LookupsByNameAndIndex) {
    Statement st = Prepare("select :n_a, :s_b from dual");
    parameter* first = st->bind(":n_a");
    parameter* second = st->bind(":s_b");
    // Binding a name again adds a third parameter, here a text through type 3. The name now leads
    // to the new one, while index 1 still reaches the first; indexes start at 1 and follow the
    // order of binding.
    parameter* again = st->bind(":n_a", 3);  // the name's place in the lookup
    EXPECT_EQ(again, (*st)[":n_a"]);
    EXPECT_EQ(second, (*st)[":s_b"]);
    EXPECT_EQ(first, (*st)[uint16_t{1}]);
    EXPECT_EQ(again, (*st)[uint16_t{3}]);
    struct Miss {
        std::function<void()> lookup;
        const char* suffix;
    };
    // Just below and just above the valid range of 1 to 3, and a name differing in case alone. The
    // suffix shows what was asked for, so the name keeps its own colon after the separator.
    for (const Miss& miss :
         {Miss{[&] { (*st)[uint16_t{0}]; }, ": 0"}, Miss{[&] { (*st)[uint16_t{4}]; }, ": 4"},
          Miss{[&] { (*st)[":N_A"]; }, ": :N_A"}}) {
        const auto failed = ErrorOf(miss.lookup);
        EXPECT_EQ(oraclient::EC_PARAMETER_NOT_FOUND, failed.get_code());
        EXPECT_EQ("(EC_PARAMETER_NOT_FOUND) Name not found in statement's parameters" +
                      std::string(miss.suffix),
                  failed.get_description());
    }
}

// A name the text does not hold fails its bind, names it, and leaves nothing behind.
TEST_F(ParameterTest, FailedBindNamesThePlaceholderAndKeepsNothing) {
    // Taken with the connection already open, so the differences below come from this test's
    // statement and cursor.
    const unsigned long before = LiveHandles();
    {
        Statement st = Prepare("select :n_a from dual");
        // A cursor name on purpose: such a parameter has a statement handle of its own, which a
        // failed bind has to give back.
        const auto failed = ErrorOf([&] { st->bind(":c_missing"); });
        // The record ends in a line break, so the suffix with the placeholder starts on the next
        // line.
        EXPECT_EQ("(OCI_ERROR) ORA-01036: illegal variable name/number\n: :c_missing",
                  failed.get_description());
        EXPECT_EQ(1036, failed.get_ora_code());
        // The failed parameter did not enter the list, so even index 1 finds nothing.
        EXPECT_EQ(oraclient::EC_PARAMETER_NOT_FOUND,
                  ErrorOf([&] { (*st)[uint16_t{1}]; }).get_code());
        st->bind(":n_a", 4);  // a cursor's own statement handle, freed with its statement
        // One handle for the statement and one for the cursor; a handle left by the failed bind
        // would make it three.
        EXPECT_EQ(before + 2, LiveHandles());
    }
    EXPECT_EQ(before, LiveHandles());
}

}  // namespace
