// What the host asks of a processing call, and the rule the machine follows
// before it hands a buffer to the core.
#pragma once

#include <cstdint>

#include "dsp/shaper_core.h"

namespace morvane::host {

enum ProcessMode : std::int32_t {
    kModeNoOutput = 0,     // clear, report "nothing written"
    kModePassThrough = 1,  // clear, leave the buffer as it is
    kModeNoOutputToo = 2,  // as 0: the host's second value for it
    kModeProcess = 3,      // and any other value
};

// The mode and bypass rules shared by both processing calls: a call that is
// not to process clears the core, leaves the buffer and applied a gain of 1.
// True when the core must process the buffer; `result` is the call's.
inline bool mustProcess(dsp::ShaperCore& core, std::int32_t mode, std::int32_t bypass, bool& result)
{
    result = mode != kModeNoOutput && mode != kModeNoOutputToo;
    if (result && mode != kModePassThrough && bypass == 0) return true;
    core.reset();
    core.appliedGains = dsp::kUnityGain;
    return false;
}

}  // namespace morvane::host
