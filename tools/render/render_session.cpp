#include "tools/render/render_session.h"

#include <algorithm>

namespace morvane::tools {

RenderSession::RenderSession(std::int32_t sampleRate, const ParameterBytes& bytes) { engine_.start(bytes, sampleRate); }

void RenderSession::process(float* samples, std::int64_t frames, int channels, std::int32_t callFrames,
                            GainMeter* gains)
{
    for (std::int64_t done = 0; done < frames; done += callFrames) {
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(callFrames, frames - done));
        float* at = samples + done * channels;
        engine_.process(channels, at, count);
        if (gains) gains->add(count, engine_.appliedGains());
    }
}

std::int64_t RenderSession::latency(int channels) const { return engine_.latencyFrames(channels); }

}  // namespace morvane::tools
