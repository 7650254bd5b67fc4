// Dynamic loading. An HMODULE names a module record of this layer: a shared object loaded
// with dlopen, or the module that contains a given address (the component itself).
#pragma once

#include <string>

#include "platform/win32/types.h"

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// A name with a separator or a drive is a path (mapped as files/ does); a bare name goes to
// the system's library search. Null on failure, with ERROR_MOD_NOT_FOUND. A path to a
// resource container (platform/resources) loads as a data module: its strings, no code;
// a container that does not parse fails with ERROR_BAD_FORMAT.
QXAPI HMODULE LoadLibraryA(LPCSTR fileName);
// LOAD_LIBRARY_AS_DATAFILE loads only resource containers, never code.
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
// With a path, the libraries it needs are looked for in its own folder first: each one found
// there (and not yet loaded under its name) is loaded from there, its own needs first, before
// the library itself. A bare name loads as without the flag.
inline constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;
QXAPI HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags);
QXAPI BOOL FreeLibrary(HMODULE module);
QXAPI FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// The module's full path as ANSI text; null names the executable. As on Windows, a buffer
// too small gets the truncated, terminated text, the result is size and the last error
// ERROR_INSUFFICIENT_BUFFER.
QXAPI DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
QXAPI BOOL DisableThreadLibraryCalls(HMODULE module);
// The module record of the shared object (or executable) that holds this address.
QXAPI HMODULE QxModuleFromAddress(const void* address);

namespace qx {
// The full path, whatever its length.
QX_EXPORT std::string ModuleFileName(HMODULE module);
// A procedure address as the function type the caller knows it has.
template <class Function>
Function ProcAs(FARPROC proc) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}
// What the loader said about the last failed LoadLibraryA on this thread.
QX_EXPORT std::string LastLoadError();
}  // namespace qx
