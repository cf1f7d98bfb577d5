// The shaper as every face drives it: the Windows library's machine object
// and the plugins' processor each wrap one. It owns the core and the controls
// the parameter bytes set, follows the bypass rule, and says what latency and
// gains its processing has. Later stages of the plugins' signal path go here,
// between the controls and the core.
//
// Rates are whole Hz; latencies are frames. Nothing after construction
// allocates, locks or logs.
#pragma once

#include <cstdint>

#include "dsp/shaper_core.h"
#include "params/parameter_block.h"
#include "params/shaper_controls.h"

namespace morvane::engine {

struct ShaperEngine {
    // Recomputes every coefficient for `rate` and clears the processing
    // state, as at the start of a host's processing sequence.
    void prepareRate(std::int32_t rate) { params::prepareRate(core, controls, rate); }
    // prepareRate, then every one of `bytes`: how a host starts the shaper.
    void start(const params::ParameterBytes& bytes, std::int32_t rate);
    // Applies every byte of `changed` that is not kNoValue.
    void applyParameters(const params::ParameterBlock& changed, std::int32_t rate)
    {
        params::applyParameters(core, controls, changed, rate);
    }

    // Shapes `frames` mono samples, or interleaved stereo frames, in place;
    // while bypassed the samples pass untouched and the engine rests.
    void process(int channels, float* samples, std::int32_t frames);
    void processMono(float* samples, std::int32_t frames) { process(1, samples, frames); }
    void processStereo(float* samples, std::int32_t frames) { process(2, samples, frames); }
    // A call that shapes nothing: the state clears, so that shaping resumes
    // as from silence, and the call applied a gain of 1.
    void rest();

    // The frames by which audio of `channels` comes out delayed now: none
    // while bypassed, else the length of the ring that layout runs through.
    std::int32_t latencyFrames(int channels) const;
    // The lowest and the highest gain, master gain included, that the last
    // processing call applied (1 and 1 where it shaped nothing).
    const dsp::GainRange& appliedGains() const { return core.appliedGains; }

    bool bypassed() const { return controls.bypass != 0; }

    dsp::ShaperCore core;
    params::ShaperControls controls;
};

}  // namespace morvane::engine
