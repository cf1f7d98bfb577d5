#include "shaper_core.h"

#include <algorithm>
#include <cmath>

namespace morvane::dsp {

namespace {

// Keeps both ratios finite after silence: 1e-6 / 1e-6 is 1.
constexpr float kSilenceGuard = 0.000001f;

float magnitude(SplitPair s)
{
    return static_cast<float>(std::sqrt(double(s.p) * s.p + double(s.q) * s.q));
}

float ratioAtLeastOne(float num, float den)
{
    const float r = num / den;
    return r < 1.0f ? 1.0f : r;
}

// Runs the mode and bypass rules shared by both processing calls; returns
// true when the caller must go on and process the buffer.
bool mustProcess(ShaperCore& core, std::int32_t count, std::int32_t mode, bool& result)
{
    if (mode == kModeNoOutput || mode == kModeNoOutputAlt) {
        core.Reset();
        result = false;
        return false;
    }
    result = true;
    if (mode == kModePassThrough || core.bypass != 0) {
        core.Reset();
        return false;
    }
    return count > 0;
}

}  // namespace

bool ShaperCore::ProcessMonoBlock(float* samples, std::int32_t count, std::int32_t mode)
{
    bool result;
    if (!mustProcess(*this, count, mode, result)) return result;
    for (std::int32_t done = 0; done < count; done += kBlockSize) {
        processMono(samples + done, std::min<std::int32_t>(count - done, kBlockSize));
        if (!statesAreFinite()) Reset();
    }
    return true;
}

bool ShaperCore::ProcessStereoBlock(float* samples, std::int32_t count, std::int32_t mode)
{
    bool result;
    if (!mustProcess(*this, count, mode, result)) return result;
    for (std::int32_t done = 0; done < count; done += kBlockSize) {
        processStereo(samples + 2 * done, std::min<std::int32_t>(count - done, kBlockSize));
        if (!statesAreFinite()) Reset();
    }
    return true;
}

void ShaperCore::Reset()
{
    splitterL.clear();
    splitterR.clear();
    for (PeakFollower* f : {&attackFollowerL, &attackFollowerR, &releaseFollowerL, &releaseFollowerR})
        f->state = 0.0f;
    for (EnvelopeSmoother* s : {&attackFast, &releaseFast, &attackSlow, &releaseSlow})
        s->state = 0.0;
    monoRing.clear();
    stereoRing.clear();
}

void ShaperCore::smoothDetectors(const float* attackEnvelope, const float* releaseEnvelope, int n)
{
    attackFast.run(attackEnvelope, n);
    releaseFast.run(releaseEnvelope, n);
    attackSlow.run(attackEnvelope, n);
    releaseSlow.run(releaseEnvelope, n);
    for (EnvelopeSmoother* s : {&attackFast, &releaseFast, &attackSlow, &releaseSlow})
        for (int i = 0; i < n; ++i) s->out[i] += kSilenceGuard;
}

double ShaperCore::gainAt(int i) const
{
    const float rA = ratioAtLeastOne(attackFast.out[i], attackSlow.out[i]);
    const float rR = ratioAtLeastOne(releaseSlow.out[i], releaseFast.out[i]);
    return std::pow(double(rR), releaseAmount) * std::pow(double(rA), attackAmount);
}

void ShaperCore::processMono(float* x, int n)
{
    float m[kBlockSize];
    for (int i = 0; i < n; ++i) m[i] = magnitude(splitterL.step(x[i]));
    attackFollowerL.run(m, n);
    releaseFollowerL.run(m, n);
    smoothDetectors(attackFollowerL.out, releaseFollowerL.out, n);
    const float* d = monoRing.run(x, n);
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(gainAt(i) * d[i] * masterGain);
}

void ShaperCore::processStereo(float* x, int n)
{
    float mL[kBlockSize];
    float mR[kBlockSize];
    for (int i = 0; i < n; ++i) {
        mL[i] = magnitude(splitterL.step(x[2 * i]));
        mR[i] = magnitude(splitterR.step(x[2 * i + 1]));
    }
    attackFollowerL.run(mL, n);
    attackFollowerR.run(mR, n);
    releaseFollowerL.run(mL, n);
    releaseFollowerR.run(mR, n);
    float* eA = attackFollowerL.out;
    float* eR = releaseFollowerL.out;
    const float* eA2 = attackFollowerR.out;
    const float* eR2 = releaseFollowerR.out;
    // Link the channels on the block values only: each follower's state stays
    // its own channel's.
    for (int i = 0; i < n; ++i) {
        if (eA2[i] > eA[i]) eA[i] = eA2[i];
        if (eR2[i] > eR[i]) eR[i] = eR2[i];
    }
    smoothDetectors(eA, eR, n);
    const float* d = stereoRing.run(x, n);
    for (int i = 0; i < n; ++i) {
        const double g = gainAt(i);
        x[2 * i] = static_cast<float>(g * d[2 * i] * masterGain);
        x[2 * i + 1] = static_cast<float>(g * d[2 * i + 1] * masterGain);
    }
}

}  // namespace morvane::dsp
