// The module's one export: the component resolves it by name once it has loaded the SQLite
// library, so no other symbol (and nothing of wxWidgets) is visible outside.
#include <memory>
#include <new>

#include "backends/sqlite/sqlite_db.h"

extern "C" __attribute__((visibility("default"))) SqliteClient* QxCreateSqliteClient() {
    try {
        return std::make_unique<SqliteDb>().release();  // the caller's unique_ptr owns it
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
