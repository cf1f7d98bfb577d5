// The kernels of block_kernels.h for one instruction set (Isa), built from
// the vector primitives of four_wide.h. Only the unit that instantiates them
// for its set includes this. Every function here is a template on Isa, so
// that code built for one CPU is never shared with code built for another.
//
// The samples pass through loops that each wait only on a short recurrence
// of their own: the splitter, the followers with the stereo link and the
// smoothers, the ratios, the logarithms, the exponentials.
#pragma once

#include <algorithm>
#include <limits>

#include "block_kernels.h"
#include "four_wide.h"
#include "kernel_lanes.h"

namespace morvane::dsp::kernels {

template <class Isa>
bool splitMono(PhaseSplitter& splitter, const float* samples, int n, double* magnitudes)
{
    using D4 = typename Isa::D4;
    using F4 = typename Isa::F4;
    using Lanes = SplitterLanes<Isa>;
    Lanes lanes(splitter);
    const int pairs = n / 2;
    Lanes::skewedSteps(
        pairs, [&](int t, auto active) __attribute__((always_inline)) {
            const D4 in = t < pairs ? widen(repeatLowPair(F4::loadPair(samples + 2 * t))) : D4::splat(0.0);
            const D4 out = lanes.step(in, t, pairs, active);
            if (active.has(3, t, pairs)) store(magnitudes + 2 * (t - 3), Lanes::magnitudes(out));
        });
    lanes.walked(pairs);
    if (n % 2) magnitudes[n - 1] = lane0(Lanes::magnitudes(lanes.stepOne(D4::splat(samples[n - 1]))));
    return lanes.storeBack();
}

template <class Isa>
bool splitStereo(PhaseSplitter& left, PhaseSplitter& right, const float* frames, int n, double* magnitudes)
{
    using D4 = typename Isa::D4;
    using F4 = typename Isa::F4;
    using Lanes = SplitterLanes<Isa>;
    // Lanes [left, left, right, right] of the P chains and of the Q chains.
    Lanes p(left.chainP, right.chainP);
    Lanes q(left.chainQ, right.chainQ);
    const int pairs = n / 2;
    Lanes::skewedSteps(
        pairs, [&](int t, auto active) __attribute__((always_inline)) {
            const D4 in = t < pairs ? widen(channelsOfFrames(F4::load(frames + 4 * t))) : D4::splat(0.0);
            const D4 outP = p.step(in, t, pairs, active);
            const D4 outQ = q.step(in, t, pairs, active);
            if (active.has(3, t, pairs)) store(magnitudes + 4 * (t - 3), framesOfPairs(Lanes::magnitudes(outP, outQ)));
        });
    p.walked(pairs);
    q.walked(pairs);
    if (n % 2) {
        const int last = n - 1;
        const D4 in = D4::make(frames[2 * last], 0.0, frames[2 * last + 1], 0.0);
        const D4 outP = p.stepOne(in);
        const D4 outQ = q.stepOne(in);
        store(magnitudes + 2 * last, low(framesOfPairs(Lanes::magnitudes(outP, outQ))));
    }
    const bool finiteP = p.storeBack();
    const bool finiteQ = q.storeBack();
    return finiteP && finiteQ;
}

template <class Isa>
FollowerLanes<typename Isa::D4> coreFollowers(CoreState& core)
{
    const CoreFollowers f = followerLanesOf(core);
    return FollowerLanes<typename Isa::D4>(*f.lanes[0], *f.lanes[1], *f.lanes[2], *f.lanes[3]);
}

template <class Isa>
SmootherLanes<Isa> coreSmoothers(CoreState& core)
{
    const CoreSmoothers s = smootherLanesOf(core);
    return {*s.lanes[0], *s.lanes[1], *s.lanes[2], *s.lanes[3]};
}

// The followers (linked in stereo) and the smoothers over the splitter's
// magnitudes: one loop, waiting only on the followers' short recurrence.
template <class Isa>
bool envelopesMono(CoreState& core, const double* magnitudes, int n, float* smoothed)
{
    using D2 = typename Isa::D2;
    const CoreFollowers left = followerLanesOf(core);
    FollowerLanes<D2> followers(*left.lanes[0], *left.lanes[2]);
    SmootherLanes<Isa> smoothers = coreSmoothers<Isa>(core);
    for (int i = 0; i < n; ++i) {
        const D2 envelopes = followers.step(D2::splat(magnitudes[i]));
        store(smoothed + 4 * i, narrow(smoothers.step(join(envelopes, envelopes))));
    }
    const bool finiteFollowers = followers.storeBack();
    const bool finiteSmoothers = smoothers.storeBack();
    return finiteFollowers && finiteSmoothers;
}

template <class Isa>
bool envelopesStereo(CoreState& core, const double* magnitudes, int n, float* smoothed)
{
    using D4 = typename Isa::D4;
    FollowerLanes<D4> followers = coreFollowers<Isa>(core);
    SmootherLanes<Isa> smoothers = coreSmoothers<Isa>(core);
    for (int i = 0; i < n; ++i) {
        const D4 m = D4::loadPairTwice(magnitudes + 2 * i);
        store(smoothed + 4 * i, narrow(smoothers.step(linkChannels(followers.step(m)))));
    }
    const bool finiteFollowers = followers.storeBack();
    const bool finiteSmoothers = smoothers.storeBack();
    return finiteFollowers && finiteSmoothers;
}

// The ratios of samples i .. i + 3 from their smoothed values at s: attack
// and release of sample i, of i + 1, ... Samples i and i + 2 in one register,
// i + 1 and i + 3 in another, so that one division gives the eight ratios in
// their order.
template <class Isa>
[[gnu::always_inline]] inline typename Isa::F8 ratiosAt(const float* s)
{
    using F4 = typename Isa::F4;
    using F8 = typename Isa::F8;
    const F8 guard = F8::splat(kSilenceGuard);
    const F8 a = F8::make(F4::load(s), F4::load(s + 8)) + guard;
    const F8 b = F8::make(F4::load(s + 4), F4::load(s + 12)) + guard;
    return maxOf(F8::splat(1.0f), lowHalves(a, b) / highHalves(a, b));
}

// Bit 0 when an attack ratio and bit 1 when a release ratio is not 1, from
// the lanes of ratios that are not.
inline int movedFactors(int changedLanes)
{
    return ((changedLanes & 0b01010101) != 0) | ((changedLanes & 0b10101010) != 0) << 1;
}

// Which factors of the gain law a call multiplies: pow(r, 0) and pow(1, y)
// are exactly 1, so a factor is left out of all n samples where its amount
// is 0 or all their ratios are 1 (and a ratio of 1 gives exactly 1 anyway).
struct Factors {
    bool attack;
    bool release;

