/*
 * Runs one engine over interleaved samples in place. The constructor hands the engine the sample
 * rate, the machine's parameter bytes, the master gain and the stages, and process changes none of
 * them afterwards. process cuts the audio twice, into pieces of callFrames and those into pieces
 * of at most kEngineCallFrames, and gives the meter one gain range per outer piece.
 */
#include "tools/render/render_session.h"

#include <algorithm>

#include "params/parameter_block.h"
#include "plugin/plugin_processor.h"
#include "plugin/stage_controls.h"

namespace morvane::tools {

namespace {

constexpr std::int32_t kEngineCallFrames = plugin::kCallFrames;

}  // namespace

RenderSession::RenderSession(std::int32_t sampleRate, int channels, const PluginBytes& settings)
    : channels_(channels), bypassed_(settings[params::kBypass] != 0), engine_(channels)
{
    // What PluginProcessor hands the engine on its first applyControls.
    engine_.prepareRate(sampleRate);
    params::ParameterBlock machine;
    std::copy_n(settings.begin(), params::kParameterCount, machine.bytes);
    engine_.setTargets(machine);
    engine_.setMasterGainValue(settings[params::kMasterGain]);
    float values[plugin::kPluginParameterCount];
    const float* controls[plugin::kPluginParameterCount];
    for (int i = 0; i < plugin::kPluginParameterCount; ++i) {
        values[i] = settings[i];
        controls[i] = &values[i];
    }
    engine_.setStages(plugin::stagesOf(controls));
}

void RenderSession::process(float* samples, std::int64_t frames, std::int32_t callFrames, GainMeter* gains)
{
    // With 1000 frames and callFrames 256 the calls take 256, 256, 256 and 232 frames. callFrames
    // must be positive, or done would never advance.
    for (std::int64_t done = 0; done < frames; done += callFrames) {
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(callFrames, frames - done));
        float* call = samples + done * channels_;
        // Under bypass the inner loop does not run, so the meter is given unity gain.
        dsp::GainRange applied = dsp::kUnityGain;
        for (std::int32_t at = 0; !bypassed_ && at < count; at += kEngineCallFrames) {
            engine_.process(call + std::ptrdiff_t(at) * channels_, std::min(kEngineCallFrames, count - at));
            applied.include(engine_.appliedGains());
        }
        if (gains) gains->add(count, applied);
    }
}

std::int64_t RenderSession::latency() const { return bypassed_ ? 0 : engine_.latencyFrames(); }

}  // namespace morvane::tools
