// How a run of the host tool ends: its exit codes, and the failure that carries one up to
// main() together with the words that explain it.
#pragma once

#include <stdexcept>
#include <string>

enum class ExitCode : int {
    kSuccess = 0,
    kDatabaseFailure = 1,  // the component or its data source failed
    kUsageError = 2,       // the command line asked for something that cannot be done
};

class ToolFailure : public std::runtime_error {
  public:
    ToolFailure(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

  private:
    ExitCode code_;
};

inline ToolFailure UsageError(const std::string& message) {
    return ToolFailure(ExitCode::kUsageError, message);
}
inline ToolFailure DatabaseFailure(const std::string& message) {
    return ToolFailure(ExitCode::kDatabaseFailure, message);
}