    Factors(int moved, double attackAmount, double releaseAmount)
        : attack(attackAmount != 0.0 && (moved & 0b01)), release(releaseAmount != 0.0 && (moved & 0b10))
    {}
};

// The exponent of the gains of four samples, from their eight ratios in r0
// and r1: rR^b * rA^a = e^(b ln rR + a ln rA), or the one factor there is.
template <class Isa>
[[gnu::always_inline]] inline typename Isa::D4 exponentOf(typename Isa::F4 r0, typename Isa::F4 r1, Factors factors,
                                                          typename Isa::D4 a, typename Isa::D4 b)
{
    if (factors.attack && factors.release)
        return b * logOf<Isa>(secondOfPairs(r0, r1)) + a * logOf<Isa>(firstOfPairs(r0, r1));
    return factors.attack ? a * logOf<Isa>(firstOfPairs(r0, r1)) : b * logOf<Isa>(secondOfPairs(r0, r1));
}

template <class Isa>
[[gnu::always_inline]] inline typename Isa::D4 exponentOf(typename Isa::F4 r0, typename Isa::F4 r1, Factors factors,
                                                          double attackAmount, double releaseAmount)
{
    using D4 = typename Isa::D4;
    return exponentOf<Isa>(r0, r1, factors, D4::splat(attackAmount), D4::splat(releaseAmount));
}

// The samples from n to padded take smoothed values of zero (ratios of 1).
inline void padSmoothed(float* smoothed, int n, int padded)
{
    for (int i = 4 * n; i < 4 * padded; ++i) smoothed[i] = 0.0f;
}

// The ratios of samples i < padded go into ratios[2i] (attack) and
// ratios[2i + 1] (release); returns movedFactors of them.
// Inlined into each of its two callers, as it was into the one before the
// gliding gains shared it: a short call pays for each call it makes.
template <class Isa>
[[gnu::always_inline]] inline int ratiosOf(const float* smoothed, int padded, float* ratios)
{
    using F8 = typename Isa::F8;
    const F8 one = F8::splat(1.0f);
    F8 changed = F8::splat(0.0f);
    for (int i = 0; i < padded; i += 4) {
        const F8 r = ratiosAt<Isa>(smoothed + 4 * i);
        store(ratios + 2 * i, r);
        changed = changed | notEqual(r, one);
    }
    return movedFactors(laneBits(changed));
}

// Calls of up to eight samples: their ratios stay in registers, and each
// group of four goes from its ratios to its gains without waiting on memory.
template <class Isa>
bool fewGains(const float* smoothed, int padded, double attackAmount, double releaseAmount, double* g)
{
    using F8 = typename Isa::F8;
    const F8 one = F8::splat(1.0f);
    const F8 first = ratiosAt<Isa>(smoothed);
    const F8 second = padded > 4 ? ratiosAt<Isa>(smoothed + 16) : one;
    const Factors factors(movedFactors(laneBits(notEqual(first, one) | notEqual(second, one))), attackAmount,
                          releaseAmount);
    if (!factors.attack && !factors.release) return false;
    store(g, expOf<Isa>(exponentOf<Isa>(low(first), high(first), factors, attackAmount, releaseAmount)));
    if (padded > 4)
        store(g + 4, expOf<Isa>(exponentOf<Isa>(low(second), high(second), factors, attackAmount, releaseAmount)));
    return true;
}

// The exponents go through g first, so that each pass is a loop of
// independent iterations without branches.
template <class Isa>
bool gains(float* smoothed, int n, double attackAmount, double releaseAmount, double* g)
{
    using D4 = typename Isa::D4;
    using F4 = typename Isa::F4;
    const int padded = (n + 3) & ~3;
    padSmoothed(smoothed, n, padded);
    if (padded <= 8) return fewGains<Isa>(smoothed, padded, attackAmount, releaseAmount, g);
    float ratios[2 * kChunkFrames];
    const Factors factors(ratiosOf<Isa>(smoothed, padded, ratios), attackAmount, releaseAmount);
    if (!factors.attack && !factors.release) return false;
    for (int i = 0; i < padded; i += 4)
        store(g + i, exponentOf<Isa>(F4::load(ratios + 2 * i), F4::load(ratios + 2 * i + 4), factors, attackAmount,
                                     releaseAmount));
    for (int i = 0; i < padded; i += 4) store(g + i, expOf<Isa>(D4::load(g + i)));
    return true;
}

// As gains, with amounts of their own for each sample, as while they glide,
// and ln of a gain of their own added to each exponent where logGains is
// given (then g is always written); the arrays hold n values.
template <class Isa>
bool glidingGains(float* smoothed, int n, const double* attackAmounts, const double* releaseAmounts,
                  const double* logGains, double* g)
{
    using D4 = typename Isa::D4;
    using F4 = typename Isa::F4;
    const int padded = (n + 3) & ~3;
    padSmoothed(smoothed, n, padded);
    float ratios[2 * kChunkFrames];
    const int moved = ratiosOf<Isa>(smoothed, padded, ratios);
    // Lanes past n repeat the last sample's values: any finite value does,
    // their gains are never used.
    double a[kChunkFrames + 3], b[kChunkFrames + 3], l[kChunkFrames + 3];
    auto padOut = [&](const double* from, double* to) {
        std::copy_n(from, n, to);
        std::fill(to + n, to + padded, from[n - 1]);
    };
    padOut(attackAmounts, a);
    padOut(releaseAmounts, b);
    if (logGains) padOut(logGains, l);
    auto anyOf = [n](const double* v) { return std::any_of(v, v + n, [](double x) { return x != 0.0; }); };
    const Factors factors(moved, anyOf(a) ? 1.0 : 0.0, anyOf(b) ? 1.0 : 0.0);
    const bool ratiosCount = factors.attack || factors.release;
    if (!ratiosCount && !logGains) return false;
    for (int i = 0; i < padded; i += 4) {
        D4 e = ratiosCount ? exponentOf<Isa>(F4::load(ratios + 2 * i), F4::load(ratios + 2 * i + 4), factors,
                                             D4::load(a + i), D4::load(b + i))
                           : D4::splat(0.0);
        if (logGains) e = e + D4::load(l + i);
        store(g + i, e);
    }
    for (int i = 0; i < padded; i += 4) store(g + i, expOf<Isa>(D4::load(g + i)));
    return true;
}

// out = g * d * masterGain rounded to float, in that order; without g the
// gain is exactly 1, and 1 * d is d.
template <class Isa>
void shapeMono(float* out, const float* delayed, int n, const double* g, double masterGain)
{
    using D4 = typename Isa::D4;
    using F4 = typename Isa::F4;
    const D4 master = D4::splat(masterGain);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const D4 gain = g ? D4::load(g + i) : D4::splat(1.0);
        store(out + i, narrow(gain * widen(F4::load(delayed + i)) * master));
    }
    for (; i < n; ++i) out[i] = static_cast<float>((g ? g[i] : 1.0) * delayed[i] * masterGain);
}

