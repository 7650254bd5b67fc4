// Reading a whole table from a SQLite file through its ODBC driver: through the component
// (Type 0: Open, then per row GetValues, FieldValue of every column by index, MoveNext) beside
// a plain SQLExecDirect + SQLFetch loop that reads every column with SQLGetData, on the same
// file and table. Rows: $QX_BENCH_ROWS (default 1,000,000).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "bench/sqlite_bench_table.h"
#include "core/object/interfaces.h"
#include "core/object/type_library.h"
#include "platform/ado/odbc_api.h"  // unixODBC over our Windows types
#include "platform/bstr/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/variant/variant.h"

namespace {

constexpr int kColumns = 4;
constexpr char kDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

struct Fixture {
    std::string folder;
    std::string connectionString;
    int64_t rows = 0;
    ~Fixture() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

// An ODBC handle of one type, freed with its type at the end of its scope.
template <SQLSMALLINT kType>
class OdbcHandle {
  public:
    explicit OdbcHandle(SQLHANDLE parent) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(kType, parent, &handle_))) std::abort();
    }
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;
    ~OdbcHandle() { SQLFreeHandle(kType, handle_); }
    SQLHANDLE get() const { return handle_; }

  private:
    SQLHANDLE handle_ = nullptr;
};

using Environment = OdbcHandle<SQL_HANDLE_ENV>;
using Connection = OdbcHandle<SQL_HANDLE_DBC>;
using Statement = OdbcHandle<SQL_HANDLE_STMT>;

// A connected ODBC connection; disconnects before its handles are freed.
class OdbcSession {
  public:
    explicit OdbcSession(const std::string& connectionString)
        : environment_(MakeEnvironment()), connection_(environment_->get()) {
        std::string text = connectionString;
        if (!SQL_SUCCEEDED(SQLDriverConnect(
                connection_.get(), nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
            std::fprintf(stderr, "SQLDriverConnect failed: %s\n", text.c_str());
            std::abort();
        }
    }
    ~OdbcSession() { SQLDisconnect(connection_.get()); }
    SQLHANDLE connection() const { return connection_.get(); }

  private:
    // ODBC 3 behaviour has to be set before a connection handle can be had.
    static std::unique_ptr<Environment> MakeEnvironment() {
        auto environment = std::make_unique<Environment>(nullptr);
        SQLSetEnvAttr(environment->get(), SQL_ATTR_ODBC_VERSION,
                      reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return environment;
    }

    std::unique_ptr<Environment> environment_;
    Connection connection_;
};

Fixture& TheFixture() {
    static Fixture fixture = [] {
        Fixture f;
        char pattern[] = "/tmp/qxbench-ado-XXXXXX";
        f.folder = mkdtemp(pattern);
        const std::string database = f.folder + "/bench.db";
        f.connectionString = std::string("DRIVER=") + kDriver + ";Database=" + database;
        const char* rows = std::getenv("QX_BENCH_ROWS");
        f.rows = rows ? std::atoll(rows) : 1000000;
        qxbench::WriteBenchTable(database, f.rows);
        qxbench::RegisterComponent(f.folder);
        return f;
    }();
    return fixture;
}

// The bytes of one column of the current row as text, read in pieces; 0 for NULL.
size_t ReadColumn(SQLHANDLE statement, SQLUSMALLINT column) {
    char buffer[256];
    size_t bytes = 0;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(statement, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA) return bytes;
        if (!SQL_SUCCEEDED(rc)) std::abort();
        if (indicator == SQL_NULL_DATA) return 0;
        // A piece that did not hold the whole rest reports SQL_NO_TOTAL or the length left.
        const bool full =
            indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) >= sizeof buffer;
        bytes += full ? sizeof buffer - 1 : static_cast<size_t>(indicator) + 1;
        if (rc == SQL_SUCCESS || !full) return bytes;
    }
}

void RawOdbc(benchmark::State& state) {
    const Fixture& f = TheFixture();
    const OdbcSession session(f.connectionString);
    SQLCHAR select[] = "select * from t";
    for (auto _ : state) {
        const Statement statement(session.connection());
        if (!SQL_SUCCEEDED(SQLExecDirect(statement.get(), select, SQL_NTS))) std::abort();
        size_t bytes = 0;
        while (SQL_SUCCEEDED(SQLFetch(statement.get())))
            for (SQLUSMALLINT c = 1; c <= kColumns; ++c)
                bytes += ReadColumn(statement.get(), c);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * f.rows);
}

void Component(benchmark::State& state) {
    const Fixture& f = TheFixture();
    qx::ComPtr<IQXDb> db = qxbench::NewQueryObject(qxDBOledb, f.connectionString);
    if (FAILED(db->Connect())) std::abort();  // loads the driver before the timed runs
    for (auto _ : state)
        qxbench::ReadEveryRow(db.get(), kColumns);
    state.SetItemsProcessed(state.iterations() * f.rows);
}

BENCHMARK(RawOdbc)->Unit(benchmark::kMillisecond);
BENCHMARK(Component)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qxbench::RatioReporter reporter("RawOdbc", "raw ODBC",
                                    static_cast<long long>(TheFixture().rows));
    return qxbench::RunBenchmarks(argc, argv, reporter);
}
