// Reading a whole table from a MariaDB server: through the component (Type 5: Open, then per
// row GetValues, FieldValue of every column by index, MoveNext) beside a plain
// mysql_real_query + mysql_store_result + mysql_fetch_row loop that reads every column, on the
// same server and table. The benchmark starts a server of its own with the tests' scripts.
// Rows: $QX_BENCH_ROWS (default 200,000).
#include <benchmark/benchmark.h>
#include <mysql.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bench/bench_support.h"
#include "core/object/interfaces.h"
#include "core/object/type_library.h"
#include "platform/com/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "platform/dynlib/dynlib.h"
#include "platform/registry/registry.h"
#include "platform/variant/variant.h"

namespace {

constexpr int kColumns = 4;
constexpr int64_t kRowsPerInsert = 1000;
constexpr char kDatabase[] = "qxbench";

struct Fixture {
    std::string folder;
    int port = 0;
    int64_t rows = 0;
    ~Fixture() {
        if (!folder.empty())
            std::system(("'" + std::string(QX_MYSQL_SCRIPTS) + "/stop_server.sh' '" + folder +
                         "' >/dev/null; rm -rf '" + folder + "'")
                            .c_str());
    }
};

MYSQL* ConnectRaw(int port, const char* database) {
    MYSQL* mysql = mysql_init(nullptr);
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (mysql_real_connect(mysql, "127.0.0.1", "root", "", database, static_cast<unsigned>(port),
                           nullptr, 0) == nullptr) {
        std::fprintf(stderr, "connect: %s\n", mysql_error(mysql));
        std::abort();
    }
    return mysql;
}

void Run(MYSQL* mysql, const std::string& sql) {
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
        std::fprintf(stderr, "%s\n", mysql_error(mysql));
        std::abort();
    }
}

qx::ComPtr<IQXDb> ComponentDb(int port) {
    qx::ComPtr<IQXDb> db = qxbench::NewQueryObject(qxDBMySQL, {});
    qx::Bstr server = qx::Bstr::FromUtf8("127.0.0.1:" + std::to_string(port));
    qx::Bstr user(u"root"), database = qx::Bstr::FromUtf8(kDatabase);
    db->put_Server(server.get());
    db->put_User(user.get());
    db->put_Database(database.get());
    return db;
}

Fixture& TheFixture() {
    static Fixture fixture = [] {
        Fixture f;
        char pattern[] = "/tmp/qxbench-mysql-XXXXXX";
        f.folder = mkdtemp(pattern);
        const char* rows = std::getenv("QX_BENCH_ROWS");
        f.rows = rows ? std::atoll(rows) : 200000;
        const std::string start = "'" + std::string(QX_MYSQL_SCRIPTS) + "/start_server.sh' '" +
                                  f.folder + "' --innodb-buffer-pool-size=64M >/dev/null";
        if (std::system(start.c_str()) != 0) std::abort();
        std::FILE* port = std::fopen((f.folder + "/port").c_str(), "r");
        if (port == nullptr || std::fscanf(port, "%d", &f.port) != 1) std::abort();
        std::fclose(port);

        MYSQL* mysql = ConnectRaw(f.port, nullptr);
        Run(mysql, std::string("create database ") + kDatabase);
        Run(mysql, std::string("use ") + kDatabase);
        Run(mysql, "create table t(id bigint, name varchar(40), price double, note varchar(40))");
        Run(mysql, "begin");
        for (int64_t i = 0; i < f.rows;) {
            std::string insert = "insert into t values ";
            for (int64_t n = 0; n < kRowsPerInsert && i < f.rows; ++n, ++i) {
                if (n) insert += ",";
                insert += "(" + std::to_string(i) + ",'name " + std::to_string(i) + "'," +
                          std::to_string(static_cast<double>(i) * 0.25) + "," +
                          (i % 10 == 0 ? "null" : "'a note of some length'") + ")";
            }
            Run(mysql, insert);
        }
        Run(mysql, "commit");
        mysql_close(mysql);

        qxbench::RegisterComponent(f.folder);
        return f;
    }();
    return fixture;
}

void RawMySql(benchmark::State& state) {
    const Fixture& f = TheFixture();
    MYSQL* mysql = ConnectRaw(f.port, kDatabase);
    for (auto _ : state) {
        Run(mysql, "select * from t");
        MYSQL_RES* result = mysql_store_result(mysql);
        size_t bytes = 0;
        while (MYSQL_ROW row = mysql_fetch_row(result))
            for (int c = 0; c < kColumns; ++c)
                bytes += row[c] != nullptr ? std::strlen(row[c]) + 1 : 0;
        benchmark::DoNotOptimize(bytes);
        mysql_free_result(result);
    }
    mysql_close(mysql);
    state.SetItemsProcessed(state.iterations() * f.rows);
}

void Component(benchmark::State& state) {
    const Fixture& f = TheFixture();
    qx::ComPtr<IQXDb> db = ComponentDb(f.port);
    if (FAILED(db->Connect())) std::abort();  // loads the library before the timed runs
    for (auto _ : state)
        qxbench::ReadEveryRow(db.get(), kColumns);
    state.SetItemsProcessed(state.iterations() * f.rows);
}

BENCHMARK(RawMySql)->Unit(benchmark::kMillisecond);
BENCHMARK(Component)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qxbench::RatioReporter reporter("RawMySql", "raw libmariadb",
                                    static_cast<long long>(TheFixture().rows));
    return qxbench::RunBenchmarks(argc, argv, reporter);
}
