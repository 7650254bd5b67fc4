// The client's own step loop against wxSQLite3's table (sqlite3_get_table) on twin databases:
// for every text, the same cells, rows and columns, or the same code and message; and the
// table's accessors fail as wxSQLite3Table's do.
#include "backends/sqlite/sqlite_table.h"

#include <wx/wxsqlite3.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace {

using Cell = std::optional<std::string>;

// The default values stand for "no error, no table". A failing statement fills only code and
// message, so rows gathered before the failure never enter the comparison. Cells are optional, so
// a NULL and an empty text compare as different.
struct Outcome {
    int code = 0;         // as the exception reports it
    std::string message;  // the exception's, composed by the dependency
    bool held = false;
    int rows = 0, columns = 0;
    std::vector<Cell> names;
    std::vector<std::vector<Cell>> values;
};

// EXPECT rather than ASSERT lets one run report each field that differs.
void ExpectSame(const Outcome& ours, const Outcome& theirs) {
    EXPECT_EQ(ours.code, theirs.code);
    EXPECT_EQ(ours.message, theirs.message);
    EXPECT_EQ(ours.held, theirs.held);
    EXPECT_EQ(ours.rows, theirs.rows);
    EXPECT_EQ(ours.columns, theirs.columns);
    EXPECT_EQ(ours.names, theirs.names);
    EXPECT_EQ(ours.values, theirs.values);
}

std::string Utf8(const wxString& text) {
    // The temporary buffer lives until the end of this expression, so the copy is made in time.
    // Built from a plain char pointer, the string ends at the first NUL.
    return std::string(text.utf8_str().data());
}

// A SQL function that fails the statement with SQLITE_ABORT.
void AbortHere(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_error_code(context, SQLITE_ABORT);
}

