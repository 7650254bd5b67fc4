// The description of a connection that log lines carry: its address, counters, busy flag and
// type, then its key strings each behind a label, any password in the connection string left
// out. The pool and the process-wide list each have their own texts for it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/bstr/bstr.h"
#include "platform/win32/types.h"

struct ConnInfoTextIds {
    UINT head;  // "[...(%d)..." with address, cumulative, current, busy, type
    UINT server;
    UINT database;
    UINT connectionString;
    UINT user;
};

struct ConnInfoFields {
    const void* address;
    int32_t cumulativeUses;
    int32_t currentUses;
    int busy;
    SHORT type;
    const qx::Bstr& server;
    const qx::Bstr& database;
    const qx::Bstr& connectionString;
    const qx::Bstr& user;
};

// An absent string adds neither its label nor its text.
std::u16string ConnInfoText(const ConnInfoTextIds& ids, const ConnInfoFields& fields);
