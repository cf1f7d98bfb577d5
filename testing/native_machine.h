// The native build's machine for the hostile cases: created by CreateMachine,
// set up against recording host objects and driven by table position, as the
// host drives it; and, unlike a host, able to look inside.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "host_doubles.h"
#include "hostile_harness.h"

namespace morvane::testing {

// Turns the harness's calls into calls on one hosted machine. Rate and parameters go in two steps:
// the value is stored in the host's timing record or the machine's parameter block, then a table
// call tells the machine. setRate alone therefore tells it nothing; prepareRate must follow.
// innerFault bypasses the table and reads the engine's core directly, returning an empty string
// when it finds nothing wrong.
class NativeMachine final : public hostile::MachineUnderTest {
public:
    RecordingHost hosted;

    static std::unique_ptr<hostile::MachineUnderTest> create() { return std::make_unique<NativeMachine>(); }

    void setRate(std::int32_t rate) override { hosted.timing.sampleRate = rate; }
    void prepareRate() override { callPosition<void>(hosted.machine, host::kPrepareRate, HostWord{0}); }
    void applyParameters(const hostile::Bytes& bytes) override
    {
        // The length comes from `bytes`, which must fit the block; values are not checked here, so
        // out-of-range ones reach the machine unchanged.
        std::memcpy(hosted.machine->parameterBlock->bytes, bytes.data(), bytes.size());
        callPosition<void>(hosted.machine, host::kApplyParameters);
    }
    bool process(bool stereo, float* samples, std::int32_t count, std::int32_t mode) override
    {
        return callPosition<bool>(hosted.machine, stereo ? host::kProcessStereoBlock : host::kProcessMonoBlock, samples,
                                  count, mode);
    }
    const char* valueText(std::int32_t param, std::int32_t value) override
    {
        return callPosition<const char*>(hosted.machine, host::kValueText, param, value);
    }
    std::string innerFault() override
    {
        const dsp::ShaperCore& core = hosted.shaper().engine.core;
        // Both rings are checked whichever layout last ran, and their faults are joined into one
        // message.
        std::string fault = ringFault("mono", core.monoRing.delay, core.monoRing.pos) +
                            ringFault("stereo", core.stereoRing.delay, core.stereoRing.pos);
        if (!core.statesAreFinite()) fault += "a filter memory is not finite; ";
        return fault;
    }

private:
    static std::string ringFault(const char* ring, std::int32_t delay, std::int32_t pos)
    {
        // The upper bounds differ: a delay equal to kRingFrames passes, but a pos equal to it is
        // reported, as is -1 for either.
        if (delay >= 0 && delay <= dsp::kRingFrames && pos >= 0 && pos < dsp::kRingFrames) return {};
        return std::string(ring) + " ring delay " + std::to_string(delay) + " pos " + std::to_string(pos) + "; ";
    }
};

}  // namespace morvane::testing
