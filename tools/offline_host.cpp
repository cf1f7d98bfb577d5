#include "tools/offline_host.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/machine_info.h"
#include "tools/tool_error.h"

namespace morvane::tools {

using host::HostWord;

namespace {

// The tool asks the machine for its setup with no host data of its own.
constexpr HostWord kNoSetupData = 0;
constexpr std::int32_t kProcess = 3;
// Longer than any delay the machine's ring can hold.
constexpr std::int32_t kLatencyProbeFrames = 8192;

}  // namespace

MachineSession::MachineSession(std::int32_t sampleRate, const ParameterBytes& bytes)
    : timing_{0, 0, sampleRate}, machine_(CreateMachine())
{
    if (!machine_) throw fileError("the machine could not be created (out of memory)");
    machine_->timing = &timing_;
    machine_->callbacks = &callbacks_;
    machine_->Setup(kNoSetupData);
    reachedThroughLayer().PrepareRate(0);
    std::copy(bytes.begin(), bytes.end(), machine_->parameterBlock->bytes);
    machine_->ApplyParameters();
}

MachineSession::~MachineSession() { machine_->Destroy(1); }

host::LayeredMachineBase& MachineSession::reachedThroughLayer() { return layer_.attached(); }

void MachineSession::process(float* samples, std::int64_t frames, int channels, std::int32_t callFrames)
{
    host::LayeredMachineBase& machine = reachedThroughLayer();
    for (std::int64_t done = 0; done < frames; done += callFrames) {
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(callFrames, frames - done));
        float* at = samples + done * channels;
        const bool processed = channels == 2 ? machine.ProcessStereoBlock(at, count, kProcess)
                                             : machine.ProcessMonoBlock(at, count, kProcess);
        if (!processed) throw fileError("the machine refused to process a block");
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

const char* MachineSession::valueText(int param, int value) { return machine_->ValueText(param, value); }

}  // namespace morvane::tools
