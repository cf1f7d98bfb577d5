#include "shaper_core.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "block_kernels.h"
#include "four_wide.h"
#include "kernel_lanes.h"
#include "prefetch.h"
#include "simd_baseline.h"
#include "state_check.h"

namespace morvane::dsp {

namespace {

// All bits zero (+0.0 only: a -0.0 would not stay as it is).
constexpr double kZeros[2 * kChunkFrames] = {};

template <class T>
bool zeros(const T* x, int count)
{
    static_assert(sizeof(T) <= sizeof(double));
    return std::memcmp(x, kZeros, count * sizeof(T)) == 0;
}

std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }

template <class... Followers>
bool followersAndSmoothersAtRest(CoreState& core, const Followers&... followers)
{
    const std::uint32_t followerBits = (bitsOf(followers.state) | ...);
    std::uint64_t smootherBits = 0;
    for (const EnvelopeSmoother* s : smootherLanesOf(core).lanes)
        smootherBits |= std::bit_cast<std::uint64_t>(s->state);
    return (followerBits | smootherBits) == 0;
}

// The gains of a chunk, before masterGain, into those of its call.
void widenAppliedGains(CoreState& core, GainRange chunk)
{
    core.appliedGains.include({chunk.lowest * core.masterGain, chunk.highest * core.masterGain});
}

// The members one channel layout (mono or stereo) works on.
template <int Channels>
struct ChannelLayout;

template <>
struct ChannelLayout<1> {
    static constexpr auto envelopes = &BlockKernels::envelopesMono;
    static constexpr auto shape = &BlockKernels::shapeMono;
    template <class Core>
    static DelayRing& ring(Core& core)
    {
        return core.monoRing;
    }
    static bool split(CoreState& core, const BlockKernels& kernels, const float* x, int n, double* magnitudes)
    {
        return kernels.splitMono(core.splitterL, x, n, magnitudes);
    }
    static bool splittersAtRest(const CoreState& core) { return atRest(core.splitterL); }
    // The followers this layout runs, handed to f: the left (mono) ones.
    template <class F>
    static decltype(auto) withFollowers(CoreState& core, F f)
    {
        const CoreFollowers followers = followerLanesOf(core);
        return f(*followers.lanes[0], *followers.lanes[2]);
    }
};

template <>
struct ChannelLayout<2> {
    static constexpr auto envelopes = &BlockKernels::envelopesStereo;
    static constexpr auto shape = &BlockKernels::shapeStereo;
    static StereoDelayRing& ring(ShaperCore& core) { return core.stereoRing; }
    static bool split(CoreState& core, const BlockKernels& kernels, const float* x, int n, double* magnitudes)
    {
        return kernels.splitStereo(core.splitterL, core.splitterR, x, n, magnitudes);
    }
    static bool splittersAtRest(const CoreState& core) { return atRest(core.splitterL) && atRest(core.splitterR); }
    template <class F>
    static decltype(auto) withFollowers(CoreState& core, F f)
    {
        const CoreFollowers followers = followerLanesOf(core);
        return f(*followers.lanes[0], *followers.lanes[1], *followers.lanes[2], *followers.lanes[3]);
    }
};

template <int Channels>
bool envelopesAtRest(CoreState& core)
{
    return ChannelLayout<Channels>::withFollowers(
        core, [&](const auto&... followers) { return followersAndSmoothersAtRest(core, followers...); });
}

// How far the splitters have gone ahead, whether their memories are finite
// there, and whether they went through silence at rest, which leaves them at
// rest with magnitudes of zero, not written out.
struct Walk {
    int frames;
    bool finite;
    bool silent;
};

// What the blocks of a chunk hand on to its gains and output.
template <int Channels>
struct ChunkWork {
    double magnitudes[Channels * kChunkFrames];
    float smoothed[4 * kChunkFrames];
    std::uint32_t resting = 0;  // bit b: block b skipped the followers and smoothers
    int splitTo = 0;            // the splitters' walk has gone up to this frame
    Walk walk{};
    bool envelopesFinite = true;  // the followers' and smoothers' memories after the last block they ran
};

// The magnitudes of the `frames` frames of x, split in one walk. A NaN or
// infinity stays in the splitters for good, so when their memories are
// finite after the walk they were finite where each block of it ended.
// Otherwise the walk is undone and only the first block split, so that the
// check finds the block that brought it in.
template <int Channels>
Walk walkSplitters(CoreState& core, const BlockKernels& kernels, const float* x, int frames, double* magnitudes)
{
    using L = ChannelLayout<Channels>;
    // Memories of zero are finite.
    if (L::splittersAtRest(core) && zeros(x, Channels * frames)) return {frames, true, true};
    if (frames <= kBlockSize) return {frames, L::split(core, kernels, x, frames, magnitudes), false};
    const PhaseSplitter left = core.splitterL;
    const PhaseSplitter right = core.splitterR;
    if (L::split(core, kernels, x, frames, magnitudes)) return {frames, true, false};
    core.splitterL = left;
    core.splitterR = right;
    return {kBlockSize, L::split(core, kernels, x, kBlockSize, magnitudes), false};
}

// Split: the splitters walk from frame `at` of the chunk's `frames` as far
// as they can.
template <int Channels>
void splitAhead(CoreState& core, const BlockKernels& kernels, const float* x, int at, int frames,
                ChunkWork<Channels>& work)
{
    work.walk = walkSplitters<Channels>(core, kernels, x + Channels * at, frames - at, work.magnitudes + Channels * at);
    work.splitTo = at + work.walk.frames;
}

// Follow: the followers and smoothers over the block of n frames at `at`;
// true when they ran. Magnitudes of zero into followers and smoothers at
// rest would leave them at rest with ratios of exactly 1, as smoothed values
// of zero give: such a block skips them, and its smoothed values are written
// only if the chunk's gains are worked out.
template <int Channels>
bool follow(CoreState& core, const BlockKernels& kernels, int at, int n, ChunkWork<Channels>& work)
{
    using L = ChannelLayout<Channels>;
    double* m = work.magnitudes + Channels * at;
    if (envelopesAtRest<Channels>(core) && (work.walk.silent || zeros(m, Channels * n))) {
        work.resting |= 1u << (at / kBlockSize);
        return false;
    }
    if (work.walk.silent) std::fill_n(m, Channels * n, 0.0);
    work.envelopesFinite = (kernels.*L::envelopes)(core, m, n, work.smoothed + 4 * at);
    return true;
}

// Delay: the block's frames give way to the ring's delayed ones.
template <int Channels, class Core>
void delay(Core& core, float* block, int n)
{
    std::copy_n(ChannelLayout<Channels>::ring(core).run(block, n), Channels * n, block);
}

// Recover: a NaN or infinity would stay in the recursive filters for good,
// so once one has reached a memory the machine starts afresh after the block
// ending at `end`. The reset leaves the splitters' walk behind: they go on
// from the next block.
template <int Channels, class Core>
void recoverAfterPoison(Core& core, int end, bool unheardFinite, ChunkWork<Channels>& work)
{
    if (unheardFinite && work.walk.finite && work.envelopesFinite) return;
    core.reset();
    work.splitTo = end;
}

// A sample the splitters hear is checked through their memories. One they
// do not hear would reach the ring unlooked at and come out `delay` frames
// later, so the block that brings it in resets the machine, whose reset
// clears the ring, as it would had they heard it. The look goes four floats
// at a time, as the state checks' (state_check.cpp).
bool allFinite(const float* x, int count)
{
    const baseline::I4 exponent = baseline::I4::splat(kFloatExponentBits);
    baseline::I4 poisoned = baseline::I4::splat(0);
    int i = 0;
    for (; i + 4 <= count; i += 4) poisoned = poisoned | equal(baseline::I4::load(x + i) & exponent, exponent);
    std::uint32_t rest = 0;
    for (; i < count; ++i) rest |= std::uint32_t((bitsOf(x[i]) & kFloatExponentBits) == kFloatExponentBits);
    return !anyBitSet(poisoned) && rest == 0;
}

// A frame whose delayed input is silence comes out silent whatever its
// gain, so the applied gains are those of the frames that carry sound: a
// read-only pass looks for a silent frame (+0 or -0 in every channel); only
// where it finds one do the silent frames' gains become NaN, which the range
// passes over. Every frame silent leaves the range empty (lowest above
// highest), which widens nothing.
template <int Channels>
std::uint32_t soundBits(const float* delayed, int i)
{
    std::uint32_t bits = 0;
    for (int ch = 0; ch < Channels; ++ch) bits |= std::bit_cast<std::uint32_t>(delayed[Channels * i + ch]);
    return bits & 0x7FFFFFFFu;
}

// By whole blocks, whose known length lets the compiler test each block's
// frames in vector registers.
template <int Channels>
[[gnu::always_inline]] inline bool anySilentFrame(const float* delayed, int frames)
{
    int i = 0;
    for (; i + kBlockSize <= frames; i += kBlockSize) {
        std::uint32_t silent = 0;
        for (int k = 0; k < kBlockSize; ++k) silent |= std::uint32_t(soundBits<Channels>(delayed, i + k) == 0);
        if (silent) return true;
    }
    for (; i < frames; ++i)
        if (soundBits<Channels>(delayed, i) == 0) return true;
    return false;
}

// Inlined, as the chunk's other steps are: a short call pays for each call
// it makes.
template <int Channels>
[[gnu::always_inline]] inline GainRange soundingGainRange(const BlockKernels& kernels, const double* g,
                                                          const float* delayed, int frames)
{
    if (!anySilentFrame<Channels>(delayed, frames)) return kernels.gainRange(g, frames);
    double sounding[kChunkFrames];
    int silent = 0;
    for (int i = 0; i < frames; ++i) {
        const bool s = soundBits<Channels>(delayed, i) == 0;
        silent += s;
        sounding[i] = s ? std::numeric_limits<double>::quiet_NaN() : g[i];
    }
    if (silent == frames) return {HUGE_VAL, -HUGE_VAL};
    return kernels.gainRange(sounding, frames);
}

// The gain law's settings along a call: its ramps, or the core's own
// settings held where nothing glides; frame i counts from the chunk's start.
struct GainPath {
    GainRamps ramps;
    std::int32_t at = 0;  // the chunk's first frame in the call

