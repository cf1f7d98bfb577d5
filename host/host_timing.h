// The host's timing record. The host owns and writes it; the machine holds a
// pointer to it and reads only the sample rate, afresh at every use, since the
// host may change it between any two calls.
#pragma once

#include <cstdint>

namespace morvane::host {

struct HostTiming {
    std::int32_t hostField0;
    std::int32_t hostField1;
    std::int32_t sampleRate;  // Hz; 0 or below is not a usable rate
};

}  // namespace morvane::host
