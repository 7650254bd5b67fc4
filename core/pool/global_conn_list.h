// The process-wide list of reusable connections, shared by every object of the process.
#pragma once

struct GlobalConn;

GlobalConn* GlobalConnList_Head();
void GlobalConnList_SetHead(GlobalConn* head);
bool GlobalConnList_IsEmpty();
// Frees every entry; the caller holds the pool lock.
void GlobalConnList_FreeAll();
