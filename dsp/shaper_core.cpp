#include "shaper_core.h"

#include <algorithm>
#include <bit>
#include <cstddef>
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

// The members one layout works on.
template <int Channels>
struct Path;

template <>
struct Path<1> {
    static constexpr auto detect = &BlockKernels::detectMono;
    static constexpr auto shape = &BlockKernels::shapeMono;
    static DelayRing& ring(ShaperCore& core) { return core.monoRing; }
    static bool atRest(const ShaperCore& core)
    {
        return dsp::atRest(core.splitterL) && dsp::atRest(core, {&core.attackFollowerL, &core.releaseFollowerL});
    }
};

template <>
struct Path<2> {
    static constexpr auto detect = &BlockKernels::detectStereo;
    static constexpr auto shape = &BlockKernels::shapeStereo;
    static StereoDelayRing& ring(ShaperCore& core) { return core.stereoRing; }
    static bool atRest(const ShaperCore& core)
    {
        return dsp::atRest(core.splitterL) && dsp::atRest(core.splitterR) &&
               dsp::atRest(core, {&core.attackFollowerL, &core.attackFollowerR, &core.releaseFollowerL,
                                  &core.releaseFollowerR});
    }
};

// One block of n frames; true when it ran the detectors. Digital silence into
// detectors at rest leaves them at rest with both ratios 1, so such a block
// skips them and leaves every filter memory at zero.
template <int Channels>
bool processBlock(ShaperCore& core, const BlockKernels& kernels, float* x, int n)
{
    using P = Path<Channels>;
    float smoothed[4 * kBlockSize];
    double g[kBlockSize];
    bool shaped = false;
    const bool detected = !silent(x, Channels * n) || !P::atRest(core);
    if (detected) {
        (kernels.*P::detect)(core, x, n, smoothed);
        shaped = kernels.gains(smoothed, n, core.attackAmount, core.releaseAmount, g);
    }
    (kernels.*P::shape)(x, P::ring(core).run(x, n), n, shaped ? g : nullptr, core.masterGain);
    return detected;
}

template <int Channels>
bool process(ShaperCore& core, const BlockKernels& kernels, float* samples, std::int32_t count, std::int32_t mode)
{
    bool result;
    if (!mustProcess(core, count, mode, result)) return result;
    // Steps by the block just done, so the position never passes count (a
    // step of 32 past a count near INT32_MAX would overflow).
    for (std::int32_t done = 0; done < count;) {
        const std::int32_t n = std::min<std::int32_t>(count - done, kBlockSize);
        const bool detected = processBlock<Channels>(core, kernels, samples + std::size_t(Channels) * done, n);
        // A NaN or infinity would stay in the recursive filters for good (a
        // block that skipped the detectors left them all at zero).
        if (detected && !core.statesAreFinite()) core.Reset();
        done += n;
    }
    return true;
}

}  // namespace

bool processMonoWith(ShaperCore& core, const BlockKernels& kernels, float* samples, std::int32_t count,
                     std::int32_t mode)
{
    return process<1>(core, kernels, samples, count, mode);
}

bool processStereoWith(ShaperCore& core, const BlockKernels& kernels, float* samples, std::int32_t count,
                       std::int32_t mode)
{
    return process<2>(core, kernels, samples, count, mode);
}

bool ShaperCore::ProcessMonoBlock(float* samples, std::int32_t count, std::int32_t mode)
{
    return processMonoWith(*this, blockKernels(), samples, count, mode);
}

bool ShaperCore::ProcessStereoBlock(float* samples, std::int32_t count, std::int32_t mode)
{
    return processStereoWith(*this, blockKernels(), samples, count, mode);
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

}  // namespace morvane::dsp
