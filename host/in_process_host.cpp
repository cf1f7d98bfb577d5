/*
 * Runs one machine through its life inside the calling process. The constructor makes it, hands it
 * the timing record and callbacks and sets it up. Parameter bytes are then written straight into
 * the machine's block, while rate and audio calls go to the machine attached to the layer.
 */
#include "host/in_process_host.h"

#include <algorithm>

#include "host/machine_info.h"

namespace morvane::host {

namespace {

// An embedding program has no setup data of its own to hand the machine.
constexpr HostWord kNoSetupData = 0;

}  // namespace

InProcessHost::InProcessHost(std::int32_t sampleRate) : timing_{0, 0, sampleRate}, machine_(CreateMachine())
{
    // A failed creation leaves the host empty. Both pointers go in before Setup, which fetches the
    // layer through callbacks.
    if (!machine_) return;
    machine_->timing = &timing_;
    machine_->callbacks = &callbacks_;
    machine_->Setup(kNoSetupData);
}

InProcessHost::~InProcessHost()
{
    // Destroy ends the layer and, with bit 0 set, frees the storage; layer_ still exists here
    // because members outlive the destructor's body.
    if (machine_) machine_->Destroy(1);
}

void InProcessHost::start(const ParameterBytes& bytes)
{
    // Both steps read the timing record, so a new rate must be set before them.
    prepareRate();
    applyAll(bytes);
}

void InProcessHost::prepareRate() { reachedThroughLayer().PrepareRate(0); }

void InProcessHost::applyAll(const ParameterBytes& bytes)
{
    std::copy(bytes.begin(), bytes.end(), parameterBlock().bytes);
    applyParameters();
}

void InProcessHost::applyParameters() { machine_->ApplyParameters(); }

bool InProcessHost::processMono(float* samples, std::int32_t count, std::int32_t mode)
{
    return reachedThroughLayer().ProcessMonoBlock(samples, count, mode);
}

bool InProcessHost::processStereo(float* samples, std::int32_t count, std::int32_t mode)
{
    return reachedThroughLayer().ProcessStereoBlock(samples, count, mode);
}

bool InProcessHost::process(int channels, float* samples, std::int32_t count, std::int32_t mode)
{
    // Any count other than 2 is treated as mono.
    return channels == 2 ? processStereo(samples, count, mode) : processMono(samples, count, mode);
}

const char* InProcessHost::valueText(std::int32_t param, std::int32_t value)
{
    return machine_->ValueText(param, value);
}

// CreateMachine makes this library's own machine, so the host may ask it
// what only it knows.
const ShaperMachine& InProcessHost::shaper() const { return *static_cast<const ShaperMachine*>(machine_); }

std::int32_t InProcessHost::latencyFrames(int channels) const { return shaper().engine.latencyFrames(channels); }

dsp::GainRange InProcessHost::appliedGains() const { return shaper().engine.appliedGains(); }

}  // namespace morvane::host
