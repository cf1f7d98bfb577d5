/*
 * Runs audio through the hosted machine in place, in calls of bounded size, and turns a failed
 * creation or a refused block into a file error.
 */
#include "tools/offline_host.h"

#include <algorithm>

#include "tools/tool_error.h"

namespace morvane::tools {

MachineSession::MachineSession(std::int32_t sampleRate, const ParameterBytes& bytes) : host_(sampleRate)
{
    if (!host_.created()) throw fileError("the machine could not be created (out of memory)");
    host_.start(bytes);
}

void MachineSession::process(float* samples, std::int64_t frames, int channels, std::int32_t callFrames,
                             GainMeter* gains)
{
    // `callFrames` must be positive for the loop to advance. 1000 frames at 256 a call go as 256,
    // 256, 256 and 232.
    for (std::int64_t done = 0; done < frames; done += callFrames) {
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(callFrames, frames - done));
        float* at = samples + done * channels;
        if (!host_.process(channels, at, count)) throw fileError("the machine refused to process a block");
        // Read right after its own call, so the gains are metered against that call's `count`
        // frames.
        if (gains) gains->add(count, host_.appliedGains());
    }
}

std::int64_t MachineSession::latency(int channels) const { return host_.latencyFrames(channels); }

const char* MachineSession::valueText(int param, int value) { return host_.valueText(param, value); }

}  // namespace morvane::tools
