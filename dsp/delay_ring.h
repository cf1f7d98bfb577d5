// Fixed delay line over a ring of kRingFrames frames of `Channels` floats.
//
//   out[n] = in[n - delay]                       delay in samples (frames), 0..kRingFrames
//
// Each step reads the slot `delay` frames behind `pos` before writing the new
// frame there, so a delay of d yields the input of d frames earlier and a
// delay of 0 reads the same slot as kRingFrames. Frames are interleaved,
// left first, exactly as in the host's stereo buffer.
//
// The delay is clamped into 0..kRingFrames when it is set: at high sample
// rates the requested compensation exceeds the ring, and the read position is
// corrected by a single wrap only.
#pragma once

#include <algorithm>
#include <iterator>
#include <cstdint>

#include "block.h"

namespace morvane::dsp {

inline constexpr int kRingFrames = 2048;

template <int Channels>
struct DelayLine {
    std::int32_t delay = 1;
    std::int32_t pos = 0;
    float ring[kRingFrames * Channels] = {};
    float out[kBlockSize * Channels];

    void setDelay(std::int64_t frames)
    {
        delay = static_cast<std::int32_t>(std::clamp<std::int64_t>(frames, 0, kRingFrames));
    }

    const float* run(const float* in, int n)
    {
        std::int32_t w = pos;
        for (int i = 0; i < n; ++i) {
            std::int32_t r = w - delay;
            if (r < 0) r += kRingFrames;
            for (int ch = 0; ch < Channels; ++ch) {
                out[i * Channels + ch] = ring[r * Channels + ch];
                ring[w * Channels + ch] = in[i * Channels + ch];
            }
            if (++w >= kRingFrames) w = 0;
        }
        pos = w;
        return out;
    }

    void clear() { std::fill(std::begin(ring), std::end(ring), 0.0f); }
};

using DelayRing = DelayLine<1>;
using StereoDelayRing = DelayLine<2>;

}  // namespace morvane::dsp
