// A hit in a recording: where it starts and what kind it is. The drum loop
// knows its own; the render tool's report finds them in any input.
#pragma once

#include <cstdint>
#include <string>

namespace morvane::tools {

struct Hit {
    std::int64_t frame;  // where the hit starts in the input
    std::string kind;    // hits of one kind are reported together
};

}  // namespace morvane::tools