    GainPath(const GainRamps& gliding) : ramps(gliding) {}
    explicit GainPath(const CoreState& core)
    {
        ramps.masterGain.jumpTo(core.masterGain);
        ramps.attackAmount.jumpTo(core.attackAmount);
        ramps.releaseAmount.jumpTo(core.releaseAmount);
        ramps.wetGain.jumpTo(core.wetGain);
        ramps.deltaGain.jumpTo(core.deltaGain);
    }

    // The delayed input alone, all along.
    bool dryAlone() const
    {
        const Ramp& wet = ramps.wetGain;
        const Ramp& delta = ramps.deltaGain;
        return !wet.moving() && wet.to == 0.0 && !delta.moving() && delta.to == 0.0;
    }
};

// Blocks that skipped the followers and smoothers get smoothed values of
// zero, where the chunk's gains are worked out; false when every block
// skipped them (every gain is then exactly 1).
template <int Channels>
[[gnu::always_inline]] inline bool smoothedValuesOfChunk(int frames, ChunkWork<Channels>& work, bool wanted = false)
{
    const int blocks = (frames + kBlockSize - 1) / kBlockSize;
    const bool moved = work.resting != (1u << blocks) - 1;
    if (moved || wanted)
        for (int at = 0; at < frames; at += kBlockSize)
            if (work.resting >> (at / kBlockSize) & 1)
                std::fill_n(work.smoothed + 4 * at, 4 * std::min(kBlockSize, frames - at), 0.0f);
    return moved;
}

// Shape: the gains of the chunk's frames and its output, in place.
template <int Channels>
void shape(CoreState& core, const BlockKernels& kernels, float* x, int frames, ChunkWork<Channels>& work)
{
    using L = ChannelLayout<Channels>;
    const bool moved = smoothedValuesOfChunk(frames, work);
    double g[kChunkFrames];
    const bool shaped = moved && kernels.gains(work.smoothed, frames, core.attackAmount, core.releaseAmount, g);
    widenAppliedGains(core, shaped ? soundingGainRange<Channels>(kernels, g, x, frames) : kUnityGain);
    (kernels.*L::shape)(x, x, frames, shaped ? g : nullptr, core.masterGain);
}

// Shape along a path of the gain law: each frame's whole factor, the shaped
// signal's gain mixed with the delayed input's, into g first. Only glides
// and mixes come here, so plain loops do. Never inlined: its buffers would
// grow the still path's frame, which costs every short call.
template <int Channels>
[[gnu::noinline]] void shapeAlong(CoreState& core, const BlockKernels& kernels, float* x, int frames,
                                  ChunkWork<Channels>& work, GainPath& path)
{
    if (path.dryAlone()) {
        path.at += frames;
        return core.appliedGains.include(kUnityGain);
    }
    // A master gain gliding in dB goes into the exponent the kernel raises e
    // to anyway.
    const Ramp& master = path.ramps.masterGain;
    const bool masterInExponent = master.moving() && master.logarithmic();
    const bool moved = smoothedValuesOfChunk(frames, work, masterInExponent);
    double a[kChunkFrames], b[kChunkFrames], logMaster[kChunkFrames], wet[kChunkFrames], g[kChunkFrames];
    path.ramps.attackAmount.fill(path.at, frames, a);
    path.ramps.releaseAmount.fill(path.at, frames, b);
    path.ramps.wetGain.fill(path.at, frames, wet);
    if (masterInExponent) master.fill(path.at, frames, logMaster, true);
    const bool shaped = (moved || masterInExponent) &&
                        kernels.glidingGains(work.smoothed, frames, a, b, masterInExponent ? logMaster : nullptr, g);
    if (masterInExponent) {
        for (int i = 0; i < frames; ++i) g[i] = wet[i] * g[i] + (1.0 - wet[i]);
    } else {
        // Not gliding in dB: the master gain is the same all along, or glides
        // linearly to or from 0.
        double m[kChunkFrames];
        master.fill(path.at, frames, m);
        for (int i = 0; i < frames; ++i) g[i] = wet[i] * ((shaped ? g[i] : 1.0) * m[i]) + (1.0 - wet[i]);
    }
    core.appliedGains.include(soundingGainRange<Channels>(kernels, g, x, frames));
    // Taken away once the gains are seen, so that a meter shows the shaping
    // while one listens to what it changes.
    double delta[kChunkFrames];
    path.ramps.deltaGain.fill(path.at, frames, delta);
    for (int i = 0; i < frames; ++i) g[i] -= delta[i];
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < Channels; ++ch) x[Channels * i + ch] = static_cast<float>(g[i] * x[Channels * i + ch]);
    path.at += frames;
}

