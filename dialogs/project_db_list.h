// ProjectDbList, the host's saved connections as one text, and ConnItem, one parsed entry.
// Entries end with "}" and their fields are split by "|": name, description, type,
// connection string, server, database, user, password. There is no escaping: neither
// character can occur inside a field, and whitespace belongs to the fields.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/bstr/bstr.h"

struct ConnItem {
    qx::Bstr name;
    qx::Bstr description;
    int32_t type = 0;
    qx::Bstr connectionString;
    qx::Bstr server;
    qx::Bstr database;
    qx::Bstr user;
    qx::Bstr password;
};

// One entry per piece of the text split at "}" (so the piece after the last "}" is an entry
// too, an empty one when the text ends with "}"); none for a null or empty text. An entry
// with fewer than eight fields stays empty; fields past the eighth are ignored.
std::vector<ConnItem> ParseProjectDbList(const OLECHAR* list);

// A decimal number as the C runtime's _wtoi reads it: leading blanks (space, tab, line feed,
// vertical tab, form feed, carriage return) skipped, an optional sign, then digits up to the
// first other character; 0 when there are none, INT32_MAX or INT32_MIN past the range.
int32_t ReadCrtInteger(std::u16string_view text);
