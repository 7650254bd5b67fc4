/*
 * Implements the Win32 file calls on POSIX descriptors. Calls that take a name pass it through
 * MapPath, which turns backslashes into slashes and places drive letters in folders under
 * DriveRoot. CreateFileA wraps the opened descriptor in a FileObject, and the calls that take a
 * handle get the descriptor back through FdOf. Failures are mostly reported by translating errno
 * to a Win32 code, while _access answers through errno itself.
 */
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/codepage/codepage.h"
#include "platform/win32/errors.h"

namespace {

// Owns the descriptor and closes it when the object is destroyed, so fd() must not be closed by
// its callers.
class FileObject final : public qx::KernelObject {
  public:
    explicit FileObject(int fd) : fd_(fd) {}
    ~FileObject() override { ::close(fd_); }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// The dynamic_cast also turns away handles to other kinds of kernel object. Callers need only test
// for a negative result, as the last error is already set.
int FdOf(HANDLE h) {
    auto* file = dynamic_cast<FileObject*>(qx::ObjectOf(h));
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return file->fd();
}

// Call it right after the failing system call, before anything else can change errno. The constant
// result lets callers return it directly.
BOOL FailWithErrno() {
    SetLastError(qx::Win32ErrorFromErrno(errno));
    return FALSE;
}

// A variable that is set but empty counts as not set.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

}  // namespace

namespace qx {

// QX_DRIVE_ROOT replaces the whole path. With only HOME set to /home/u, the result is
// /home/u/.local/share/qxplatform/drives.
std::string DriveRoot() {
    std::string data = EnvOr("XDG_DATA_HOME", EnvOr("HOME", "/tmp") + "/.local/share");
    return EnvOr("QX_DRIVE_ROOT", data + "/qxplatform/drives");
}

std::string MapPath(std::string_view ansiPath) {
    std::string path = AnsiToUtf8(ansiPath);
    for (char& c : path)
        if (c == '\\') c = '/';
    // The cast matters because a negative char is not a valid argument for isalpha.
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        std::string mapped = DriveRoot();
        mapped += '/';
        mapped += static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
        // "C:\Data\a.txt" becomes root/c/Data/a.txt. "C:a.txt" has no separator after the colon,
        // so one is added and it becomes root/c/a.txt.
        if (path.size() > 2 && path[2] != '/') mapped += '/';
        mapped.append(path, 2, std::string::npos);
        return mapped;
    }
    return path;
}

}  // namespace qx

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*security*/, DWORD creationDisposition,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool read = desiredAccess & (GENERIC_READ | FILE_READ_DATA);
    const bool write = desiredAccess & (GENERIC_WRITE | FILE_WRITE_DATA);
    // Append access alone opens with O_APPEND, so each write lands at the end of the file. Once
    // write access is asked for as well, the file position decides.
    const bool appendOnly = !write && (desiredAccess & FILE_APPEND_DATA);
    int flags = O_CLOEXEC;
    if ((write || appendOnly) && read)
        flags |= O_RDWR;
    else if (write || appendOnly)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (appendOnly) flags |= O_APPEND;
    switch (creationDisposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    const std::string path = qx::MapPath(fileName);
    struct stat st {};
    // Looked up before the open, which may create the file and so hide whether it was there.
    const bool existed = ::stat(path.c_str(), &st) == 0;
    // A read-only open of a directory would succeed on Linux, so it is refused here.
    if (existed && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        DWORD code = qx::Win32ErrorFromErrno(errno);
        if (errno == EEXIST) code = ERROR_FILE_EXISTS;
        // When the disposition may create the file, a missing name is no reason to fail, so ENOENT
        // is taken to mean that a folder on the way is missing.
        if (errno == ENOENT && creationDisposition != OPEN_EXISTING &&
            creationDisposition != TRUNCATE_EXISTING)
            code = ERROR_PATH_NOT_FOUND;
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    const bool reportsExisting =
        creationDisposition == OPEN_ALWAYS || creationDisposition == CREATE_ALWAYS;
    // The last error is set on success too: it is how a caller of OPEN_ALWAYS or CREATE_ALWAYS
    // learns that the file already existed.
    SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return std::make_unique<FileObject>(fd).release();  // CloseHandle takes it back
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               OVERLAPPED* /*overlapped*/) {
    // Cleared before the handle is checked, so a failed call does not leave an old count behind.
    if (bytesWritten) *bytesWritten = 0;
    const int fd = FdOf(file);
    if (fd < 0) return FALSE;
    const char* p = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < bytesToWrite) {
        // One write may take only part of the data; the loop continues from done.
        ssize_t n = ::write(fd, p + done, bytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes written before the error are still reported.
            if (bytesWritten) *bytesWritten = done;
            return FailWithErrno();
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten) *bytesWritten = done;
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              OVERLAPPED* /*overlapped*/) {
    if (bytesRead) *bytesRead = 0;
    const int fd = FdOf(file);
    if (fd < 0) return FALSE;
    char* p = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < bytesToRead) {
        ssize_t n = ::read(fd, p + done, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (bytesRead) *bytesRead = done;
            return FailWithErrno();
        }
        // End of file is a success with a smaller count: asking for 100 bytes with 30 left returns
        // TRUE and 30, and the next call returns TRUE and 0.
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead) *bytesRead = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    const int fd = FdOf(file);
    if (fd < 0) return INVALID_SET_FILE_POINTER;
    int whence = moveMethod == FILE_BEGIN     ? SEEK_SET
                 : moveMethod == FILE_CURRENT ? SEEK_CUR
                                              : SEEK_END;
    // The low half goes through uint32_t so that its sign bit does not spread into the high half:
    // high 0 with distance -1 means 4294967295. Without distanceHigh the distance is signed, so
    // -10 moves back ten bytes.
    off_t offset = distanceHigh ? static_cast<off_t>((static_cast<int64_t>(*distanceHigh) << 32) |
                                                     static_cast<uint32_t>(distance))
                                : static_cast<off_t>(distance);
    off_t pos = ::lseek(fd, offset, whence);
    if (pos < 0) {
        FailWithErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<int64_t>(pos) >> 32);
    // A valid position can have a low half equal to INVALID_SET_FILE_POINTER; the cleared error
    // lets the caller tell it from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(pos & 0xFFFFFFFF);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    const int fd = FdOf(file);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return INVALID_FILE_ATTRIBUTES;
    // A size of 5368709120 bytes is split into a high half of 1 and a low half of 1073741824.
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    return static_cast<DWORD>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFF);
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st {};
    if (::stat(qx::MapPath(fileName).c_str(), &st) != 0) {
        FailWithErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // Only the owner's write bit decides, not whether this process could write the file.
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_READONLY;
}