// The lines a call reaches only after the splitters' walk, prefetched
// before it (prefetch.h says why).
template <Prefetch How, class... Followers>
void prefetchFollowers(const Followers&... followers)
{
    (prefetchLines<How>(&followers, offsetof(PeakFollower, out)), ...);
}

template <Prefetch How>
void prefetchSmoothers(CoreState& core)
{
    for (const EnvelopeSmoother* s : smootherLanesOf(core).lanes)
        prefetchLines<How>(&s->coef, offsetof(EnvelopeSmoother, out) - offsetof(EnvelopeSmoother, coef));
}

template <int Channels, Prefetch How, class Core>
void prefetchEnvelopes(Core& core, int frames)
{
    ChannelLayout<Channels>::withFollowers(core,
                                           [](const auto&... followers) { prefetchFollowers<How>(followers...); });
    prefetchSmoothers<How>(core);
    const auto& ring = ChannelLayout<Channels>::ring(core);
    prefetchLines<How>(ring.out, sizeof(float) * Channels * std::min(frames, kBlockSize));
}

// The ring slots the chunk's frames read and those they overwrite, each run
// of them wrapping at the ring's end.
template <int Channels, Prefetch How, class Core>
void prefetchRing(Core& core, int frames)
{
    const auto& ring = ChannelLayout<Channels>::ring(core);
    for (const std::int32_t from : {ring.readPos(), ring.pos}) {
        const int first = std::min(frames, kRingFrames - from);
        prefetchLines<How>(ring.ring + Channels * from, sizeof(float) * Channels * first);
        if (frames > first) prefetchLines<How>(ring.ring, sizeof(float) * Channels * (frames - first));
    }
}

