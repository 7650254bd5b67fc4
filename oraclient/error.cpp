/*
 * Turns a failure into one exception object that carries its numbers, a readable description and
 * the place it was raised. The description starts with a base text that depends on the source: the
 * OCI result name with its error record, a fixed text for a library code, or the system's message
 * for the last Windows error. The public constructors that report a failure then add the caller's
 * formatted suffix through AppendFormatted, and SetOrigin stores file and line.
 */
#include "oraclient/error.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "oraclient/oci_library.h"
#include "platform/codepage/codepage.h"
#include "platform/win32/errors.h"
#include "platform/win32/format_message.h"
#include "platform/win32/local_memory.h"

namespace oraclient {

namespace {

// The OCI message buffer and the formatted suffix, as large as the layer reads them.
constexpr ub4 kMessageBytes = 4000;
constexpr size_t kSuffixBytes = 1024;

// The texts are UTF-16 so that non-ASCII characters stay intact until library_text converts them
// to the ANSI code page.
struct LibraryText {
    int code;
    std::u16string_view text;
};

constexpr LibraryText kLibraryTexts[] = {
    {EC_ENV_CREATE_FAILED,
     u"(EC_ENV_CREATE_FAILED) Environment handle creation failed\n可能是没有找到监听器"},
    {EC_TIMEOUT, u"(EC_TIMEOUT) Statement took too long to complete and has been aborted"},
    {EC_NO_MEMORY, u"(EC_NO_MEMORY) Memory allocation request has failed"},
    {EC_BAD_PARAM_TYPE, u"(EC_BAD_PARAM_TYPE) Parameter type is incorrect"},
    {EC_POOL_NOT_SETUP, u"(EC_POOL_NOT_SETUP) Connection pool has not been setup yet"},
    {EC_BAD_INPUT_TYPE, u"(EC_BAD_INPUT_TYPE) Input data doesn't have expected type"},
    {EC_BAD_OUTPUT_TYPE, u"(EC_BAD_OUTPUT_TYPE) Cannot convert to requested type"},
    {EC_BAD_TRANSFORM, u"(EC_BAD_TRANSFORM) Requested transformation is not possible"},
    {EC_BAD_PARAM_PREFIX, u"(EC_BAD_PARAM_PREFIX) Parameter prefix is not known"},
    {EC_UNSUP_ORA_TYPE,
     u"(EC_UNSUP_ORA_TYPE) Unsupported Oracle type - cannot be converted to numeric, date or "
     u"text"},
    {EC_PARAMETER_NOT_FOUND, u"(EC_PARAMETER_NOT_FOUND) Name not found in statement's parameters"},
    {EC_COLUMN_NOT_FOUND,
     u"(EC_COLUMN_NOT_FOUND) Result set doesn't contain column with such name"},
    {EC_INTERNAL, u"(EC_INTERNAL) Internal library error. Please, report to developers"},
};

// Only these results come with an error record worth reading.
bool HasRecord(sword result) {
    return result == OCI_SUCCESS_WITH_INFO || result == OCI_ERROR || result == OCI_NO_DATA ||
           result == OCI_STILL_EXECUTING;
}

}  // namespace

const char* result_name(sword result) {
    switch (result) {
        case OCI_SUCCESS:
            return "(OCI_SUCCESS)";
        case OCI_SUCCESS_WITH_INFO:
            return "(OCI_SUCCESS_WITH_INFO)";
        case OCI_ERROR:
            return "(OCI_ERROR)";
        case OCI_NO_DATA:
            return "(OCI_NO_DATA)";
        case OCI_INVALID_HANDLE:
            return "(OCI_INVALID_HANDLE)";
        case OCI_NEED_DATA:
            return "(OCI_NEED_DATA)";
        case OCI_STILL_EXECUTING:
            return "(OCI_STILL_EXECUTING)";
        case OCI_CONTINUE:
            return "(OCI_CONTINUE)";
        default:
            return "unknown";
    }
}

std::string library_text(int code) {
    for (const LibraryText& entry : kLibraryTexts)
        if (entry.code == code) return qx::WideToAnsi(entry.text);
    return "unknown";
}

// The two OCI constructors differ only in the handle the record is read through.
error::error(sword result, void* handle, ub4 handleType, const char* sourceFile, int line)
    : kind_(EK_OCI), code_(result) {
    FromOci(result, handle, handleType);
    SetOrigin(sourceFile, line);
}

// The arguments are formatted while the constructor runs, so a caller may pass text that dies with
// the throwing object, as column does with its name.
error::error(sword result, OCIError* errorHandle, const char* sourceFile, int line,
             const char* format, ...)
    : error(result, errorHandle, OCI_HTYPE_ERROR, sourceFile, line) {
    va_list arguments;
    va_start(arguments, format);
    AppendFormatted(format, arguments);
    va_end(arguments);
}

error::error(sword result, OCIEnv* environment, const char* sourceFile, int line,
             const char* format, ...)
    : error(result, environment, OCI_HTYPE_ENV, sourceFile, line) {
    va_list arguments;
    va_start(arguments, format);
    AppendFormatted(format, arguments);
    va_end(arguments);
}

error::error(int code, const char* sourceFile, int line, const char* format, ...)
    : kind_(EK_LIBRARY), code_(code), description_(library_text(code)) {
    va_list arguments;
    va_start(arguments, format);
    AppendFormatted(format, arguments);
    va_end(arguments);
    SetOrigin(sourceFile, line);
}

error::error(const char* sourceFile, int line, const char* format, ...) {
    // Read before anything else, since a later Windows call could overwrite the thread's last
    // error.
    const DWORD lastError = GetLastError();
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the message and stores its address
    // in text, hence the cast and the LocalFree below. FORMAT_MESSAGE_IGNORE_INSERTS leaves
    // placeholders such as %1 alone, as no arguments are supplied for them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, lastError, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    // A length of 0 means that no message was produced: the description stays empty, and LocalFree
    // accepts the null pointer.
    if (length != 0) description_.assign(text, length);
    LocalFree(text);
    va_list arguments;
    va_start(arguments, format);
    AppendFormatted(format, arguments);
    va_end(arguments);
    kind_ = EK_WINDOWS;
    code_ = 0;
    windowsError_ = static_cast<int>(lastError);
    SetOrigin(sourceFile, line);
}

std::string error::details() const {
    return description_ + "\n";
}

void error::append(const std::string& text) {
    description_ += ": ";
    description_ += text;
}

void error::FromOci(sword result, void* handle, ub4 handleType) {
    description_ = result_name(result);
    // Other results, such as OCI_INVALID_HANDLE, end here with just the name as description and
    // oraCode_ left at 0.
    if (!HasRecord(result)) return;
    // An empty text when the record cannot be read: the blank alone is appended.
    std::array<OraText, kMessageBytes> message{};
    sb4 oraCode = 0;
    // The table is tested for null, so an error can be built even when the OCI library is not
    // loaded.
    if (const OciFunctionTable* table = LoadedOci(); table != nullptr && handle != nullptr)
        table->OCIErrorGet(handle, 1, nullptr, &oraCode, message.data(), kMessageBytes, handleType);
    // Guarantees a terminator before the buffer is read as a C string, even if the message filled
    // it completely.
    message.back() = 0;
    oraCode_ = oraCode;
    description_ += ' ';
    description_ += reinterpret_cast<const char*>(message.data());
}

// For code 1006 with the format "%s: no row" and a column QTY, the description becomes
// "(EC_BAD_OUTPUT_TYPE) Cannot convert to requested type: QTY: no row". vsnprintf writes no more
// than the buffer size, terminator included, so longer text is cut.
void error::AppendFormatted(const char* format, va_list arguments) {
    if (format == nullptr) return;
    std::array<char, kSuffixBytes> text{};
    std::vsnprintf(text.data(), text.size(), format, arguments);
    description_ += ": ";
    description_ += text.data();
}

void error::SetOrigin(const char* sourceFile, int line) {
    // A std::string must not be assigned from a null pointer, so a null file name is stored as
    // empty text.
    sourceFile_ = sourceFile != nullptr ? sourceFile : "";
    line_ = line;
}

}  // namespace oraclient
