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
//
// A delay can also be reached by a crossfade (fadeToDelay): for fadeFrames
// frames from the change,
//   out[n] = in[n - old] + (in[n - delay] - in[n - old]) * k / fadeFrames   k = 0, 1, ...
// so that moving the delay while audio plays skips or repeats nothing
// audibly. setDelay ends any fade.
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
    // After the samples, which keep their place in memory.
    std::int32_t fadeFrom = 0;    // the delay a fade leaves
    std::int32_t fadeDone = 0;    // frames of it gone
    std::int32_t fadeFrames = 0;  // its length; 0: no fade

    void setDelay(std::int64_t frames)
    {
        delay = clamped(frames);
        fadeFrames = 0;
    }

    // The delay becomes `frames`, crossfading from the one there is over
    // `length` frames (none for a length of 0 or no change).
    void fadeToDelay(std::int64_t frames, std::int32_t length)
    {
        const std::int32_t from = delay;
        setDelay(frames);
        if (delay == from || length <= 0) return;
        fadeFrom = from;
        fadeDone = 0;
        fadeFrames = length;
    }

    bool fading() const { return fadeFrames > 0; }

    const float* run(const float* in, int n)
    {
        // Frames still in the ring come out first; with a delay shorter than
        // the block, its later frames are the block's own earlier input.
        const int fromRing = delay > 0 && delay < n ? delay : n;
        copyFromRing(readPos(), out, fromRing);
        copyFrames(in, out + fromRing * Channels, n - fromRing);
        if (fading()) fadeFromOld(in, n);
        copyIntoRing(pos, in, n);
        pos = pos + n >= kRingFrames ? pos + n - kRingFrames : pos + n;
        return out;
    }

    void clear() { std::fill(std::begin(ring), std::end(ring), 0.0f); }

    // The slot the next run reads first.
    std::int32_t readPos() const { return pos - delay < 0 ? pos - delay + kRingFrames : pos - delay; }

private:
    static std::int32_t clamped(std::int64_t frames)
    {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(frames, 0, kRingFrames));
    }

    // Frame k of the block being run, as a delay of d frames gives it, read
    // before the block goes into the ring (a delay of 0 reads as kRingFrames).
    const float* delayedFrame(const float* in, int k, std::int32_t d) const
    {
        if (d > 0 && k >= d) return in + (k - d) * Channels;
        std::int32_t slot = pos + k - (d > 0 ? d : kRingFrames);
        if (slot < 0) slot += kRingFrames;
        return ring + slot * Channels;
    }

    void fadeFromOld(const float* in, int n)
    {
        const int fading = std::min(n, fadeFrames - fadeDone);
        for (int k = 0; k < fading; ++k) {
            const float w = static_cast<float>(fadeDone + k) / static_cast<float>(fadeFrames);
            const float* old = delayedFrame(in, k, fadeFrom);
            for (int ch = 0; ch < Channels; ++ch) {
                float& sample = out[k * Channels + ch];
                sample = old[ch] + (sample - old[ch]) * w;
            }
        }
        fadeDone += fading;
        if (fadeDone == fadeFrames) fadeFrames = 0;
    }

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
