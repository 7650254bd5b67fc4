// The registry: one text file holds every root ($QX_REGISTRY_FILE, default
// ${XDG_CONFIG_HOME:-$HOME/.config}/qxplatform/registry). Key and value names are
// case-insensitive and case-preserving; every write is a whole-file replace under a lock.
#pragma once

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

// The predefined roots, sign-extended to pointer width as on Windows x64.
#define QX_PREDEFINED_HKEY(v) reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(v)))
#define HKEY_CLASSES_ROOT QX_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER QX_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE QX_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS QX_PREDEFINED_HKEY(0x80000003u)

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

QXAPI LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
QXAPI LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                           REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result,
                           LPDWORD disposition);
// String values are kept as UTF-16 and handed out as ANSI bytes of the process's code page,
// terminator included when it was stored. A buffer too small gives ERROR_MORE_DATA, the size
// needed in *cbData, and leaves the buffer untouched.
QXAPI LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                            LPDWORD cbData);
// As on Windows, the length of a REG_SZ counts its terminator.
QXAPI LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                          DWORD cbData);
QXAPI LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// Deletes a key that has no subkeys, as on Windows.
QXAPI LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
QXAPI LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved,
                         LPSTR keyClass, LPDWORD cchClass, void* lastWriteTime);
QXAPI LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD cchValueName,
                         LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData);
// Counts and longest lengths of a key's subkeys and values, as the ANSI calls see them:
// names in characters without the terminator, value data in bytes. No classes or security
// descriptors are kept (0), and the write time is a zero FILETIME.
QXAPI LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD cchClass, LPDWORD reserved,
                            LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen,
                            LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                            LPDWORD securityDescriptor, void* lastWriteTime);
QXAPI LONG RegCloseKey(HKEY key);

// Test switches on one key: opening it, or creating a subkey below it, is refused with
// ERROR_ACCESS_DENIED. The key is created when missing; the flags are stored in the file.
inline constexpr DWORD QX_REG_DENY_OPEN = 0x1;
inline constexpr DWORD QX_REG_DENY_CREATE = 0x2;
QXAPI LONG QxRegSetKeyFlags(HKEY root, LPCSTR subKey, DWORD flags);
// Test hook: use this store file (null returns to the environment's choice).
QXAPI void QxRegUseFile(LPCSTR path);
