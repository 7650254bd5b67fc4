// The process-wide list of reusable connections, shared by every object of the process: a
// connection opened for one object serves a later object with the same key once the first has
// given it back. The list, its links and its count are read and changed only under the
// process-wide pool lock; an entry's counters under the entry's own lock (taken after the
// pool lock, before the log writer's).
#pragma once

#include "core/pool/global_conn.h"

// The first idle entry whose key matches, with one more use counted (isNew 0); else a new
// entry, connected by type and appended (isNew 1), while the number of entries differs from
// connection_max. None when the limit is reached (errorText: the limit's text), the connect
// failed (errorText: the type's text) or no connect serves the type (no text). Never throws.
GlobalConnRef GlobalConnList_Acquire(SHORT type, BSTR server, BSTR database, BSTR connectionString,
                                     BSTR user, BSTR password, int* isNew, BSTR* errorText);
// Gives one use back, under the entry's lock alone. An entry that has left the list takes it
// too, and closes its connection when that was its last use; its holder then drops its
// reference.
void GlobalConnList_Release(GlobalConn* entry);
// Takes the entry out of the list and marks it dead; its connection closes at once when no use
// of it is held, else at its last release (a holder may be inside a call on it). An entry that
// is not in the list is left alone.
void GlobalConnList_Remove(GlobalConn* entry);
// The same for the given entry and every entry after it, from the last back to the given one;
// the entries before it stay listed. Nothing for none or for an entry not in the list.
void GlobalConnList_FreeAll(GlobalConn* entry);
// The number of entries, at most 32767.
SHORT GlobalConnList_Count();

// These three take no lock: the caller holds the pool lock, or no other thread can reach the
// list yet (the attach, before the pool lock exists).
// The first entry, or none; for handing to FreeAll.
GlobalConn* GlobalConnList_Head();
bool GlobalConnList_IsEmpty();
// Sets the head to none: the list lets go of every entry still linked (one that no object
// holds goes at once, closing its connection).
void GlobalConnList_ResetHead();
// The entry at a 0-based index, held for the caller; none outside 0 to count - 1.
GlobalConnRef GlobalConnList_At(SHORT index);
