// The render tool's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/render_session.h"

namespace morvane::tools {

struct RenderOptions {
    bool help = false;
    bool version = false;
    bool list = false;
    bool demo = false;         // the built-in drum loop instead of an input file
    bool sameFormat = false;   // the input's encoding instead of the container's best
    bool keepLatency = false;  // the raw host stream, delayed by the machine
    bool quiet = false;        // no settings table
    PluginBytes bytes{};       // every parameter's, in the plugins' order
    std::int32_t callFrames = 256;
    std::string type;    // the output container; empty: by the output's extension
    std::string input;   // empty with demo or outDir
    std::string output;  // empty with outDir
    std::string outDir;  // non-empty: every one of `inputs` shaped into this folder
    std::vector<std::string> inputs;
    int jobs = 0;       // files at once with outDir; 0: one per core
    std::string plot;   // empty: no plot
    std::string trace;  // empty: no trace
    std::optional<double> from;
    std::optional<double> to;
};

// Throws a usage ToolError for anything it cannot accept.
RenderOptions parseOptions(int argc, const char* const* argv);

// Files rendered at once at most.
inline constexpr int kMostJobs = 256;

extern const char* const kUsage;

}  // namespace morvane::tools
