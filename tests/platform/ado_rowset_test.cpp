// The static cursor's rows against a real SQLite database through Debian's SQLite ODBC driver:
// the bound fetch (row arrays where every column has a fixed size, a row at a time with long
// values completed otherwise) gives what reading every cell by SQLGetData gives, and the
// packed rows read the same in any order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ado/ado_rowset.h"
#include "platform/ado/ado_wrappers.h"
#include "platform/variant/safearray.h"
#include "tests/support/test_env.h"

namespace {

using qx::ado::FetchMode;
using qx::ado::OdbcHandle;
using qx::ado::Rowset;

constexpr char kSqliteDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr int kRows = 300;  // several blocks of packed rows and row arrays

// A cell as the cases compare it: its type, then its text, number or bytes.
std::string Shown(const VARIANT& v) {
    std::string out = std::to_string(v.vt) + ":";
    if (v.vt == VT_BSTR)
        return out + qx::WideToUtf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)));
    if (v.vt == (VT_ARRAY | VT_UI1)) {
        const auto* data = static_cast<const char*>(v.parray->pvData);
        return out + std::string(data, v.parray->rgsabound[0].cElements);
    }
    if (v.vt == VT_NULL) return out;
    qx::Variant text;
    EXPECT_EQ(VariantChangeType(text.ptr(), &v, 0, VT_BSTR), S_OK);
    return out + qx::WideToUtf8(text.get().bstrVal);
}

class AdoRowsetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env_)));
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_)));
        std::string text = std::string("DRIVER=") + kSqliteDriver + ";Database=" + (dir_ / "t.db");
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, qx::ado::SqlText(text), SQL_NTS,
                                                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
        Run("create table t(id integer, price real, name text, note text, pic blob, "
            "flag boolean, born date)");
        Run("begin");
        // Texts and blobs of every length up to past both read pieces, NULL now and then.
        for (int i = 0; i < kRows; ++i) {
            const std::string n = std::to_string(i);
            Run("insert into t values (" + n + ", " + n + " * 0.25, " +
                "'東京' || printf('%.*c', " + std::to_string(i % 270) + ", 'x'), " +
                (i % 7 == 0 ? std::string("null")
                            : "printf('%.*c', " + std::to_string(i * 31 % 9000) + ", 'y')") +
                ", " +
                (i % 5 == 0 ? std::string("null") : "zeroblob(" + std::to_string(i * 3) + ")") +
                ", " + std::to_string(i % 2) + ", date('2024-01-01', '+" + n + " days'))");
        }
        Run("commit");
    }
    void TearDown() override {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }

    void Run(const std::string& sql) {
        SQLHANDLE st = nullptr;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st)));
        std::string text = sql;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, qx::ado::SqlText(text), SQL_NTS))) << sql;
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    Rowset Fetch(const std::string& sql, FetchMode mode) {
        SQLHANDLE raw = nullptr;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &raw)));
        const OdbcHandle st(SQL_HANDLE_STMT, raw);
        std::string text = sql;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st.get(), qx::ado::SqlText(text), SQL_NTS)));
        Rowset rows;
        qx::ado::ErrorList errors;
        EXPECT_EQ(qx::ado::FetchAll(st, mode, &rows, &errors), S_OK);
        return rows;
    }
    // How Cells finds each row and makes its values.
    enum class Walk {
        kFromTheStart,   // every row and cell found from the start of its block and row
        kFromRowBefore,  // each row from the row before, each cell from the cell before
        kFromLastCell,   // each row from the last cell read, each value into the last one's
    };
    // Every cell, row by row, as the walk reads them.
    static std::vector<std::vector<std::string>> Cells(const Rowset& rows, Walk walk) {
        std::vector<std::vector<std::string>> cells;
        qx::ado::RowStore::Place place;
        size_t from = 0;
        const unsigned char* at = nullptr;
        std::vector<qx::Variant> values(rows.columns.size());
        for (size_t r = 0; r < rows.rows.size(); ++r) {
            if (r == 0 || walk == Walk::kFromTheStart)
                place = rows.rows.Locate(r);
            else if (walk == Walk::kFromRowBefore)
                place = rows.rows.Locate(r, &place);
            else
                place = rows.rows.Locate(r, &place, from, at);
            std::vector<std::string>& row = cells.emplace_back();
            from = 0;
            at = nullptr;
            for (size_t c = 0; c < rows.columns.size(); ++c) {
                if (walk == Walk::kFromTheStart) at = nullptr;
                if (walk == Walk::kFromLastCell) {
                    EXPECT_EQ(rows.ValueInto(place, c, &from, &at, values[c].ptr()), S_OK);
                    row.push_back(Shown(values[c].get()));
                    continue;
                }
                qx::Variant value;
                EXPECT_EQ(rows.Value(place, c, &from, &at, value.Out()), S_OK);
                row.push_back(Shown(value.get()));
            }
        }
        return cells;
    }

    qxtest::TempDir dir_;
    SQLHANDLE env_ = nullptr, dbc_ = nullptr;
};