// Up to kChunkFrames frames, processed in place: the splitters ahead over
// what the detectors hear, then block by block the followers and smoothers,
// the ring and the check, then the gains and the output of all.
template <int Channels, class Core>
void processChunk(Core& core, const BlockKernels& kernels, Prefetch prefetch, float* x, const float* detect, int frames,
                  GainPath* path)
{
    withPrefetch(prefetch, [&]<Prefetch How>() { prefetchRing<Channels, How>(core, frames); });
    ChunkWork<Channels> work;
    for (int at = 0; at < frames; at += kBlockSize) {
        const int n = std::min(kBlockSize, frames - at);
        if (at == work.splitTo) splitAhead(core, kernels, detect, at, frames, work);
        const bool followed = follow(core, kernels, at, n, work);
        const bool unheardFinite = detect == x || allFinite(x + Channels * at, Channels * n);
        delay<Channels>(core, x + Channels * at, n);
        if (followed || !unheardFinite) recoverAfterPoison(core, at + n, unheardFinite, work);
    }
    path ? shapeAlong(core, kernels, x, frames, work, *path) : shape(core, kernels, x, frames, work);
}

// The core's gain law's settings, those of `ramps` `frames` on.
void settleGainLaw(CoreState& core, const GainRamps& ramps, std::int32_t frames)
{
    core.masterGain = ramps.masterGain.at(frames);
    core.attackAmount = ramps.attackAmount.at(frames);
    core.releaseAmount = ramps.releaseAmount.at(frames);
    core.wetGain = ramps.wetGain.at(frames);
    core.deltaGain = ramps.deltaGain.at(frames);
}

