#include "shaper_core.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "block_kernels.h"

namespace morvane::dsp {

namespace {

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

// All bits zero (+0.0 only: a -0.0 would not stay as it is).
constexpr float kZeros[2 * kBlockSize] = {};

bool silent(const float* x, int count) { return std::memcmp(x, kZeros, count * sizeof(float)) == 0; }

std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }

bool atRest(const PhaseSplitter& s)
{
    std::uint32_t bits = 0;
    for (const AllpassSection* chain : {s.chainP, s.chainQ})
        for (int k = 0; k < PhaseSplitter::kSections; ++k) {
            const AllpassSection& a = chain[k];
            bits |= bitsOf(a.x1) | bitsOf(a.x2) | bitsOf(a.y1) | bitsOf(a.y2);
        }
    return bits == 0;
}

bool atRest(const ShaperCore& core, std::initializer_list<const PeakFollower*> followers)
{
    std::uint64_t bits = 0;
    for (const PeakFollower* f : followers) bits |= bitsOf(f->state);
    for (const EnvelopeSmoother* s : {&core.attackFast, &core.releaseFast, &core.attackSlow, &core.releaseSlow})
        bits |= std::bit_cast<std::uint64_t>(s->state);
    return bits == 0;
}

}  // namespace

bool ShaperCore::ProcessMonoBlock(float* samples, std::int32_t count, std::int32_t mode)
{
    bool result;
    if (!mustProcess(*this, count, mode, result)) return result;
    const BlockKernels& kernels = blockKernels();
    for (std::int32_t done = 0; done < count; done += kBlockSize)
        processMono(kernels, samples + done, std::min<std::int32_t>(count - done, kBlockSize));
    return true;
}

bool ShaperCore::ProcessStereoBlock(float* samples, std::int32_t count, std::int32_t mode)
{
    bool result;
    if (!mustProcess(*this, count, mode, result)) return result;
    const BlockKernels& kernels = blockKernels();
    for (std::int32_t done = 0; done < count; done += kBlockSize)
        processStereo(kernels, samples + 2 * done, std::min<std::int32_t>(count - done, kBlockSize));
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

bool ShaperCore::monoDetectorsAtRest() const
{
    return atRest(splitterL) && atRest(*this, {&attackFollowerL, &releaseFollowerL});
}

bool ShaperCore::stereoDetectorsAtRest() const
{
    return atRest(splitterL) && atRest(splitterR) &&
           atRest(*this, {&attackFollowerL, &attackFollowerR, &releaseFollowerL, &releaseFollowerR});
}

// Digital silence into detectors at rest leaves them at rest with both
// ratios 1, so such a block skips them.
void ShaperCore::processMono(const BlockKernels& kernels, float* x, int n)
{
    float smoothed[4 * kBlockSize];
    double g[kBlockSize];
    bool shaped = false;
    if (!silent(x, n) || !monoDetectorsAtRest()) {
        kernels.detectMono(*this, x, n, smoothed);
        shaped = kernels.gains(smoothed, n, attackAmount, releaseAmount, g);
    }
    kernels.shapeMono(x, monoRing.run(x, n), n, shaped ? g : nullptr, masterGain);
}

void ShaperCore::processStereo(const BlockKernels& kernels, float* x, int n)
{
    float smoothed[4 * kBlockSize];
    double g[kBlockSize];
    bool shaped = false;
    if (!silent(x, 2 * n) || !stereoDetectorsAtRest()) {
        kernels.detectStereo(*this, x, n, smoothed);
        shaped = kernels.gains(smoothed, n, attackAmount, releaseAmount, g);
    }
    kernels.shapeStereo(x, stereoRing.run(x, n), n, shaped ? g : nullptr, masterGain);
}

}  // namespace morvane::dsp
