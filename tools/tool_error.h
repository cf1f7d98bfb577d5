// The one way the render tool reports a failure: a message for a single line
// on stderr and the exit status that goes with it.
#pragma once

#include <stdexcept>
#include <string>

namespace morvane::tools {

enum ExitStatus : int {
    kExitOk = 0,
    kExitFileError = 1,   // a file could not be read, written or accepted
    kExitUsageError = 2,  // the command line asks for something impossible
};

struct ToolError : std::runtime_error {
    ToolError(ExitStatus status, const std::string& message) : std::runtime_error(message), status(status) {}
    ExitStatus status;
};

inline ToolError usageError(const std::string& message) { return {kExitUsageError, message}; }
inline ToolError fileError(const std::string& message) { return {kExitFileError, message}; }

}  // namespace morvane::tools
