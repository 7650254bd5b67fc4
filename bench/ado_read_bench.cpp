// Reading a whole table from a SQLite file through its ODBC driver: through the component
// (Type 0: Open, then per row GetValues, FieldValue of every column by index, MoveNext) beside
// a plain SQLExecDirect + SQLFetch loop that reads every column with SQLGetData, on the same
// file and table. Both read a column in the same C type: integers as SQL_C_SBIGINT, floating
// numbers as SQL_C_FLOAT or SQL_C_DOUBLE, anything else as text, and both checksum a number as
// the text the driver would give for it. Rows: $QX_BENCH_ROWS (default 1,000,000).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_driver.h"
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

std::string ConnectionString(const qxbench::BenchContext& context) {
    return std::string("DRIVER=") + kDriver + ";Database=" + context.folder + "/bench.db";
}

// The C type a column is read in: the one the component's ADO layer reads it in.
SQLSMALLINT CTypeOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            return SQL_C_SBIGINT;
        case SQL_REAL:
            return SQL_C_FLOAT;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return SQL_C_DOUBLE;
        default:
            return SQL_C_CHAR;
    }
}

std::vector<SQLSMALLINT> ColumnCTypes(SQLHANDLE statement) {
    std::vector<SQLSMALLINT> types;
    for (SQLUSMALLINT c = 1; c <= kColumns; ++c) {
        SQLSMALLINT sqlType = 0, nameLength = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeCol(statement, c, nullptr, 0, &nameLength, &sqlType, &size,
                                          &digits, &nullable)))
            std::abort();
        types.push_back(CTypeOf(sqlType));
    }
    return types;
}

// A fixed-size value of the current row; false for NULL.
template <class T>
bool ReadFixed(SQLHANDLE statement, SQLUSMALLINT column, SQLSMALLINT cType, T* value) {
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(SQLGetData(statement, column, cType, value, sizeof *value, &indicator)))
        std::abort();
    return indicator != SQL_NULL_DATA;
}

// One text column of the current row into the checksum, read in pieces.
void ReadText(SQLHANDLE statement, SQLUSMALLINT column, std::string& text, qxbench::Checksum& sum) {
    char buffer[256];
    text.clear();
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(statement, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) std::abort();
        if (indicator == SQL_NULL_DATA) return sum.Null();
        // A piece that did not hold the whole rest reports SQL_NO_TOTAL or the length left.
        const bool full =
            indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) >= sizeof buffer;
        text.append(buffer, full ? sizeof buffer - 1 : static_cast<size_t>(indicator));
        if (rc == SQL_SUCCESS || !full) break;
    }
    sum.Text(text);
}

// One column of the current row into the checksum, in its C type.
void ReadColumn(SQLHANDLE statement, SQLUSMALLINT column, SQLSMALLINT cType, std::string& text,
                qxbench::Checksum& sum) {
    switch (cType) {
        case SQL_C_SBIGINT: {
            SQLBIGINT value = 0;
            if (!ReadFixed(statement, column, cType, &value)) return sum.Null();
            char digits[24];
            const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
            return sum.Text(std::string_view(digits, static_cast<size_t>(end - digits)));
        }
        case SQL_C_FLOAT: {
            float value = 0;
            if (!ReadFixed(statement, column, cType, &value)) return sum.Null();
            return qxbench::SqliteRealText(value, sum);
        }
        case SQL_C_DOUBLE: {
            double value = 0;
            if (!ReadFixed(statement, column, cType, &value)) return sum.Null();
            return qxbench::SqliteRealText(value, sum);
        }
        default:
            return ReadText(statement, column, text, sum);
    }
}

std::unique_ptr<OdbcSession> g_raw;

uint64_t RawRead(const qxbench::BenchContext&) {
    SQLCHAR select[] = "select * from t";
    const Statement statement(g_raw->connection());
    if (!SQL_SUCCEEDED(SQLExecDirect(statement.get(), select, SQL_NTS))) std::abort();
    const std::vector<SQLSMALLINT> cTypes = ColumnCTypes(statement.get());
    qxbench::Checksum sum;
    std::string text;
    while (SQL_SUCCEEDED(SQLFetch(statement.get())))
        for (SQLUSMALLINT c = 1; c <= kColumns; ++c)
            ReadColumn(statement.get(), c, cTypes[c - 1], text, sum);
    return sum.value();
}

qx::ComPtr<IQXDb> g_component;

// Connects first, which loads the driver, so the reads measure reading only.
void ComponentSetUp(const qxbench::BenchContext& context) {
    qxbench::UseRegisteredComponent(context.folder);
    g_component = qxbench::NewQueryObject(qxDBOledb, ConnectionString(context));
    if (FAILED(g_component->Connect())) std::abort();
}

uint64_t ComponentRead(const qxbench::BenchContext&) {
    return qxbench::ReadEveryRow(g_component.get(), kColumns);
}

}  // namespace

int main(int argc, char** argv) {
    qxbench::BenchSuite suite;
    suite.defaultRows = 1000000;
    suite.prepare = [](const qxbench::BenchContext& context) {
        qxbench::WriteBenchTable(context.folder + "/bench.db", context.rows);
        qxbench::RegisterComponent(context.folder);
    };
    suite.raw = {"RawOdbc", "raw ODBC",
                 [](const qxbench::BenchContext& context) {
                     g_raw = std::make_unique<OdbcSession>(ConnectionString(context));
                 },
                 RawRead};
    suite.component = {"Component", "component", ComponentSetUp, ComponentRead};
    return qxbench::BenchMain(argc, argv, suite);
}