// A connection as the client opens one: empty results still name their columns.
void Prepare(sqlite3* db, const std::string& setup) {
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA empty_result_callbacks=1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_create_function(db, "abort_here", 0, SQLITE_UTF8, nullptr, AbortHere, nullptr,
                                      nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << setup;
}

// The using declaration makes the inherited handle getter public, so that Prepare and
// SqliteTable::Run can work on the very connection that wxSQLite3 opened.
class WxDatabase final : public wxSQLite3Database {
  public:
    using wxSQLite3Database::GetDatabaseHandle;
};

// Gives the expected side of the comparison. Only GetTable and the reads are inside the try; an
// exception from Open leaves the function and fails the test.
Outcome ThroughWxSqlite(const std::string& path, const std::string& setup, const char* sql) {
    WxDatabase db;
    db.Open(wxString::FromUTF8(path.c_str()));
    Prepare(static_cast<sqlite3*>(db.GetDatabaseHandle()), setup);
    Outcome out;
    try {
        wxSQLite3Table table = db.GetTable(sql);
        out.held = table.IsOk();
        // Success without a table is an outcome of its own. Reading the counts now would throw,
        // and the catch below would record an error code that the statement never gave.
        if (!out.held) return out;
        out.rows = table.GetRowCount();
        out.columns = table.GetColumnCount();
        for (int c = 0; c < out.columns; ++c)
            out.names.emplace_back(Utf8(table.GetColumnName(c)));
        for (int r = 0; r < out.rows; ++r) {
            // IsNull and GetAsString read the current row, so SetRow must come before them. IsNull
            // is asked first because the text alone would not tell a NULL from an empty string.
            table.SetRow(r);
            std::vector<Cell>& row = out.values.emplace_back();
            for (int c = 0; c < out.columns; ++c)
                row.push_back(table.IsNull(c) ? Cell() : Cell(Utf8(table.GetAsString(c))));
        }
    } catch (const wxSQLite3Exception& e) {
        out.code = e.GetErrorCode();
        out.message = Utf8(e.GetMessage());
    }
    return out;
}

// A cell as the wxSQLite3 table hands it over: read into a wxString.
std::string Text(const SqliteTable::Text& text) {
    // FromUTF8 gives an empty string for bytes that are not valid UTF-8, so such a cell is
    // compared as empty text and not byte by byte.
    return Utf8(wxString::FromUTF8(text.bytes.data(), text.bytes.size()));
}

// The connection is wxSQLite3's own, as the client's is.
Outcome ThroughOurs(const std::string& path, const std::string& setup, const char* sql) {
    WxDatabase wx;
    wx.Open(wxString::FromUTF8(path.c_str()));
    auto* db = static_cast<sqlite3*>(wx.GetDatabaseHandle());
    Prepare(db, setup);
    Outcome out;
    SqliteTable table;
    std::string message;
    // Run reports failure through its return code and the message text instead of throwing.
    const int rc = SqliteTable::Run(db, sql, &table, &message);
    if (rc != SQLITE_OK) {
        // Wrapping code and text in the dependency's exception lets it compose the final message,
        // so both sides compare in the same form.
        const wxSQLite3Exception e(rc, wxString::FromUTF8(message.c_str()));
        out.code = e.GetErrorCode();
        out.message = Utf8(e.GetMessage());
    } else if ((out.held = table.held())) {
        // Reached only with a held table: on an unfilled one these accessors throw, and nothing
        // here would catch it.
        out.rows = table.RowCount();
        out.columns = table.ColumnCount();
        for (int c = 0; c < out.columns; ++c)
            out.names.emplace_back(Text(table.ColumnName(c)));
        for (int r = 0; r < out.rows; ++r) {
            table.SetRow(r);
            std::vector<Cell>& row = out.values.emplace_back();
            for (int c = 0; c < out.columns; ++c) {
                // Value returns false for a NULL, and text is then left unread.
                SqliteTable::Text text;
                row.push_back(table.Value(c, &text) ? Cell(Text(text)) : Cell());
            }
        }
    }
    return out;
}

// Row 2 of t supplies a NULL, and k already holds 1 in its unique column, so inserting 1 again
// breaks the constraint.
constexpr char kSetup[] =
    "create table t(a integer, b text);"
    "insert into t values (1, 'one'), (2, null), (3, 'three');"
    "create table k(x unique);"
    "insert into k values (1);";

TEST(SqliteTable, GivesWhatSqlite3GetTableGives) {
    struct Case {
        const char* what;
        const char* sql;
    };
    // Each sql may hold several statements, whose rows go into one table when their column counts
    // agree. In the last case i runs from 1 to 3000 and the second select adds a row, giving 3001
    // rows of three columns; i = 7 yields a NULL in the third, i = 8 yields 4.0.
    const Case cases[] = {
        {"rows with NULLs", "select * from t order by a"},
        {"values of every type",
         "select 1, 2.5, 1e20, 'x', x'6869', null, -0.0, 9223372036854775807"},
        {"no rows, names kept", "select a, b from t where 0"},
        {"statements after each other", "insert into t values (4, 'four'); select b from t"},
        {"names of an empty first query stay", "select 1 as a, 2 as b where 0; select 3 as c"},
        {"column counts that differ", "select 1; select 1, 2"},
        {"a statement without columns after rows", "select 1; insert into t values (5, 'five')"},
        {"nothing to run", ""},
        {"blanks and a comment", "  \n -- nothing\n"},
        {"a trailing comment", "select 7; -- done"},
        {"no such table", "select * from nosuch"},
        {"failing after rows", "select a from t; select * from nosuch"},
        {"a syntax error", "select from"},
        {"a constraint failing while it steps", "insert into k values (1)"},
        {"text ends at its first NUL", "select 'ab' || char(0) || 'cd', x'61620063'"},
        {"bytes that are not UTF-8", "select cast(x'ff41c0' as text), '東京'"},
        {"a statement that aborts", "select 1; select abort_here()"},
        {"empty results without their names",
         "PRAGMA empty_result_callbacks=0; select a, b from t where 0"},
        {"long texts and many rows",
         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
         "select i, printf('%.*c', i % 300, 'x'), case when i % 7 = 0 then null else i * 0.5 "
         "end from n; select 0, printf('%.*c', 70000, 'y'), null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps one case's inserts from the next. The separate files
        // inside it keep our insert from showing up in, or clashing with, the dependency's run.
        qxtest::TempDir dir;
        ExpectSame(ThroughOurs(dir / "ours.db", kSetup, c.sql),
                   ThroughWxSqlite(dir / "theirs.db", kSetup, c.sql));
    }
}

// The message of what a call throws, or "" when it does not.
std::string Thrown(const std::function<void()>& call) {
    // The code and a space lead the text, so a caught exception never looks like "", even with an
    // empty message. Other exception types pass through.
    try {
        call();
    } catch (const wxSQLite3Exception& e) {
        return std::to_string(e.GetErrorCode()) + " " + Utf8(e.GetMessage());
    }
    return "";
}

TEST(SqliteTable, AccessorsFailAsWxSqlite3TablesDo) {
    qxtest::TempDir dir;
    // One row and three columns: row 0 and columns 0 to 2 are valid, which makes -1, 1 and 3 the
    // nearest misses. Two columns share a name and the third has an empty one, yet looking up an
    // empty name must still fail.
    const char* sql = "select 1 as a, null as a, 'x' as \"\"";
    WxDatabase wx;
    wx.Open(wxString::FromUTF8((dir / "theirs.db").c_str()));
    Prepare(static_cast<sqlite3*>(wx.GetDatabaseHandle()), "");
    wxSQLite3Table theirs = wx.GetTable(sql);
    WxDatabase own;
    own.Open(wxString::FromUTF8((dir / "ours.db").c_str()));
    auto* db = static_cast<sqlite3*>(own.GetDatabaseHandle());
    Prepare(db, "");
    SqliteTable ours;
    std::string message;
    ASSERT_EQ(SqliteTable::Run(db, sql, &ours, &message), SQLITE_OK);

    struct Case {
        const char* what;
        std::function<void()> ours, theirs;
    };
    // The lambdas capture this by reference and run later, in the loop, so it must outlive them.
    SqliteTable::Text text;
    const Case cases[] = {
        {"row before the first", [&] { ours.SetRow(-1); }, [&] { theirs.SetRow(-1); }},
        {"row after the last", [&] { ours.SetRow(1); }, [&] { theirs.SetRow(1); }},
        {"name before the first", [&] { ours.ColumnName(-1); }, [&] { theirs.GetColumnName(-1); }},
        {"name after the last", [&] { ours.ColumnName(3); }, [&] { theirs.GetColumnName(3); }},
        {"value after the last", [&] { ours.Value(3, &text); }, [&] { theirs.IsNull(3); }},
        {"no name", [&] { ours.FindColumn(wxString()); },
         [&] { theirs.FindColumnIndex(wxString()); }},
        {"unknown name", [&] { ours.FindColumn("b"); }, [&] { theirs.FindColumnIndex("b"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string thrown = Thrown(c.ours);
        // Without this check, two calls that both fail to throw would count as equal.
        EXPECT_NE(thrown, "");
        EXPECT_EQ(thrown, Thrown(c.theirs));
    }
    // A name borne twice is found at its first column.
    EXPECT_EQ(ours.FindColumn("a"), theirs.FindColumnIndex("a"));
    // The literal pins the shared answer to column 0, though column 1 is named a as well.
    EXPECT_EQ(ours.FindColumn("a"), 0);

    // No result at all: every read fails as on a table that was never filled.
    const SqliteTable none;
    // A default-constructed table is the dependency's counterpart to none. Column 0 would be valid
    // on a filled table, so it is the lack of a result that makes the call fail.
    wxSQLite3Table never;
    EXPECT_EQ(Thrown([&] { none.RowCount(); }), Thrown([&] { never.GetRowCount(); }));
    EXPECT_EQ(Thrown([&] { none.ColumnName(0); }), Thrown([&] { never.GetColumnName(0); }));
    // Shows that the row count really throws; the comparisons above would also hold if neither
    // side did.
    EXPECT_NE(Thrown([&] { none.RowCount(); }), "");
}

}  // namespace
