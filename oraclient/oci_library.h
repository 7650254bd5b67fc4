// The run-time loader of the OCI client library: the process-wide table of its entry points,
// the search for the library, its unloading, and the process-wide default fetch count.
#pragma once

#include <cstdint>
#include <string>

#include "oraclient/oci.h"
#include "platform/win32/types.h"

// The file name the search looks for, in each folder and by its plain name.
inline constexpr char kOciLibraryName[] = "libclntsh.so";

// One slot per entry point, in the order the loader resolves them, and the loaded module.
struct OciFunctionTable {
    decltype(&::OCIEnvCreate) OCIEnvCreate = nullptr;
    decltype(&::OCIEnvNlsCreate) OCIEnvNlsCreate = nullptr;
    decltype(&::OCIHandleFree) OCIHandleFree = nullptr;
    decltype(&::OCINumberToInt) OCINumberToInt = nullptr;
    decltype(&::OCIHandleAlloc) OCIHandleAlloc = nullptr;
    decltype(&::OCINumberToReal) OCINumberToReal = nullptr;
    decltype(&::OCIServerAttach) OCIServerAttach = nullptr;
    decltype(&::OCIAttrSet) OCIAttrSet = nullptr;
    decltype(&::OCISessionBegin) OCISessionBegin = nullptr;
    decltype(&::OCISessionEnd) OCISessionEnd = nullptr;
    decltype(&::OCIServerDetach) OCIServerDetach = nullptr;
    decltype(&::OCINumberSetZero) OCINumberSetZero = nullptr;
    decltype(&::OCIDateSysDate) OCIDateSysDate = nullptr;
    decltype(&::OCIBindByName) OCIBindByName = nullptr;
    decltype(&::OCINumberFromReal) OCINumberFromReal = nullptr;
    decltype(&::OCINumberFromInt) OCINumberFromInt = nullptr;
    decltype(&::OCIAttrGet) OCIAttrGet = nullptr;
    decltype(&::OCIParamGet) OCIParamGet = nullptr;
    decltype(&::OCIDescriptorFree) OCIDescriptorFree = nullptr;
    decltype(&::OCIDefineByPos) OCIDefineByPos = nullptr;
    decltype(&::OCIStmtFetch) OCIStmtFetch = nullptr;
    decltype(&::OCIStmtPrepare) OCIStmtPrepare = nullptr;
    decltype(&::OCIStmtExecute) OCIStmtExecute = nullptr;
    decltype(&::OCIErrorGet) OCIErrorGet = nullptr;
    HMODULE module = nullptr;
};

// 1 when the library is loaded (now or earlier), 0 when none was found that could be loaded
// with every entry point. Searches, in turn: HKLM "SOFTWARE\ORACLE" for "API" (its folder,
// then its bin folder), the plain name, HKLM "SOFTWARE\Quorvix\Common" "Path" + "Db\" +
// the file; when the last file does not exist, a message box says so. Concurrent first calls
// load once; the table is complete before any caller sees the library loaded.
int LoadOciLibrary();

// Unloads the library and empties the table; nothing when nothing is loaded. No operation of
// the layer calls it: once loaded, the library stays for the life of the process.
void FreeOciLibrary();

// The table once the library is loaded, else null.
const OciFunctionTable* LoadedOci();

namespace oraclient {

// The table; while the library is not loaded, raises error code 1000 (with the reason when a
// library was found but refused), so no call goes through an empty slot.
const OciFunctionTable& oci();

void set_fetch_count(uint16_t count);
uint16_t get_fetch_count();

}  // namespace oraclient
