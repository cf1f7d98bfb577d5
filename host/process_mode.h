// What the host asks of a processing call: the mode word's values, and what
// each asks for. A call that does not shape leaves the buffer as it is and
// rests the engine.
#pragma once

#include <cstdint>

namespace morvane::host {

enum ProcessMode : std::int32_t {
    kModeNoOutput = 0,     // rest, report "nothing written"
    kModePassThrough = 1,  // rest, leave the buffer as it is
    kModeNoOutputToo = 2,  // as 0: the host's second value for it
    kModeProcess = 3,      // and any other value
};

// Whether the call's result says the buffer holds output.
inline bool writesOutput(std::int32_t mode) { return mode != kModeNoOutput && mode != kModeNoOutputToo; }

// Whether the call hands the buffer to the engine (which still passes it
// untouched while bypassed).
inline bool shapes(std::int32_t mode) { return writesOutput(mode) && mode != kModePassThrough; }

}  // namespace morvane::host