// The chunks of a call, along `path` where the gain law's settings glide or
// mix with the delayed input, or null where the core's own shape alone.
template <int Channels, class Core>
void runChunks(Core& core, const BlockKernels& kernels, float* samples, const float* detect, std::int32_t count,
               GainPath* path)
{
    core.appliedGains = kUnityGain;
    if (count <= 0) return;
    const Prefetch prefetch = prefetchKind();
    withPrefetch(prefetch, [&]<Prefetch How>() { prefetchEnvelopes<Channels, How>(core, count); });
    core.appliedGains = {HUGE_VAL, -HUGE_VAL};  // until the chunks widen it
    // Steps by the chunk just done, so the position never passes count (a
    // step past a count near INT32_MAX would overflow).
    for (std::int32_t done = 0; done < count;) {
        const std::int32_t frames = std::min<std::int32_t>(count - done, kChunkFrames);
        const std::size_t from = std::size_t(Channels) * done;
        processChunk<Channels>(core, kernels, prefetch, samples + from, detect + from, frames, path);
        done += frames;
    }
    if (core.appliedGains.lowest > core.appliedGains.highest) core.appliedGains = kUnityGain;  // no frame sounded
}

// A call whose gain law glides (`ramps`) or mixes. Never inlined: its path
// would grow the frame of the still call, which a short call pays for.
template <int Channels, class Core>
[[gnu::noinline]] void processAlong(Core& core, const BlockKernels& kernels, float* samples, const float* detect,
                                    std::int32_t count, const GainRamps* ramps)
{
    GainPath path = ramps ? GainPath(*ramps) : GainPath(core);
    if (ramps) settleGainLaw(core, *ramps, std::max(count, 0));
    runChunks<Channels>(core, kernels, samples, detect, count, &path);
}

