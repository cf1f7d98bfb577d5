// Fixed delay line over a ring of kRingFrames frames of `Channels` floats.
//
//   out[n] = in[n - delay]                       delay in samples (frames), 0..kRingFrames
//
// Each frame reads the slot `delay` frames behind `pos` before the new frame
// is written there, so a delay of d yields the input of d frames earlier and
// a delay of 0 reads the same slot as kRingFrames. A run does this for a
// whole block with block copies. Frames are interleaved, left first, exactly
// as in the host's stereo buffer.
//
// The delay is clamped into 0..kRingFrames when it is set: at high sample
// rates the requested compensation exceeds the ring, and the read position is
// corrected by a single wrap only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "block.h"

namespace morvane::dsp {

inline constexpr int kRingFrames = 2048;

template <int Channels>
struct BasicDelayRing {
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
        // Frames still in the ring come out first; with a delay shorter than
        // the block, its later frames are the block's own earlier input.
        const int fromRing = delay > 0 && delay < n ? delay : n;
        copyFromRing(readPos(), out, fromRing);
        copyFrames(in, out + fromRing * Channels, n - fromRing);
        copyIntoRing(pos, in, n);
        pos = pos + n >= kRingFrames ? pos + n - kRingFrames : pos + n;
        return out;
    }

    void clear() { std::fill(std::begin(ring), std::end(ring), 0.0f); }

    // The slot the next run reads first.
    std::int32_t readPos() const { return pos - delay < 0 ? pos - delay + kRingFrames : pos - delay; }

private:
    // Most of these copies are empty (no wrap, a delay longer than a block):
    // those call nothing.
    static void copyFrames(const float* from, float* to, int frames)
    {
        if (frames > 0) std::copy_n(from, frames * Channels, to);
    }

    // `frames` frames from ring frame `from` on, wrapping at the ring's end.
    void copyFromRing(std::int32_t from, float* to, int frames) const
    {
        const int first = std::min(frames, kRingFrames - from);
        copyFrames(ring + from * Channels, to, first);
        copyFrames(ring, to + first * Channels, frames - first);
    }

    void copyIntoRing(std::int32_t at, const float* from, int frames)
    {
        const int first = std::min(frames, kRingFrames - at);
        copyFrames(from, ring + at * Channels, first);
        copyFrames(from + first * Channels, ring, frames - first);
    }
};

using DelayRing = BasicDelayRing<1>;
using StereoDelayRing = BasicDelayRing<2>;

}  // namespace morvane::dsp
