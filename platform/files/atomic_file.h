// File helpers shared inside the layer: an owned descriptor, a full write, and a replace that
// readers never see half done.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace qx {

class UniqueFd {
  public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failed close (a late write error) can be seen.
    bool Close();

  private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes);

// Writes bytes to a temporary file beside nativePath, flushes it and renames it over the
// path. An existing file keeps its mode; a new one gets newMode (less the umask). Returns
// ERROR_SUCCESS, the Win32 code of a failed open, or ERROR_CANTWRITE.
LONG ReplaceFileContents(const std::string& nativePath, std::string_view bytes, mode_t newMode);

}  // namespace qx