int _access(const char* path, int mode) {
    // Only the bits 2 (write) and 4 (read) are accepted; mode 0 asks just whether the path exists.
    if (path == nullptr || (mode & ~6) != 0) {
        errno = EINVAL;
        return -1;
    }
    struct stat st {};
    if (::stat(qx::MapPath(path).c_str(), &st) != 0) {
        errno = ENOENT;
        return -1;
    }
    // Directories pass the write test whatever their mode. A read request needs nothing beyond the
    // successful stat.
    if ((mode & 2) && !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR)) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES /*security*/) {
    if (pathName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (::mkdir(qx::MapPath(pathName).c_str(), 0777) != 0) {
        // For mkdir, ENOENT means that the parent folder is missing, hence the path error instead
        // of the general translation.
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : qx::Win32ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// rmdir refuses a folder that still has entries, so its contents must be removed first.
BOOL RemoveDirectoryA(LPCSTR pathName) {
    if (pathName == nullptr || ::rmdir(qx::MapPath(pathName).c_str()) != 0) return FailWithErrno();
    return TRUE;
}

BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
    if (existingFileName == nullptr || newFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string from = qx::MapPath(existingFileName);
    const std::string to = qx::MapPath(newFileName);
    // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the rename.
    // Testing for it beforehand would leave a gap in which another process could create it.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return FailWithErrno();
    return TRUE;
}

BOOL DeleteFileA(LPCSTR fileName) {
    // unlink removes the name; a process that has the file open can go on using its contents until
    // it closes it.
    if (fileName == nullptr || ::unlink(qx::MapPath(fileName).c_str()) != 0) return FailWithErrno();
    return TRUE;
}
