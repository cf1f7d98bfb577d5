// The render tool's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/offline_host.h"

namespace morvane::tools {

struct RenderOptions {
    bool help = false;
    bool list = false;
    bool demo = false;        // the built-in drum loop instead of an input file
    bool sameFormat = false;  // the input's encoding instead of 32-bit float
    bool quiet = false;       // no settings table
    ParameterBytes bytes{};
    std::int32_t callFrames = 256;
    std::string input;  // empty with demo
    std::string output;
    std::string plot;   // empty: no plot
    std::string trace;  // empty: no trace
    std::optional<double> from;
    std::optional<double> to;
};

// Throws a usage ToolError for anything it cannot accept.
RenderOptions parseOptions(int argc, const char* const* argv);

extern const char* const kUsage;

}  // namespace morvane::tools
