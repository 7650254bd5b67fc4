#include "core/pool/global_conn_list.h"

namespace {
// No code path adds entries yet, so the list is always empty.
GlobalConn* g_head = nullptr;
}  // namespace

GlobalConn* GlobalConnList_Head() {
    return g_head;
}

void GlobalConnList_SetHead(GlobalConn* head) {
    g_head = head;
}

bool GlobalConnList_IsEmpty() {
    return g_head == nullptr;
}

void GlobalConnList_FreeAll() {
    g_head = nullptr;
}
