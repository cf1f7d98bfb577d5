/*
 * Shapes audio in place through the core; while bypassed, each call clears the core instead, so
 * the samples pass untouched and the latency reads zero.
 */
#include "engine/shaper_engine.h"

#include <algorithm>

namespace morvane::engine {

void ShaperEngine::start(const params::ParameterBytes& bytes, std::int32_t rate)
{
    prepareRate(rate);
    // All bytes are copied, yet one equal to kNoValue still leaves its control as it was.
    params::ParameterBlock all;
    std::copy(bytes.begin(), bytes.end(), all.bytes);
    applyParameters(all, rate);
}

void ShaperEngine::process(int channels, float* samples, std::int32_t frames)
{
    if (bypassed()) return rest();
    channels == 2 ? core.processStereo(samples, frames) : core.processMono(samples, frames);
}

void ShaperEngine::rest()
{
    core.reset();
    core.appliedGains = dsp::kUnityGain;
}

std::int32_t ShaperEngine::latencyFrames(int channels) const
{
    if (bypassed()) return 0;
    return channels == 1 ? core.monoRing.delay : core.stereoRing.delay;
}

}  // namespace morvane::engine
