#include "shaper_core.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "block_kernels.h"
#include "state_check.h"

namespace morvane::dsp {

namespace {

// Runs the mode and bypass rules shared by both processing calls; returns
// true when the caller must go on and process the buffer.
bool mustProcess(ShaperCore& core, std::int32_t count, std::int32_t mode, bool& result)
{
    if (mode == kModeNoOutput || mode == kModeNoOutputToo) {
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
constexpr double kZeros[2 * kChunkFrames] = {};

template <class T>
bool zeros(const T* x, int count)
{
    static_assert(sizeof(T) <= sizeof(double));
    return std::memcmp(x, kZeros, count * sizeof(T)) == 0;
}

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

// The gains of a chunk, before masterGain, into those of its call.
void widenAppliedGains(ShaperCore& core, GainRange chunk)
{
    core.appliedGains.include({chunk.lowest * core.masterGain, chunk.highest * core.masterGain});
}

// The members one layout works on.
template <int Channels>
struct Path;

template <>
struct Path<1> {
    static constexpr auto envelopes = &BlockKernels::envelopesMono;
    static constexpr auto shape = &BlockKernels::shapeMono;
    static DelayRing& ring(ShaperCore& core) { return core.monoRing; }
    static void split(ShaperCore& core, const BlockKernels& kernels, const float* x, int n, double* magnitudes)
    {
        kernels.splitMono(core.splitterL, x, n, magnitudes);
    }
    static bool splittersAtRest(const ShaperCore& core) { return atRest(core.splitterL); }
    static bool envelopesAtRest(const ShaperCore& core)
    {
        return atRest(core, {&core.attackFollowerL, &core.releaseFollowerL});
    }
};

template <>
struct Path<2> {
    static constexpr auto envelopes = &BlockKernels::envelopesStereo;
    static constexpr auto shape = &BlockKernels::shapeStereo;
    static StereoDelayRing& ring(ShaperCore& core) { return core.stereoRing; }
    static void split(ShaperCore& core, const BlockKernels& kernels, const float* x, int n, double* magnitudes)
    {
        kernels.splitStereo(core.splitterL, core.splitterR, x, n, magnitudes);
    }
    static bool splittersAtRest(const ShaperCore& core) { return atRest(core.splitterL) && atRest(core.splitterR); }
    static bool envelopesAtRest(const ShaperCore& core)
    {
        return atRest(core, {&core.attackFollowerL, &core.attackFollowerR, &core.releaseFollowerL,
                             &core.releaseFollowerR});
    }
};

// How far the splitters have gone ahead, whether their memories are finite
// there, and whether they went through silence at rest, which leaves them at
// rest with magnitudes of zero, not written out.
struct Walk {
    int frames;
    bool finite;
    bool silent;
};

// The magnitudes of the `frames` frames of x, split in one walk. A NaN
// or infinity stays in the splitters for good, so when their memories are
// finite after the walk they were finite where each block of it ended.
// Otherwise the walk is undone and only the first block split, so that the
// check finds the block that brought it in.
template <int Channels>
Walk splitAhead(ShaperCore& core, const BlockKernels& kernels, const float* x, int frames, double* magnitudes)
{
    using P = Path<Channels>;
    if (P::splittersAtRest(core) && zeros(x, Channels * frames)) return {frames, splittersAreFinite(core), true};
    const PhaseSplitter left = core.splitterL;
    const PhaseSplitter right = core.splitterR;
    P::split(core, kernels, x, frames, magnitudes);
    const bool finite = splittersAreFinite(core);
    if (frames <= kBlockSize || finite) return {frames, finite, false};
    core.splitterL = left;
    core.splitterR = right;
    P::split(core, kernels, x, kBlockSize, magnitudes);
    return {kBlockSize, splittersAreFinite(core), false};
}

// Up to kChunkFrames frames, processed in place: the splitters ahead, then
// block by block the followers, the smoothers, the ring (x receives the
// delayed frames) and the check, then the gains and the output of all.
// Magnitudes of zero into followers and smoothers at rest leave them at rest
// with ratios of exactly 1, as smoothed values of zero give: such a block
// skips them, and its smoothed values are written only if the gains are
// worked out.
template <int Channels>
void processChunk(ShaperCore& core, const BlockKernels& kernels, float* x, int frames)
{
    using P = Path<Channels>;
    double magnitudes[Channels * kChunkFrames];
    float smoothed[4 * kChunkFrames];
    double g[kChunkFrames];
    std::uint32_t resting = 0;  // bit b: block b skipped the followers and smoothers
    int split = 0;
    Walk walk{};
    for (int at = 0; at < frames; at += kBlockSize) {
        const int n = std::min(kBlockSize, frames - at);
        float* block = x + Channels * at;
        if (at == split) {
            walk = splitAhead<Channels>(core, kernels, block, frames - at, magnitudes + Channels * at);
            split += walk.frames;
        }
        double* m = magnitudes + Channels * at;
        const bool moving = !P::envelopesAtRest(core) || !(walk.silent || zeros(m, Channels * n));
        if (moving) {
            if (walk.silent) std::fill_n(m, Channels * n, 0.0);
            (kernels.*P::envelopes)(core, m, n, smoothed + 4 * at);
        } else {
            resting |= 1u << (at / kBlockSize);
        }
        std::copy_n(P::ring(core).run(block, n), Channels * n, block);
        // A NaN or infinity would stay in the recursive filters for good. The
        // Reset leaves the splitters' walk behind: they go on from the next
        // block.
        if (moving && !(walk.finite && envelopesAreFinite(core))) {
            core.Reset();
            split = at + n;
        }
    }
    const int blocks = (frames + kBlockSize - 1) / kBlockSize;
    const bool moved = resting != (1u << blocks) - 1;
    if (moved)
        for (int at = 0; at < frames; at += kBlockSize)
            if (resting >> (at / kBlockSize) & 1)
                std::fill_n(smoothed + 4 * at, 4 * std::min(kBlockSize, frames - at), 0.0f);
    const bool shaped = moved && kernels.gains(smoothed, frames, core.attackAmount, core.releaseAmount, g);
    (kernels.*P::shape)(x, x, frames, shaped ? g : nullptr, core.masterGain);
    widenAppliedGains(core, shaped ? kernels.gainRange(g, frames) : GainRange{1.0, 1.0});
}

template <int Channels>
bool process(ShaperCore& core, const BlockKernels& kernels, float* samples, std::int32_t count, std::int32_t mode)
{
    bool result;
    core.appliedGains = {1.0, 1.0};
    if (!mustProcess(core, count, mode, result)) return result;
    core.appliedGains = {HUGE_VAL, -HUGE_VAL};  // until the chunks widen it
    // Steps by the chunk just done, so the position never passes count (a
    // step past a count near INT32_MAX would overflow).
    for (std::int32_t done = 0; done < count;) {
        const std::int32_t frames = std::min<std::int32_t>(count - done, kChunkFrames);
        processChunk<Channels>(core, kernels, samples + std::size_t(Channels) * done, frames);
        done += frames;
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
