// Reading a whole table: through the component (Open, then per row GetValues, FieldValue of
// every column by index, MoveNext) beside a plain sqlite3_step loop over the same file.
// Rows: $QX_BENCH_ROWS (default 1,000,000).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <unistd.h>
#include "bench/bench_support.h"
#include "bench/sqlite_bench_table.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/object/interfaces.h"
#include "core/object/type_library.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/dynlib/dynlib.h"
#include "platform/registry/registry.h"
#include "platform/variant/variant.h"

namespace {

constexpr int kColumns = 4;

struct Fixture {
    std::string folder;
    std::string database;
    int64_t rows = 0;
};

// Loads the SQLite library and client module once, so the timed runs measure reading only.
void WarmUp(const std::string& database) {
    qx::ComPtr<IQXDb> db;
    if (FAILED(CoCreateInstance(CLSID_QXDb, nullptr, CLSCTX_INPROC_SERVER, IID_IQXDb,
                                reinterpret_cast<void**>(db.Out()))))
        std::abort();
    db->put_Type(qxDBSqlite);
    qx::Bstr path = qx::Bstr::FromUtf8(database);
    qx::Bstr sql(u"select 1");
    db->put_ConnectionString(path.get());
    db->put_Sql(sql.get());
    if (FAILED(db->Open())) std::abort();
}

Fixture& TheFixture() {
    static Fixture fixture = [] {
        Fixture f;
        char pattern[] = "/tmp/qxbench-XXXXXX";
        f.folder = mkdtemp(pattern);
        f.database = f.folder + "/bench.db";
        const char* rows = std::getenv("QX_BENCH_ROWS");
        f.rows = rows ? std::atoll(rows) : 1000000;
        qxbench::WriteBenchTable(f.database, f.rows);
        qxbench::RegisterComponent(f.folder);
        WarmUp(f.database);
        return f;
    }();
    return fixture;
}

void RawSqlite(benchmark::State& state) {
    const Fixture& f = TheFixture();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(f.database.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "select * from t", -1, &select, nullptr);
        size_t bytes = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
            for (int c = 0; c < kColumns; ++c)
                bytes += static_cast<size_t>(sqlite3_column_bytes(select, c)) +
                         (sqlite3_column_text(select, c) != nullptr);
        benchmark::DoNotOptimize(bytes);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * f.rows);
}

void Component(benchmark::State& state) {
    const Fixture& f = TheFixture();
    qx::ComPtr<IQXDb> db = qxbench::NewQueryObject(qxDBSqlite, f.database);
    for (auto _ : state)
        qxbench::ReadEveryRow(db.get(), kColumns);
    state.SetItemsProcessed(state.iterations() * f.rows);
}

BENCHMARK(RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(Component)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qxbench::RatioReporter reporter("RawSqlite", "raw sqlite3",
                                    static_cast<long long>(TheFixture().rows));
    return qxbench::RunBenchmarks(argc, argv, reporter);
}
