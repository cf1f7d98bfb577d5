// The render tool's session: one engine, started with all its bytes, and the
// audio cut into calls as a host cuts it.
#pragma once

#include <cstdint>

#include "engine/shaper_engine.h"
#include "params/parameter_block.h"
#include "tools/render/level_trace.h"

namespace morvane::tools {

using params::ParameterBytes;

// One engine, prepared for `sampleRate` with `bytes` applied.
class RenderSession {
public:
    RenderSession(std::int32_t sampleRate, const ParameterBytes& bytes);

    // Processes `frames` frames of `channels` (1 or 2) interleaved samples in
    // place, in host calls of at most `callFrames` frames each, and hands
    // `gains` what each call applied.
    void process(float* samples, std::int64_t frames, int channels, std::int32_t callFrames,
                 GainMeter* gains = nullptr);
    // The frames by which the engine delays audio of `channels`, as it
    // reports them to a host that lines tracks up.
    std::int64_t latency(int channels) const;

private:
    engine::ShaperEngine engine_;
};

}  // namespace morvane::tools
