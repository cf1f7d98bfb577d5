// The one way the render tool reports a failure: a message for a single line
// on stderr and the exit status that goes with it.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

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

// `text` with every control character and every byte that is not part of
// UTF-8 written as an escape (\n, \x80), and backslashes doubled, so
// that a file name holding a newline or Latin-1 still takes one line.
inline std::string printable(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80             ? 1
                                   : (c & 0xe0) == 0xc0 ? 2
                                   : (c & 0xf0) == 0xe0 ? 3
                                   : (c & 0xf8) == 0xf0 ? 4
                                                        : 0;
        bool whole = length > 1 && c >= 0xc2 && c <= 0xf4 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (whole) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        char escaped[8];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c >= 0x20 && c < 0x7f)
            out += char(c);
        else {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
        ++i;
    }
    return out;
}

// A line as printed: made printable, its ending kept.
inline std::string printableLine(std::string_view lines)
{
    const bool ended = !lines.empty() && lines.back() == '\n';
    return printable(ended ? lines.substr(0, lines.size() - 1) : lines) + (ended ? "\n" : "");
}

}  // namespace morvane::tools
