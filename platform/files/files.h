// Win32 file calls over POSIX. ANSI paths accept "\" and "/" and map a drive "X:" to
// $QX_DRIVE_ROOT/x (default ${XDG_DATA_HOME:-$HOME/.local/share}/qxplatform/drives).
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/handle.h"
#include "platform/win32/types.h"

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_READ_DATA = 0x0001;
inline constexpr DWORD FILE_WRITE_DATA = 0x0002;
inline constexpr DWORD FILE_APPEND_DATA = 0x0004;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

struct OVERLAPPED;

// Access FILE_APPEND_DATA without GENERIC_WRITE or FILE_WRITE_DATA opens for appending:
// every write lands at the end, whoever else writes to the file. Share modes are not enforced.
QXAPI HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                         LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                         DWORD flagsAndAttributes, HANDLE templateFile);
QXAPI BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                     OVERLAPPED* overlapped);
QXAPI BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                    OVERLAPPED* overlapped);
QXAPI DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
QXAPI DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
QXAPI DWORD GetFileAttributesA(LPCSTR fileName);
QXAPI BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security);
QXAPI BOOL RemoveDirectoryA(LPCSTR pathName);
// Refuses an existing target, as MoveFile does.
QXAPI BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName);
QXAPI BOOL DeleteFileA(LPCSTR fileName);

// The C runtime's _access (io.h): mode 0 asks whether the path exists, 2 whether it may be
// written, 4 read, 6 both. As on Windows, every file may be read and a file is read-only
// when its owner may not write it (GetFileAttributesA's rule); a folder may always be written.
// 0 when allowed; else -1 with errno ENOENT, EACCES, or EINVAL for another mode.
QXAPI int _access(const char* path, int mode);

namespace qx {
// The native (UTF-8) path for an ANSI Windows-style path. The text is converted to UTF-8
// before "\" is read as a separator, so a double-byte character's trail byte 0x5C stays text.
QX_EXPORT std::string MapPath(std::string_view ansiPath);
// The folder under which drive letters live.
QX_EXPORT std::string DriveRoot();
}  // namespace qx
