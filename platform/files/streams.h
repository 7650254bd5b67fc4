// The C runtime's streams (fopen, fread, fwrite, fseek, ftell, fclose) for ANSI Windows paths
// over the drive mapping, leaving the Win32 last error that the same failure leaves on Windows,
// where the runtime's streams sit on CreateFile, ReadFile and WriteFile.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/win32/types.h"

namespace qx {

// fopen of an ANSI path ("\" and "/" separate, a drive "X:" is mapped as MapPath maps it) in
// a mode of fopen ("rb", "wb", "ab", ...). A folder is refused with ERROR_ACCESS_DENIED, as
// Windows refuses to open one as a file; a missing file gives ERROR_FILE_NOT_FOUND, a missing
// folder on the way ERROR_PATH_NOT_FOUND. An appending stream starts at the end of the file,
// so that TellStream tells its length. NULL with the last error set on failure.
QX_EXPORT FILE* OpenStream(const char* ansiPath, const char* mode);
// fread of one block: true with *done the bytes read (fewer only at the end of the file);
// false with the last error set when the stream fails.
QX_EXPORT bool ReadStream(FILE* stream, void* buffer, size_t bytes, size_t* done);
// fwrite of one block, then a flush, so that a full disk shows here and not at the close.
QX_EXPORT bool WriteStream(FILE* stream, const void* buffer, size_t bytes);
// fseek with SEEK_SET, SEEK_CUR or SEEK_END.
QX_EXPORT bool SeekStream(FILE* stream, int64_t offset, int origin);
// ftell; -1 with the last error set.
QX_EXPORT int64_t TellStream(FILE* stream);
// fclose; false with the last error set when data still buffered could not be written.
QX_EXPORT bool CloseStream(FILE* stream);

struct StreamCloser {
    void operator()(FILE* stream) const { CloseStream(stream); }
};
using Stream = std::unique_ptr<FILE, StreamCloser>;

}  // namespace qx
