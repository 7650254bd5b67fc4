/*
 * Provides an owned file descriptor, a write that continues until all bytes are out, and a file
 * replacement that goes through a temporary file and a rename.
 */
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/win32/errors.h"

namespace qx {

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

bool UniqueFd::Close() {
    // The member is cleared first so that the destructor does not close the same number again.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A signal before any byte was written is no failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

LONG ReplaceFileContents(const std::string& nativePath, std::string_view bytes, mode_t newMode) {
    // A name of its own per call, so two writers never share a temporary file.
    static std::atomic<unsigned> serial{0};
    const std::string temp = nativePath + ".tmp." + std::to_string(::getpid()) + "." +
                             std::to_string(serial.fetch_add(1));
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, newMode));
    if (fd.get() < 0) return static_cast<LONG>(Win32ErrorFromErrno(errno));
    struct stat old {};
    // Sets the old mode explicitly, because the umask has already reduced the one given to open.
    if (::stat(nativePath.c_str(), &old) == 0) ::fchmod(fd.get(), old.st_mode & 07777);
    // Flushing before the rename keeps the path from naming data that has not reached the disk.
    const bool written = WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    if (!fd.Close() || !written || ::rename(temp.c_str(), nativePath.c_str()) != 0) {
        ::unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

}  // namespace qx