TEST_F(AdoRowsetTest, BoundRowsAndRowArraysGiveWhatEveryCellGives) {
    for (const char* sql : {"select * from t order by id", "select id, price from t",
                            "select id, price, flag, born from t"}) {
        SCOPED_TRACE(sql);
        const Rowset bound = Fetch(sql, FetchMode::kBound);
        const Rowset cells = Fetch(sql, FetchMode::kEveryCell);
        ASSERT_EQ(bound.rows.size(), static_cast<size_t>(kRows));
        ASSERT_EQ(bound.columns.size(), cells.columns.size());
        for (size_t c = 0; c < bound.columns.size(); ++c) {
            EXPECT_EQ(bound.columns[c].name, cells.columns[c].name);
            EXPECT_EQ(bound.columns[c].type, cells.columns[c].type);
            EXPECT_EQ(bound.columns[c].attributes, cells.columns[c].attributes);
        }
        const auto walked = Cells(bound, Walk::kFromRowBefore);
        EXPECT_EQ(walked, Cells(cells, Walk::kFromRowBefore));
        EXPECT_EQ(walked, Cells(bound, Walk::kFromTheStart));
        EXPECT_EQ(walked, Cells(bound, Walk::kFromLastCell));
    }
    // What the rows hold: a long text whole, NULL as NULL, a blob's bytes.
    const auto rows =
        Cells(Fetch("select * from t order by id", FetchMode::kBound), Walk::kFromRowBefore);
    EXPECT_EQ(rows[0][3], std::to_string(VT_NULL) + ":");
    EXPECT_EQ(rows[290][3], std::to_string(VT_BSTR) + ":" + std::string(290 * 31 % 9000, 'y'));
    EXPECT_EQ(rows[269][2], std::to_string(VT_BSTR) + ":東京" + std::string(269, 'x'));
    EXPECT_EQ(rows[3][4], std::to_string(VT_ARRAY | VT_UI1) + ":" + std::string(9, '\0'));
    EXPECT_EQ(rows[10][1], std::to_string(VT_R8) + ":2.5");
}

// The recordset's moves land on the right packed row across blocks, in either direction and
// by position, and clones walk on their own.
TEST_F(AdoRowsetTest, MovesReadTheirRowWhereverTheyLand) {
    CoInitialize(nullptr);
    {
        qx::ado::ConnectionPtr connection = qx::ado::ConnectionPtr::Create();
        connection.Open(u"DRIVER=" + qx::Utf8ToWide(kSqliteDriver) + u";Database=" +
                        qx::Utf8ToWide(dir_ / "t.db"));
        qx::ado::RecordsetPtr rs = qx::ado::RecordsetPtr::Create();
        rs.Open(u"select id, note from t order by id", connection, adOpenStatic, adLockReadOnly,
                adCmdText);
        const auto id = [](const qx::ado::RecordsetPtr& on) {
            qx::Variant n;
            VariantChangeType(n.ptr(), &on.Fields().Item(0).Value().get(), 0, VT_I4);
            return n.get().lVal;
        };
        EXPECT_EQ(rs.RecordCount(), kRows);
        rs.MoveLast();
        EXPECT_EQ(id(rs), kRows - 1);
        for (int back = kRows - 2; back >= kRows - 70; --back) {
            rs.MovePrevious();
            ASSERT_EQ(id(rs), back);
        }
        ASSERT_EQ(rs.ptr()->put_AbsolutePosition(65), S_OK);
        EXPECT_EQ(id(rs), 64);
        const qx::ado::RecordsetPtr clone = rs.Clone(adLockReadOnly);
        EXPECT_EQ(id(clone), 0);
        rs.MoveNext();
        EXPECT_EQ(id(rs), 65);
        EXPECT_EQ(SysStringLen(rs.Fields().Item(1).Value().get().bstrVal), 65u * 31 % 9000);
        rs.MovePrevious();
        rs.MovePrevious();
        EXPECT_EQ(rs.Fields().Item(1).Value().vt(), VT_NULL);  // row 63: 63 is a multiple of 7
        clone.MoveNext();
        EXPECT_EQ(id(clone), 1);
    }
    CoUninitialize();
}

}  // namespace
