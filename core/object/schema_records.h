// TableEntry and FieldDef: the tables and the columns of a data source as the host's query
// designer reads them, raw, from the arrays that IQXDbInternal's GetTables and GetColumns hand
// out. The fields keep their order and widths, with pointers at their 64-bit size and natural
// alignment: TableEntry is 16 bytes (a 32-bit host sees 8), FieldDef 56 (a 32-bit host sees 48).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/bstr/bstr.h"

struct TableEntry {
    BSTR name;  // owned by the list
    BSTR type;  // owned by the list: "TABLE" or "VIEW", or the ADO provider's table type
};

struct FieldDef {
    BSTR name;                // owned by the list
    uint8_t unwritten8[20];   // never written by the lists: zero
    int32_t type;             // the type code, by the data source's Type
    uint8_t unwritten32[20];  // never written by the lists: zero
};

static_assert(std::is_standard_layout_v<TableEntry> && std::is_trivially_copyable_v<TableEntry>);
static_assert(offsetof(TableEntry, name) == 0);
static_assert(offsetof(TableEntry, type) == 8);
static_assert(sizeof(TableEntry) == 16);
static_assert(std::is_standard_layout_v<FieldDef> && std::is_trivially_copyable_v<FieldDef>);
static_assert(offsetof(FieldDef, name) == 0);
static_assert(offsetof(FieldDef, unwritten8) == 8);
static_assert(offsetof(FieldDef, type) == 28);
static_assert(offsetof(FieldDef, unwritten32) == 32);
static_assert(sizeof(FieldDef) == 56);
