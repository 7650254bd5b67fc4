// Reading a whole table from a MariaDB server: through the component (Type 5: Open, then per
// row GetValues, FieldValue of every column by index, MoveNext) beside a plain
// mysql_real_query + mysql_store_result + mysql_fetch_row loop that reads every column, on the
// same server and table. The benchmark starts a server of its own with the tests' scripts.
// Rows: $QX_BENCH_ROWS (default 200,000).
#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/bench_driver.h"
#include "bench/bench_support.h"

namespace {

// Must equal the number of columns Prepare gives t: RawRead indexes each row up to it, and
// ReadEveryRow has room for at most 8 column indexes.
constexpr int kColumns = 4;
constexpr int64_t kRowsPerInsert = 1000;
constexpr char kDatabase[] = "qxbench";

// The port passes from the parent to the children through a file in the server folder, so this
// works only once Prepare's start script has run. A missing file, or one that does not begin with
// a number, aborts.
int ServerPort(const qxbench::BenchContext& context) {
    int port = 0;
    std::FILE* file = std::fopen((context.folder + "/server/port").c_str(), "r");
    if (file == nullptr || std::fscanf(file, "%d", &port) != 1) std::abort();
    std::fclose(file);
    return port;
}

// Returns an open connection that the caller owns. The charset option has to be set before the
// connect to apply to it. A null database connects without choosing one, which Prepare needs
// because it has yet to create the database.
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

void Prepare(const qxbench::BenchContext& context) {
    const std::string server = context.folder + "/server";
    const std::string start = "'" + std::string(QX_MYSQL_SCRIPTS) + "/start_server.sh' '" + server +
                              "' --innodb-buffer-pool-size=64M >/dev/null";
    if (std::system(start.c_str()) != 0) std::abort();
    MYSQL* mysql = ConnectRaw(ServerPort(context), nullptr);
    Run(mysql, std::string("create database ") + kDatabase);
    Run(mysql, std::string("use ") + kDatabase);
    Run(mysql, "create table t(id bigint, name varchar(40), price double, note varchar(40))");
    Run(mysql, "begin");
    // The inner loop advances i, so each pass sends one multi-row insert: 2500 rows go as 1000,
    // 1000 and 500. With zero rows the body never runs, so no insert without values is sent.
    for (int64_t i = 0; i < context.rows;) {
        std::string insert = "insert into t values ";
        for (int64_t n = 0; n < kRowsPerInsert && i < context.rows; ++n, ++i) {
            if (n) insert += ",";
            // Quarters are exact in binary and fit the six decimals that std::to_string writes:
            // row 3 is sent as 0.750000 and stored as exactly 0.75.
            insert += "(" + std::to_string(i) + ",'name " + std::to_string(i) + "'," +
                      std::to_string(static_cast<double>(i) * 0.25) + "," +
                      (i % 10 == 0 ? "null" : "'a note of some length'") + ")";
        }
        Run(mysql, insert);
    }
    Run(mysql, "commit");
    mysql_close(mysql);
    qxbench::RegisterComponent(context.folder);
}

// Has to name the same server folder that Prepare gave the start script.
void CleanUp(const qxbench::BenchContext& context) {
    std::system(("'" + std::string(QX_MYSQL_SCRIPTS) + "/stop_server.sh' '" + context.folder +
                 "/server' >/dev/null")
                    .c_str());
}

MYSQL* g_raw = nullptr;

// SQL NULL is a null value pointer; the component gives a null string for it.
uint64_t RawRead(const qxbench::BenchContext&) {
    Run(g_raw, "select * from t");
    // Brings the whole result into client memory before the first row is read, so that memory
    // counts towards this variant's peak.
    MYSQL_RES* result = mysql_store_result(g_raw);
    qxbench::Checksum sum;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        // The lengths belong to the row just fetched, so they are asked for again on each pass.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (int c = 0; c < kColumns; ++c)
            if (row[c] == nullptr)
                sum.Null();
            else
                sum.Text(std::string_view(row[c], lengths[c]));
    }
    mysql_free_result(result);
    return sum.value();
}

qx::ComPtr<IQXDb> g_component;

// Connects first, which loads the client library, so the reads measure reading only.
void ComponentSetUp(const qxbench::BenchContext& context) {
    qxbench::UseRegisteredComponent(context.folder);
    // The empty connection string makes NewQueryObject skip put_ConnectionString; the properties
    // set below say where to connect instead.
    g_component = qxbench::NewQueryObject(qxDBMySQL, {});
    const qx::Bstr server = qx::Bstr::FromUtf8("127.0.0.1:" + std::to_string(ServerPort(context)));
    const qx::Bstr user(u"root"), database = qx::Bstr::FromUtf8(kDatabase), charset(u"utf8mb4");
    g_component->put_Server(server.get());
    g_component->put_User(user.get());
    g_component->put_Database(database.get());
    g_component->put_Charset(charset.get());
    if (FAILED(g_component->Connect())) std::abort();
}

// Each read opens and closes the one object that ComponentSetUp connected, with the query
// NewQueryObject gave it.
uint64_t ComponentRead(const qxbench::BenchContext&) {
    return qxbench::ReadEveryRow(g_component.get(), kColumns);
}

}  // namespace

int main(int argc, char** argv) {
    qxbench::BenchSuite suite;
    suite.defaultRows = 200000;
    suite.prepare = Prepare;
    suite.cleanUp = CleanUp;
    suite.raw = {"RawMySql", "raw libmariadb",
                 [](const qxbench::BenchContext& context) {
                     g_raw = ConnectRaw(ServerPort(context), kDatabase);
                 },
                 RawRead};
    suite.component = {"Component", "component", ComponentSetUp, ComponentRead};
    return qxbench::BenchMain(argc, argv, suite);
}