// `ramps`: the gain law's settings as they glide, or null where they stay.
template <int Channels, class Core>
void process(Core& core, const BlockKernels& kernels, float* samples, const float* detect, std::int32_t count,
             const GainRamps* ramps)
{
    if (ramps || !core.shapesAlone()) return processAlong<Channels>(core, kernels, samples, detect, count, ramps);
    runChunks<Channels>(core, kernels, samples, detect, count, nullptr);
}

}  // namespace

void processMonoWith(ShaperCore& core, const BlockKernels& kernels, float* samples, std::int32_t frames)
{
    process<1>(core, kernels, samples, samples, frames, nullptr);
}

void processStereoWith(ShaperCore& core, const BlockKernels& kernels, float* samples, std::int32_t frames)
{
    process<2>(core, kernels, samples, samples, frames, nullptr);
}

void processMonoWith(ShaperCore& core, const BlockKernels& kernels, float* samples, const float* detect,
                     std::int32_t frames)
{
    process<1>(core, kernels, samples, detect, frames, nullptr);
}

void processStereoWith(ShaperCore& core, const BlockKernels& kernels, float* samples, const float* detect,
                       std::int32_t frames)
{
    process<2>(core, kernels, samples, detect, frames, nullptr);
}

template <class Rings>
void BasicShaperCore<Rings>::processMono(float* samples, std::int32_t frames)
{
    process<1>(*this, blockKernels(), samples, samples, frames, nullptr);
}

template <class Rings>
void BasicShaperCore<Rings>::processStereo(float* samples,
                                           std::int32_t frames) requires(std::is_same_v<Rings, BothRings>)
{
    process<2>(*this, blockKernels(), samples, samples, frames, nullptr);
}

template <class Rings>
void BasicShaperCore<Rings>::processMono(float* samples, const float* detect, std::int32_t frames)
{
    process<1>(*this, blockKernels(), samples, detect, frames, nullptr);
}

template <class Rings>
void BasicShaperCore<Rings>::processStereo(float* samples, const float* detect,
                                           std::int32_t frames) requires(std::is_same_v<Rings, BothRings>)
{
    process<2>(*this, blockKernels(), samples, detect, frames, nullptr);
}

template <class Rings>
void BasicShaperCore<Rings>::glideMono(float* samples, const float* detect, std::int32_t frames, const GainRamps& ramps)
{
    process<1>(*this, blockKernels(), samples, detect, frames, &ramps);
}

template <class Rings>
void BasicShaperCore<Rings>::glideStereo(float* samples, const float* detect, std::int32_t frames,
                                         const GainRamps& ramps) requires(std::is_same_v<Rings, BothRings>)
{
    process<2>(*this, blockKernels(), samples, detect, frames, &ramps);
}

template <class Rings>
void BasicShaperCore<Rings>::reset()
{
    forEachMemory(Overloaded{[](PeakFollower& f) { f.state = 0.0f; }, [](EnvelopeSmoother& s) { s.state = 0.0; },
                             [](auto& splitterOrRing) { splitterOrRing.clear(); }},
                  *this);
}

template struct BasicShaperCore<BothRings>;
// The mono core's members one by one: clang 14 would instantiate the
// stereo calls of a whole class too, whose constraint rules them out.
template void BasicShaperCore<MonoRing>::processMono(float*, std::int32_t);
template void BasicShaperCore<MonoRing>::processMono(float*, const float*, std::int32_t);
template void BasicShaperCore<MonoRing>::glideMono(float*, const float*, std::int32_t, const GainRamps&);
template void BasicShaperCore<MonoRing>::reset();

}  // namespace morvane::dsp
