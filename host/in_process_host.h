// The host sequence for a program that loads the Windows library's machine
// in its own process (the library's tests, the benchmarks, the references
// the plugins and the render tool are checked against): CreateMachine, the timing record and callbacks in the header,
// Setup, PrepareRate, the parameter bytes and ApplyParameters, the
// processing positions and Destroy(1), each written once, here.
//
// The processing calls go where a host's go: through the layer, which Setup
// gave the machine's address. The host object hands its own timing record,
// layer and callbacks to the machine, so it stays where it was made.
#pragma once

#include <cstdint>

#include "host/host_timing.h"
#include "host/machine_object.h"
#include "host/neutral_host.h"
#include "host/process_mode.h"
#include "params/parameter_block.h"

namespace morvane::host {

using params::ParameterBytes;

class InProcessHost {
public:
    // A new machine at `sampleRate`, set up; created() says whether memory for
    // it could be obtained. Nothing else may be called on a host without one.
    explicit InProcessHost(std::int32_t sampleRate);
    ~InProcessHost();
    InProcessHost(const InProcessHost&) = delete;
    InProcessHost& operator=(const InProcessHost&) = delete;

    bool created() const { return machine_ != nullptr; }

    // Writes the timing record's rate, which the machine reads at PrepareRate
    // and ApplyParameters.
    void setRate(std::int32_t sampleRate) { timing_.sampleRate = sampleRate; }

    // PrepareRate, then every one of `bytes`: how a host starts the machine.
    void start(const ParameterBytes& bytes);
    void prepareRate();
    // Writes every one of `bytes` into the machine's block and applies them.
    void applyAll(const ParameterBytes& bytes);
    // The block the host writes changed bytes into before applyParameters().
    params::ParameterBlock& parameterBlock() { return *machine_->parameterBlock; }
    void applyParameters();

    // One processing call in place over `count` samples (mono) or frames
    // (stereo); false where the machine wrote nothing.
    bool processMono(float* samples, std::int32_t count, std::int32_t mode = kModeProcess);
    bool processStereo(float* samples, std::int32_t count, std::int32_t mode = kModeProcess);
    bool process(int channels, float* samples, std::int32_t count, std::int32_t mode = kModeProcess);

    // The machine's own text for `value` of `param`, or null where it has none.
    const char* valueText(std::int32_t param, std::int32_t value);
    // The frames by which the machine delays audio of `channels` now.
    std::int32_t latencyFrames(int channels) const;
    // The lowest and the highest gain, master gain included, that the last
    // processing call applied (1 and 1 where it processed nothing).
    dsp::GainRange appliedGains() const;

private:
    LayeredMachineBase& reachedThroughLayer() { return layer_.attached(); }
    const ShaperMachine& shaper() const;

    HostTiming timing_;
    NeutralLayer layer_;
    NeutralCallbacks callbacks_{layer_};
    MachineBase* machine_;
};

}  // namespace morvane::host
