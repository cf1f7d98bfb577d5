// The render tool's side of the host: a session that drives one machine
// through its table exactly as a host does: CreateMachine, the header fields,
// Setup, PrepareRate, ApplyParameters with all eleven bytes, the processing
// positions, Destroy(1).
//
// The processing calls go where the host's go: through the layer, which
// Setup gave the machine's address.
#pragma once

#include <array>
#include <cstdint>

#include "host/machine_object.h"
#include "host/neutral_host.h"
#include "params/host_timing.h"
#include "params/parameter_block.h"

namespace morvane::tools {

using ParameterBytes = std::array<std::uint8_t, params::kParameterCount>;

// One machine, set up at `sampleRate` with `bytes` applied, destroyed with the
// session. Throws ToolError when the machine cannot be created.
class MachineSession {
public:
    MachineSession(std::int32_t sampleRate, const ParameterBytes& bytes);
    ~MachineSession();
    MachineSession(const MachineSession&) = delete;
    MachineSession& operator=(const MachineSession&) = delete;

    // Processes `frames` frames of `channels` (1 or 2) interleaved samples in
    // place, in host calls of at most `callFrames` frames each.
    void process(float* samples, std::int64_t frames, int channels, std::int32_t callFrames);
    // The machine's own text for `value` of `param`, or null where it has none.
    const char* valueText(int param, int value);

private:
    host::LayeredMachineBase& reachedThroughLayer();

    params::HostTiming timing_;
    host::NeutralLayer layer_;
    host::NeutralCallbacks callbacks_{layer_};
    host::MachineBase* machine_;
};

// The frames by which the machine delays audio with `bytes` at `sampleRate`,
// measured as a host measures it: one impulse through a fresh machine. With
// any settings the machine only scales each delayed sample, so the impulse
// comes out alone, that many frames late.
std::int64_t measureLatency(std::int32_t sampleRate, const ParameterBytes& bytes, int channels);

}  // namespace morvane::tools
