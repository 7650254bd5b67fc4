// Where a service's data lives: service NAME is the SQLite file name.db (the name in lower
// case) in the folder $QX_OCI_SERVICES.
#pragma once

#include <string>

namespace standin {

// The file of a service that exists, else empty.
std::string ServiceFile(const std::string& service);

}  // namespace standin
