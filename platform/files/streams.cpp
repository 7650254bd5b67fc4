// C runtime streams over the drive mapping, with the Win32 last error of each failure.
#include "platform/files/streams.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/files/files.h"
#include "platform/win32/errors.h"

namespace {

// The Win32 code of a failed read or write on an open stream.
DWORD TransferError(int err, bool writing) {
    // The direction matters for EIO alone: a failed read gives ERROR_READ_FAULT, a failed write
    // ERROR_WRITE_FAULT. A full disk and a file grown past its limit count as write faults, and
    // codes not listed here take the general errno table.
    switch (err) {
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EIO:
            return writing ? ERROR_WRITE_FAULT : ERROR_READ_FAULT;
        case ENOSPC:
        case EFBIG:
            return ERROR_WRITE_FAULT;
        default:
            return qx::Win32ErrorFromErrno(err);
    }
}

bool FolderExists(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as one. Any stat failure, a
    // missing path included, reads as "no folder".
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder that holds path ("." for a bare name).
std::string FolderOf(const std::string& path) {
    // "a/b/c.txt" gives "a/b". For "/c.txt" the slash is at 0 and substr would give an empty path,
    // which stat rejects, hence the "/" case.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace qx {

FILE* OpenStream(const char* ansiPath, const char* mode) {
    if (ansiPath == nullptr || mode == nullptr || *mode == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string path = MapPath(ansiPath);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // fopen may open a folder for reading on POSIX and fail only at the first read, so folders are
    // refused before the open.
    if (FolderExists(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::string fullMode = std::string(mode) + "e";  // not inherited across exec
    FILE* stream = std::fopen(path.c_str(), fullMode.c_str());
    if (stream == nullptr) {
        // errno is saved first because the stat inside FolderExists can overwrite it.
        const int err = errno;
        DWORD code = Win32ErrorFromErrno(err);
        // ENOENT covers both a missing file and a missing folder on the way; looking at the parent
        // folder tells them apart.
        if (err == ENOENT)
            code = FolderExists(FolderOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        else if (err == EISDIR)
            code = ERROR_ACCESS_DENIED;
        SetLastError(code);
        return nullptr;
    }
    // The position of an append stream before its first write varies between C libraries, so it is
    // set explicitly. If the seek fails, the stream is closed here, as the caller gets no handle
    // to close.
    if (mode[0] == 'a' && fseeko(stream, 0, SEEK_END) != 0) {
        SetLastError(TransferError(errno, false));
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

bool ReadStream(FILE* stream, void* buffer, size_t bytes, size_t* done) {
    *done = 0;
    if (stream == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Cleared so that an old errno is not reported as the cause of this failure.
    errno = 0;
    *done = std::fread(buffer, 1, bytes, stream);
    // A short count without the error flag is the end of the file and counts as success, so
    // callers must look at *done.
    if (*done < bytes && std::ferror(stream)) {
        SetLastError(TransferError(errno, false));
        return false;
    }
    return true;
}

bool WriteStream(FILE* stream, const void* buffer, size_t bytes) {
    if (stream == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    errno = 0;
    // The flush runs only when fwrite took the whole block. After a failure part of the block may
    // already be in the file.
    if (std::fwrite(buffer, 1, bytes, stream) != bytes || std::fflush(stream) != 0) {
        SetLastError(TransferError(errno, true));
        return false;
    }
    return true;
}

bool SeekStream(FILE* stream, int64_t offset, int origin) {
    if (stream == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (fseeko(stream, static_cast<off_t>(offset), origin) != 0) {
        SetLastError(TransferError(errno, false));
        return false;
    }
    return true;
}

int64_t TellStream(FILE* stream) {
    if (stream == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    const off_t position = ftello(stream);
    if (position < 0) SetLastError(TransferError(errno, false));
    return position;
}

bool CloseStream(FILE* stream) {
    // Closing nothing is a success.
    if (stream == nullptr) return true;
    errno = 0;
    // fclose ends the stream even when it fails, so the caller must not use or close it again.
    if (std::fclose(stream) != 0) {
        SetLastError(TransferError(errno, true));
        return false;
    }
    return true;
}

}  // namespace qx
