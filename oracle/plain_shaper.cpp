/*
 * Shapes audio in place, in blocks of at most kBlockSize samples or frames. Each block's
 * magnitudes feed the peak followers, whose envelopes pass through a fast and a slow smoother per
 * detector; the ratios between these set a gain for every sample, which multiplies the delayed
 * input. Splitters, followers, smoothers and rings keep their state in the ShaperCore from one
 * block to the next, so the blocks of a stream must be passed in order.
 */
#include "oracle/plain_shaper.h"

#include <algorithm>
#include <cmath>

namespace morvane::oracle {

namespace {

using dsp::EnvelopeSmoother;
using dsp::kBlockSize;
using dsp::ShaperCore;
using dsp::SplitPair;

float magnitude(SplitPair s) { return static_cast<float>(std::sqrt(double(s.p) * s.p + double(s.q) * s.q)); }

void smoothDetectors(ShaperCore& core, const float* attackEnvelope, const float* releaseEnvelope, int n)
{
    // The guard is added to numerators and denominators alike, so with both envelopes at zero a
    // ratio comes out as 1 and not as 0/0.
    core.attackFast.run(attackEnvelope, n);
    core.releaseFast.run(releaseEnvelope, n);
    core.attackSlow.run(attackEnvelope, n);
    core.releaseSlow.run(releaseEnvelope, n);
    for (EnvelopeSmoother* s : {&core.attackFast, &core.releaseFast, &core.attackSlow, &core.releaseSlow})
        for (int i = 0; i < n; ++i) s->out[i] += dsp::kSilenceGuard;
}

double gainAt(const ShaperCore& core, int i)
{
    // The attack ratio is fast over slow, above 1 while the level rises; the release ratio is slow
    // over fast, above 1 while it falls.
    return gain(ratioAtLeastOne(core.attackFast.out[i], core.attackSlow.out[i]),
                ratioAtLeastOne(core.releaseSlow.out[i], core.releaseFast.out[i]), core.attackAmount,
                core.releaseAmount);
}

void processMonoBlock(ShaperCore& core, float* x, int n)
{
    float m[kBlockSize];
    splitMono(core.splitterL, x, n, m);
    core.attackFollowerL.run(m, n);
    core.releaseFollowerL.run(m, n);
    smoothDetectors(core, core.attackFollowerL.out, core.releaseFollowerL.out, n);
    // The split above has to read x before the last loop overwrites it. The delayed samples come
    // from the ring's own buffer, so writing x leaves them intact.
    const float* d = runRing(core.monoRing, x, n);
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(gainAt(core, i) * d[i] * core.masterGain);
}

void processStereoBlock(ShaperCore& core, float* x, int n)
{
    float mL[kBlockSize];
    float mR[kBlockSize];
    splitStereo(core.splitterL, core.splitterR, x, n, mL, mR);
    core.attackFollowerL.run(mL, n);
    core.attackFollowerR.run(mR, n);
    core.releaseFollowerL.run(mL, n);
    core.releaseFollowerR.run(mR, n);
    float* eA = core.attackFollowerL.out;
    float* eR = core.releaseFollowerL.out;
    const float* eA2 = core.attackFollowerR.out;
    const float* eR2 = core.releaseFollowerR.out;
    // The louder channel at each sample drives the detectors, and the result is left in the left
    // followers' output buffers. One gain then serves both channels, which keeps their balance.
    for (int i = 0; i < n; ++i) {
        if (eA2[i] > eA[i]) eA[i] = eA2[i];
        if (eR2[i] > eR[i]) eR[i] = eR2[i];
    }
    smoothDetectors(core, eA, eR, n);
    const float* d = runRing(core.stereoRing, x, n);
    for (int i = 0; i < n; ++i) {
        const double g = gainAt(core, i);
        x[2 * i] = static_cast<float>(g * d[2 * i] * core.masterGain);
        x[2 * i + 1] = static_cast<float>(g * d[2 * i + 1] * core.masterGain);
    }
}

}  // namespace

void splitMono(dsp::PhaseSplitter& splitter, const float* samples, int n, float* magnitudes)
{
    for (int i = 0; i < n; ++i) magnitudes[i] = magnitude(splitter.step(samples[i]));
}

void splitStereo(dsp::PhaseSplitter& left, dsp::PhaseSplitter& right, const float* frames, int n, float* leftMagnitudes,
                 float* rightMagnitudes)
{
    for (int i = 0; i < n; ++i) {
        leftMagnitudes[i] = magnitude(left.step(frames[2 * i]));
        rightMagnitudes[i] = magnitude(right.step(frames[2 * i + 1]));
    }
}

float ratioAtLeastOne(float num, float den)
{
    // A ratio below 1 would turn a boost into a cut: 0.5 / 2 gives 0.25 and is raised to 1, so
    // that detector leaves the gain alone.
    const float r = num / den;
    return r < 1.0f ? 1.0f : r;
}

double gain(float attackRatio, float releaseRatio, double attackAmount, double releaseAmount)
{
    // An attack ratio of 4 with amount 0.5 doubles the signal, and with amount -1 quarters it.
    return std::pow(double(releaseRatio), releaseAmount) * std::pow(double(attackRatio), attackAmount);
}

void processMono(ShaperCore& core, float* samples, std::int32_t count)
{
    for (std::int32_t done = 0; done < count; done += kBlockSize)
        processMonoBlock(core, samples + done, std::min<std::int32_t>(count - done, kBlockSize));
}

void processStereo(ShaperCore& core, float* samples, std::int32_t count)
{
    // The count is in frames but the buffer is interleaved, hence the doubled offset. With blocks
    // of 32, 70 frames run as 32, 32 and 6.
    for (std::int32_t done = 0; done < count; done += kBlockSize)
        processStereoBlock(core, samples + 2 * done, std::min<std::int32_t>(count - done, kBlockSize));
}

}  // namespace morvane::oracle
