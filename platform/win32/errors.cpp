/*
 * Keeps one error code per thread, destroys the objects behind handles and translates errno
 * values. CloseHandle reports failure through SetLastError, while Win32ErrorFromErrno only returns
 * its code, so a caller that wants GetLastError to show it must store it.
 */
#include "platform/win32/errors.h"

#include <cerrno>
#include <memory>

#include "platform/win32/handle.h"

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError(void) {
    return t_lastError;
}

void SetLastError(DWORD code) {
    t_lastError = code;
}

BOOL CloseHandle(HANDLE h) {
    qx::KernelObject* object = qx::ObjectOf(h);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // KernelObject's virtual destructor runs the derived cleanup when owned leaves scope. The
    // handle dangles from then on, so it must not be used or closed again.
    std::unique_ptr<qx::KernelObject> owned(object);
    return TRUE;
}

namespace qx {
DWORD Win32ErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EBUSY:
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        // Unlisted values such as EIO land here, so a nonzero errno never turns into
        // ERROR_SUCCESS.
        default:
            return ERROR_INVALID_DATA;
    }
}
}  // namespace qx