template <class Isa>
void shapeStereo(float* out, const float* delayed, int n, const double* g, double masterGain)
{
    using D2 = typename Isa::D2;
    using D4 = typename Isa::D4;
    using F4 = typename Isa::F4;
    const D4 master = D4::splat(masterGain);
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const D4 gain = g ? repeatEach(D2::load(g + i)) : D4::splat(1.0);
        store(out + 2 * i, narrow(gain * widen(F4::load(delayed + 2 * i)) * master));
    }
    for (int ch = 2 * i; ch < 2 * n; ++ch) out[ch] = static_cast<float>((g ? g[i] : 1.0) * delayed[ch] * masterGain);
}

// The lowest and the highest lane of a and b, none of them NaN.
template <class Isa>
GainRange extremesOf(typename Isa::D4 a, typename Isa::D4 b)
{
    using D2 = typename Isa::D2;
    const D2 lowest = minOf(low(a), high(a));
    const D2 highest = maxOf(low(b), high(b));
    return {lane0(minOf(lowest, highLanes(lowest, lowest))), lane0(maxOf(highest, highLanes(highest, highest)))};
}

// g[0..n) by four, the last four ending at n, so that they may take a few
// gains again: a gain taken twice changes neither extreme.
template <class Isa>
typename Isa::D4 lastFour(const double* g, int n)
{
    using D4 = typename Isa::D4;
    if (n >= 4) return D4::load(g + n - 4);
    return D4::make(g[0], g[std::min(1, n - 1)], g[std::min(2, n - 1)], g[n - 1]);
}

