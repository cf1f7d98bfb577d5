// Whether a host's process call carries audio the engine can run: every
// format asks it of its host's buffers, which each format reads into the
// main bus of each direction.
#pragma once

#include <cstdint>
#include <optional>

namespace morvane::plugin {

// A main bus as a host's call gives it: the channels it says it has and
// their buffers; a bus the call lacks has neither.
struct HostBus {
    std::int64_t channels = 0;
    float* const* buffers = nullptr;
};

// The planar buffers of a call the engine runs: the first channels of each
// direction's main bus (an output may be its input).
struct CallAudio {
    const float* in[2] = {};
    float* out[2] = {};
};

// The audio of a call of `frames` frames for an engine of `channels`, or
// none where there is nothing to run: no frames, a bus missing or with fewer
// channels, or a null buffer where one is needed. A call without audio still
// takes its controls.
std::optional<CallAudio> callAudio(int channels, std::uint32_t frames, const HostBus& in, const HostBus& out);

// The output channels of `audio` (`channels` of them) whose `frames`
// samples are all zeros, a bit each, the first channel's lowest.
std::uint64_t silentOutputs(const CallAudio& audio, int channels, std::uint32_t frames);

// Where a call carries no audio the engine can run, what the host reads
// back is silence, not whatever its output buffers held: every buffer `out`
// has gets `frames` zeros.
void silenceOutputs(std::uint32_t frames, const HostBus& out);

}  // namespace morvane::plugin
