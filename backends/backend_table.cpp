// The table of back-ends: which back-end serves each Type, the client of each Type's pooled
// connections and list entries, and the process-wide state of the client layers. Nothing outside
// backends/ names a back-end; the object asks this table.
#include <memory>

#include "backends/ado/ado_backend.h"
#include "backends/ado/ado_listed_client.h"
#include "backends/ado/ado_pooled_client.h"
#include "backends/custom/custom_backend.h"
#include "backends/mysql/mysql_backend.h"
#include "backends/oracle/oracle_backend.h"
#include "backends/oracle/oracle_globals.h"
#include "backends/oracle/oracle_listed_client.h"
#include "backends/oracle/oracle_pooled_client.h"
#include "backends/sqlite/sqlite_backend.h"
#include "backends/sybase/sybase_backend.h"
#include "backends/sybase/sybase_globals.h"
#include "backends/sybase/sybase_listed_client.h"
#include "backends/sybase/sybase_pooled_client.h"
#include "core/object/backend.h"
#include "core/object/qxdb.h"
#include "core/pool/listed_client.h"
#include "core/pool/pooled_client.h"

namespace {

// Each value is an index below kSlots, which SlotOf derives from a Type and Make turns into a
// back-end object. kEndOrder lists the same values in another sequence.
enum Slot : size_t { kAdo, kOracle, kSybase, kCustom, kMySql, kSqlite, kOther };
// Holds only while kOther stays last, so a new slot goes before it and kSlots grows by one.
static_assert(kOther + 1 == backend_table::kSlots);

}  // namespace

namespace backend_table {

// Names each slot exactly once. An entry left out would be zero-filled, which reads as a second
// kAdo. kOther comes before kMySql and kSqlite here, unlike in the enum.
const size_t kEndOrder[kSlots] = {kAdo, kOracle, kSybase, kCustom, kOther, kMySql, kSqlite};

// Several Types can share a slot: qxDBOledb and qxDBSQLServer both give kAdo. An unknown Type
// gives kOther, so the result is always a valid index.
size_t SlotOf(int32_t type) {
    switch (type) {
        case qxDBOledb:
        case qxDBSQLServer:
            return kAdo;
        case qxDBOracle:
            return kOracle;
        case qxDBSybase:
            return kSybase;
        case qxDBSqlite:
            return kSqlite;
        case qxDBMySQL:
            return kMySql;
        case qxDBCustom:
            return kCustom;
        default:
            return kOther;
    }
}

// The caller owns the result. Back-ends write errors and field records to db in later calls, so db
// must outlive them. kOther gets the plain QXDbBackend base.
std::unique_ptr<QXDbBackend> Make(size_t slot, QXDb& db) {
    switch (slot) {
        case kAdo:
            return std::make_unique<AdoBackend>(db);
        case kOracle:
            return std::make_unique<OracleBackend>(db);
        case kSybase:
            return std::make_unique<SybaseBackend>(db);
        case kCustom:
            return std::make_unique<CustomBackend>(db);
        case kMySql:
            return std::make_unique<MySqlBackend>(db);
        case kSqlite:
            return std::make_unique<SqliteBackend>(db);
        default:
            return std::make_unique<QXDbBackend>(db);
    }
}

size_t CallerRecordsetSlot() {
    return kAdo;
}

// The slot whose back-end holds the document that SharedCustomRecordset hands out and
// TakeCustomRecordset adopts.
size_t CustomRecordsetSlot() {
    return kCustom;
}

// Goes by Type, not by slot. Null means the Type has no pooled client, as with qxDBMySQL,
// qxDBSqlite and qxDBCustom, so callers must test for it.
std::unique_ptr<PooledClient> MakePooledClient(SHORT type) {
    switch (type) {
        case qxDBOledb:
        case qxDBSQLServer:
            return std::make_unique<AdoPooledClient>();
        case qxDBOracle:
            return MakeOraclePooledClient();
        case qxDBSybase:
            return MakeSybasePooledClient();
        default:
            return nullptr;
    }
}

// Covers the same Types as MakePooledClient, with null for the rest.
std::unique_ptr<ListedClient> MakeListedClient(SHORT type) {
    switch (type) {
        case qxDBOledb:
        case qxDBSQLServer:
            return std::make_unique<AdoListedClient>();
        case qxDBOracle:
            return MakeOracleListedClient();
        case qxDBSybase:
            return MakeSybaseListedClient();
        default:
            return nullptr;
    }
}

// Only nulls the shared OCI handles and the Sybase context; it releases nothing they point to.
void ResetClientGlobals() {
    ResetOracleGlobals();
    ResetSybaseGlobals();
}

void UnloadClientLibraries() {
    UnloadOracleLibrarys();
    UnloadSybaseLibrarys();
}

// MySQL needs no step here, since its errors are copied into the object itself.
void ClearClientMessages() {
    ClearSybaseLastMessage();
}

}  // namespace backend_table
