// Reading a whole table from a SQLite file: through the component (Type 4: Open, then per row
// GetValues, FieldValue of every column by index, MoveNext) beside a plain sqlite3_step loop
// over the same file. Rows: $QX_BENCH_ROWS (default 1,000,000).
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/bench_driver.h"
#include "bench/bench_support.h"
#include "bench/sqlite_bench_table.h"

namespace {

constexpr int kColumns = 4;

std::string DatabasePath(const qxbench::BenchContext& context) {
    return context.folder + "/bench.db";
}

// SQL NULL reads as the text "NULL" through the component, so the raw loop maps it the same.
uint64_t RawRead(const qxbench::BenchContext& context) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(DatabasePath(context).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "select * from t", -1, &select, nullptr);
    qxbench::Checksum sum;
    while (sqlite3_step(select) == SQLITE_ROW)
        for (int c = 0; c < kColumns; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
            const size_t bytes = static_cast<size_t>(sqlite3_column_bytes(select, c));
            sum.Text(text != nullptr ? std::string_view(text, bytes) : std::string_view("NULL"));
        }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return sum.value();
}

// Loads the SQLite library and client module first, so the reads measure reading only.
void ComponentSetUp(const qxbench::BenchContext& context) {
    qxbench::UseRegisteredComponent(context.folder);
    qx::ComPtr<IQXDb> db = qxbench::NewQueryObject(qxDBSqlite, DatabasePath(context));
    const qx::Bstr sql(u"select 1");
    db->put_Sql(sql.get());
    if (FAILED(db->Open())) std::abort();
}

uint64_t ComponentRead(const qxbench::BenchContext& context) {
    qx::ComPtr<IQXDb> db = qxbench::NewQueryObject(qxDBSqlite, DatabasePath(context));
    return qxbench::ReadEveryRow(db.get(), kColumns);
}

}  // namespace

int main(int argc, char** argv) {
    qxbench::BenchSuite suite;
    suite.defaultRows = 1000000;
    suite.prepare = [](const qxbench::BenchContext& context) {
        qxbench::WriteBenchTable(DatabasePath(context), context.rows);
        qxbench::RegisterComponent(context.folder);
    };
    suite.raw = {"RawSqlite", "raw sqlite3", [](const qxbench::BenchContext&) {}, RawRead};
    suite.component = {"Component", "component", ComponentSetUp, ComponentRead};
    return qxbench::BenchMain(argc, argv, suite);
}
