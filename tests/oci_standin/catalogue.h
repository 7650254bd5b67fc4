// The part of Oracle's data dictionary that the stand-in keeps: the views USER_TABLES,
// USER_VIEWS and USER_TAB_COLUMNS of each session, over the store's own catalogue.
#pragma once

#include <sqlite3.h>

namespace standin {

// Makes the views in the session's temporary schema, with the SQL functions they use.
void InstallCatalogue(sqlite3* db);

}  // namespace standin
