// oraclient::error: the one exception of the Oracle client layer, thrown by value. It says
// where a failure came from (an OCI call, the layer itself, or Windows), the numbers involved
// and one readable description.
#pragma once

#include <cstdarg>
#include <string>

#include "oraclient/oci.h"

namespace oraclient {

enum error_kind {
    EK_OCI = 1,      // an OCI call failed: the code is its result
    EK_LIBRARY = 2,  // the layer itself: the code is one of error_code
    EK_WINDOWS = 3,  // a Windows call failed: the Windows error is the thread's last error
};

enum error_code {
    EC_ENV_CREATE_FAILED = 1000,
    EC_TIMEOUT = 1001,
    EC_NO_MEMORY = 1002,
    EC_BAD_PARAM_TYPE = 1003,
    EC_POOL_NOT_SETUP = 1004,
    EC_BAD_INPUT_TYPE = 1005,
    EC_BAD_OUTPUT_TYPE = 1006,
    EC_BAD_TRANSFORM = 1007,
    EC_BAD_PARAM_PREFIX = 1008,
    EC_UNSUP_ORA_TYPE = 1009,
    EC_PARAMETER_NOT_FOUND = 1010,
    EC_COLUMN_NOT_FOUND = 1011,
    EC_INTERNAL = 1012,
};

// Each constructor takes, last, an optional printf format (null for none) and its arguments;
// ": " and the formatted text, cut to 1023 characters, end the description.
class error {
  public:
    // An OCI result; the first error record is read through the error handle.
    error(sword result, OCIError* errorHandle, const char* sourceFile, int line,
          const char* format = nullptr, ...) __attribute__((format(printf, 6, 7)));
    // An OCI result; the first error record is read through the environment handle.
    error(sword result, OCIEnv* environment, const char* sourceFile, int line,
          const char* format = nullptr, ...) __attribute__((format(printf, 6, 7)));
    // A library code of error_code.
    error(int code, const char* sourceFile, int line, const char* format = nullptr, ...)
        __attribute__((format(printf, 5, 6)));
    // The thread's last Windows error and its system text.
    error(const char* sourceFile, int line, const char* format = nullptr, ...)
        __attribute__((format(printf, 4, 5)));
    error(const error&) = default;
    error& operator=(const error&) = default;
    ~error() = default;

    // The description and one line break.
    std::string details() const;

    // Appends ": " and the text to the description, for a raiser that learns which column a
    // failure concerns only after it took the OCI's message.
    void append(const std::string& text);

    int get_ora_code() const { return oraCode_; }
    int get_kind() const { return kind_; }
    int get_code() const { return code_; }
    int get_windows_error() const { return windowsError_; }
    const std::string& get_description() const { return description_; }
    const std::string& get_source_file() const { return sourceFile_; }
    int get_line() const { return line_; }

  private:
    // What both OCI constructors make before their formatted text.
    error(sword result, void* handle, ub4 handleType, const char* sourceFile, int line);
    void FromOci(sword result, void* handle, ub4 handleType);
    // Nothing for a null format.
    void AppendFormatted(const char* format, va_list arguments)
        __attribute__((format(printf, 2, 0)));
    void SetOrigin(const char* sourceFile, int line);

    int oraCode_ = 0;
    int kind_ = 0;
    int code_ = 0;
    int windowsError_ = 0;
    std::string description_;
    std::string sourceFile_;
    int line_ = 0;
};

// The name of an OCI result as the description gives it, "unknown" for others.
const char* result_name(sword result);
// The text of a library code in the ANSI code page, "unknown" for others.
std::string library_text(int code);

}  // namespace oraclient
