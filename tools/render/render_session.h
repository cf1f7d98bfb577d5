// The render tool's session: the engine the plugins run
// (engine/gliding_engine.h), started with every setting as a plugin starts
// with its host's controls and held still, the audio cut into host calls and
// those into the engine's calls as plugin::PluginProcessor cuts them, so
// that a render is what a plugin gives with those controls, bit for bit.
// Bypass keeps 0.9.0's meaning, the machine's: the input untouched (NaN and
// infinities too), no latency.
#pragma once

#include <cstdint>

#include "engine/gliding_engine.h"
#include "plugin/parameter_table.h"
#include "tools/render/level_trace.h"

namespace morvane::tools {

using plugin::PluginBytes;

// One engine for audio of `channels` (1, or 2 interleaved), prepared for
// `sampleRate` with `settings`, a byte for each of the plugins' parameters.
class RenderSession {
public:
    RenderSession(std::int32_t sampleRate, int channels, const PluginBytes& settings);

    // Processes `frames` interleaved frames in place, in host calls of at
    // most `callFrames` frames each, and hands `gains` what each call applied.
    void process(float* samples, std::int64_t frames, std::int32_t callFrames, GainMeter* gains = nullptr);
    // The frames by which the engine delays the audio, as it reports them to
    // a host that lines tracks up.
    std::int64_t latency() const;

private:
    int channels_;
    bool bypassed_;
    engine::GlidingEngine engine_;
};

}  // namespace morvane::tools