// Two accumulators of each kind, so that neither waits on its own latency
// every step. minOf and maxOf give their second operand where either is NaN,
// so a NaN gain never takes the place of a value kept.
template <class Isa>
GainRange gainRange(const double* g, int n)
{
    using D4 = typename Isa::D4;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    D4 lowest[2] = {D4::splat(kInfinity), D4::splat(kInfinity)};
    D4 highest[2] = {D4::splat(-kInfinity), D4::splat(-kInfinity)};
    auto take = [&](int k, D4 x) {
        lowest[k] = minOf(x, lowest[k]);
        highest[k] = maxOf(x, highest[k]);
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        take(0, D4::load(g + i));
        take(1, D4::load(g + i + 4));
    }
    if (i + 4 < n) take(1, D4::load(g + i));
    if (i < n) take(0, lastFour<Isa>(g, n));
    return extremesOf<Isa>(minOf(lowest[0], lowest[1]), maxOf(highest[0], highest[1]));
}

template <class Isa>
void follow(PeakFollower* const (&f)[4], const float* magnitudes, int n, float* envelopes)
{
    using F4 = typename Isa::F4;
    FollowerLanes<typename Isa::D4> followers(*f[0], *f[1], *f[2], *f[3]);
    for (int i = 0; i < n; ++i) {
        const auto m = widen(repeatLowPair(F4::loadPair(magnitudes + 2 * i)));
        store(envelopes + 4 * i, narrow(followers.step(m)));
    }
    followers.storeBack();
}

template <class Isa>
void smooth(EnvelopeSmoother* const (&s)[4], const float* envelopes, int n, float* smoothed)
{
    using F4 = typename Isa::F4;
    SmootherLanes<Isa> smoothers(*s[0], *s[1], *s[2], *s[3]);
    for (int i = 0; i < n; ++i) {
        const auto e = widen(repeatLowPair(F4::loadPair(envelopes + 2 * i)));
        store(smoothed + 4 * i, narrow(smoothers.step(e)));
    }
    smoothers.storeBack();
}

template <class Isa>
constexpr BlockKernels kernelsFor()
{
    return {splitMono<Isa>, splitStereo<Isa>, envelopesMono<Isa>, envelopesStereo<Isa>, gains<Isa>, glidingGains<Isa>,
            shapeMono<Isa>, shapeStereo<Isa>, gainRange<Isa>,     follow<Isa>,          smooth<Isa>};
}

}  // namespace morvane::dsp::kernels
