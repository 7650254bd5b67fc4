// The table the SQLite-file benchmarks read: id, name, price and a note that is NULL in one row
// of ten.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace qxbench {

// Fills a new SQLite file through one prepared insert that is bound, stepped and reset for each
// row. All rows share one transaction, which spares a commit per row.
inline void WriteBenchTable(const std::string& path, int64_t rows) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "create table t(id integer, name text, price real, note text);"
                 "begin;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "insert into t values(?, ?, ?, ?)", -1, &insert, nullptr);
    for (int64_t i = 0; i < rows; ++i) {
        const std::string name = "name " + std::to_string(i);
        sqlite3_bind_int64(insert, 1, i);
        // The binding outlives this pass's name, since a reset keeps bindings, so SQLite takes its
        // own copy; the literal note below needs none.
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, i * 0.25);
        if (i % 10 == 0)
            sqlite3_bind_null(insert, 4);
        else
            sqlite3_bind_text(insert, 4, "a note of some length", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    // An unfinalized statement would make sqlite3_close fail with SQLITE_BUSY.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace qxbench
