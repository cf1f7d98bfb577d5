// The plain form of the block processing: a straightforward per-sample
// transcription of the shaper over the same state (dsp::ShaperCore), with the
// primitives' own step and run operations, std::pow for the gain and a
// per-sample delay ring. It is not part of the machine: tests check the
// vector kernels against it and the benchmarks measure them against it.
#pragma once

#include <cstdint>

#include "dsp/shaper_core.h"

namespace morvane::oracle {

// What ShaperCore::processMono and processStereo do with a count above 0:
// `count` samples (frames) processed in place, in blocks of at most 32.
void processMono(dsp::ShaperCore& core, float* samples, std::int32_t count);
void processStereo(dsp::ShaperCore& core, float* samples, std::int32_t count);

// The stages of one block, for tests and benchmarks of single stages.
// magnitudes[i] = |splitter(x[i])| as float, for each channel.
void splitMono(dsp::PhaseSplitter& splitter, const float* samples, int n, float* magnitudes);
void splitStereo(dsp::PhaseSplitter& left, dsp::PhaseSplitter& right, const float* frames, int n, float* leftMagnitudes,
                 float* rightMagnitudes);
// max(1, num / den) in float.
float ratioAtLeastOne(float num, float den);
// rR^releaseAmount * rA^attackAmount.
double gain(float attackRatio, float releaseRatio, double attackAmount, double releaseAmount);

// Four followers or four smoothers run one by one, as the vector kernels run
// them together: lanes 0 and 2 on channel 0 of interleaved pairs, lanes 1 and
// 3 on channel 1.
template <class Primitive>
void runFour(Primitive* const (&lanes)[4], const float* pairs, int n)
{
    float channel[2][dsp::kBlockSize];
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch) channel[ch][i] = pairs[2 * i + ch];
    for (int lane = 0; lane < 4; ++lane) lanes[lane]->run(channel[lane % 2], n);
}

// One run of a delay ring, sample by sample.
template <int Channels>
const float* runRing(dsp::BasicDelayRing<Channels>& ring, const float* in, int n)
{
    std::int32_t w = ring.pos;
    for (int i = 0; i < n; ++i) {
        std::int32_t r = w - ring.delay;
        if (r < 0) r += dsp::kRingFrames;
        for (int ch = 0; ch < Channels; ++ch) {
            ring.out[i * Channels + ch] = ring.ring[r * Channels + ch];
            ring.ring[w * Channels + ch] = in[i * Channels + ch];
        }
        if (++w >= dsp::kRingFrames) w = 0;
    }
    ring.pos = w;
    return ring.out;
}

}  // namespace morvane::oracle
