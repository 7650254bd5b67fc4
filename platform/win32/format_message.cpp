/*
 * Turns an error code into its English message by looking it up in a fixed table. FormatMessageA
 * checks the flags, then the language, then the code, and the first check that fails decides the
 * last error. Only after these does it build the text and either allocate room for it or test the
 * caller's buffer. Each failure returns 0 and leaves the buffer unwritten.
 */
#include "platform/win32/format_message.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/errors.h"
#include "platform/win32/local_memory.h"

namespace {

// The text is stored without a line end, since FormatMessageA adds one on request. The view points
// at a string literal, so nothing has to be freed.
struct SystemText {
    DWORD code;
    std::string_view text;
};

// Windows' English texts for the codes this layer sets.
constexpr SystemText kSystemTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_KEY_DELETED,
     "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_RESOURCE_NAME_NOT_FOUND,
     "The specified resource name cannot be found in the image file."},
};

// Scans the table in order, so its rows need no sorting. Null is the only sign of an unknown code,
// as ERROR_SUCCESS has a row of its own.
const SystemText* FindText(DWORD code) {
    for (const SystemText& entry : kSystemTexts)
        if (entry.code == code) return &entry;
    return nullptr;
}

// MAKELANGID puts the sublanguage above bit 10, so the accepted values are 0, 0x400, 0x409 and
// 0x09. Other English variants, such as 0x809, are refused.
bool KnownLanguage(DWORD language) {
    return language == 0 || language == MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT) ||
           language == MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT) ||
           language == MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL);
}

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID /*source*/, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, va_list* /*arguments*/) {
    // The remaining flags, such as FORMAT_MESSAGE_IGNORE_INSERTS, are accepted without effect. A
    // null buffer is refused even when allocating, because the new pointer is stored through it.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!KnownLanguage(languageId)) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return 0;
    }
    const SystemText* found = FindText(messageId);
    if (found == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::string text(found->text);
    // Only the full mask 0xFF drops the line end; a smaller width such as 40 keeps it and wraps
    // nothing.
    if ((flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) != FORMAT_MESSAGE_MAX_WIDTH_MASK) text += "\r\n";
    const DWORD length = static_cast<DWORD>(text.size());
    char* out = buffer;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // When allocating, size is a minimum: "Access is denied." with CR LF has 19 characters, so
        // size 0 allocates 20 bytes and size 64 allocates 64.
        const SIZE_T bytes = length + 1 > size ? length + 1 : size;
        out = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
        if (out == nullptr) return 0;
        *reinterpret_cast<char**>(buffer) = out;
    } else if (length + 1 > size) {
        // The same 19-character text needs size 20 here; 19 fails, and no shortened text is
        // written.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The extra byte copies the terminator that c_str() guarantees.
    std::memcpy(out, text.c_str(), length + 1);
    return length;
}
