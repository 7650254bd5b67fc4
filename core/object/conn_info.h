// A connection description: the data-source type and the six connection strings.
#pragma once

#include "platform/bstr/bstr.h"

struct ConnInfo {
    int32_t Type = 0;
    qx::Bstr ConnectionString;
    qx::Bstr Server;
    qx::Bstr Database;
    qx::Bstr User;
    qx::Bstr Password;
    qx::Bstr Charset;
};
