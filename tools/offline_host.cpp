#include "tools/offline_host.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/tool_error.h"

namespace morvane::tools {

namespace {

// Longer than any delay the machine's ring can hold.
constexpr std::int32_t kLatencyProbeFrames = 8192;

}  // namespace

MachineSession::MachineSession(std::int32_t sampleRate, const ParameterBytes& bytes) : host_(sampleRate)
{
    if (!host_.created()) throw fileError("the machine could not be created (out of memory)");
    host_.start(bytes);
}

void MachineSession::process(float* samples, std::int64_t frames, int channels, std::int32_t callFrames,
                             GainMeter* gains)
{
    for (std::int64_t done = 0; done < frames; done += callFrames) {
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(callFrames, frames - done));
        float* at = samples + done * channels;
        if (!host_.process(channels, at, count)) throw fileError("the machine refused to process a block");
        if (gains) gains->add(count, host_.appliedGains());
    }
}

std::int64_t measureLatency(std::int32_t sampleRate, const ParameterBytes& bytes, int channels)
{
    std::vector<float> probe(std::size_t(kLatencyProbeFrames) * channels, 0.0f);
    std::fill_n(probe.begin(), channels, 1.0f);
    MachineSession(sampleRate, bytes).process(probe.data(), kLatencyProbeFrames, channels, kLatencyProbeFrames);
    const auto loudest = std::max_element(probe.begin(), probe.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    return (loudest - probe.begin()) / channels;
}

const char* MachineSession::valueText(int param, int value) { return host_.valueText(param, value); }

}  // namespace morvane::tools
