// Vector forms of the primitives for the block kernels: the same difference
// equations, roundings and order of operations as the plain structs, with the
// state of several instances held in the lanes of an instruction set's
// registers (Isa: sse2::Isa or avx2::Isa) for the length of a walk.
//
// SplitterLanes (two chains of four allpass sections, two samples per step):
//   y[n] = float(c * (x[n] + y[n-2]) - x[n-2])       each section
//   lanes [first at n, first at n+1, second at n, second at n+1]
// The chains are one splitter's P and Q (mono), or the P chains, and in a
// second SplitterLanes the Q chains, of both channels (stereo, so that the
// magnitudes pair the lanes of the two alike). The sections work in z^-2, so
// the even and the odd samples pass through them independently: a step
// takes the pair (x[n], x[n+1]) through a section of both chains at once,
// each lane with the memories of its parity; y[k] holds section k's
// previous output pair, [y2, y1, y2, y1], and x[k] its previous input pair,
// [x2, x1, x2, x1]. The sections run skewed: while section 0 takes pair t,
// section k takes pair t - k, the output section k - 1 gave one step before.
// So the steps of one iteration do not wait for each other, and the chain
// that limits the speed is one section's own recurrence. An input is wanted
// again only one step later and off that recurrence: where the instruction
// set says so (Isa::kSplitterInputSlots), x[k] holds the inputs of pair p in
// slot p % 2, an index the compiler cannot resolve, which keeps them in
// memory (one store and one load a section and step) and leaves the
// registers to the outputs.
//
// FollowerLanes (two or four peak followers, one sample per step):
//   e <- a > e ? e + (a - e) * attackCoef : max(e * releaseCoef, a)
// e stays double across the block; each output is e rounded to float, and
// so is the memory at the block's end.
//
// SmootherLanes (the four envelope smoothers, one sample per step):
//   s <- in * (1 - coef) + coef * s
// lanes in SmootherLane order (kernel_lanes.h), fed [eA, eR, eA, eR].
//
// The sections round with roundToFloatInRange, which is float(v) for every v
// in the float range; below it the AVX2 form of x86-64 builds keeps 24-bit
// values where the others and the plain structs make subnormal floats.
//
// Subnormals: the memories are flushed to zero where a walk ends (never
// inside it): allpass and follower memories below the smallest normal float,
// smoother memories below 2^-80. Only a signal that has died away reaches
// those levels; see shaper_core.h.
#pragma once

#include <cfloat>
#include <cstddef>

#include "primitives.h"

namespace morvane::dsp {

// Smoother memories below this are dropped at a walk's end. The silence
// guard's last bit is 2^-43, so such a memory smooths to the same values as
// a zero one.
inline constexpr double kSmootherFloor = 0x1p-80;
inline constexpr float kSqrtTwo = 1.41421356f;
// A float is a NaN or an infinity exactly when all these bits are set.
inline constexpr int kFloatExponentBits = 0x7F800000;

static_assert(offsetof(AllpassSection, x1) == offsetof(AllpassSection, c) + sizeof(float) &&
              offsetof(AllpassSection, x2) == offsetof(AllpassSection, x1) + sizeof(float) &&
              offsetof(AllpassSection, y1) == offsetof(AllpassSection, x1) + 2 * sizeof(float) &&
              offsetof(AllpassSection, y2) == offsetof(AllpassSection, x1) + 3 * sizeof(float));

template <class Isa>
struct SplitterLanes {
    using D2 = typename Isa::D2;
    using D4 = typename Isa::D4;
    using F4 = typename Isa::F4;
    using I4 = typename Isa::I4;
    static_assert(PhaseSplitter::kSections == 4, "the skewed steps are written for four sections");

    // The two chains of four sections in the lanes: [first, first, second,
    // second]. One phase splitter's P and Q, or the P (or Q) chains of two.
    AllpassSection* first;
    AllpassSection* second;
    static constexpr int kInputSlots = Isa::kSplitterInputSlots;
    D4 c0, c1, c2, c3;
    D4 y0, y1, y2, y3;
    D4 x[PhaseSplitter::kSections][kInputSlots];
    // x[k][latest]: the memories x2, x1 of section k; before a walk those of
    // pair -1.
    int latest = kInputSlots - 1;

    explicit SplitterLanes(PhaseSplitter& s) : SplitterLanes(s.chainP, s.chainQ) {}

    SplitterLanes(AllpassSection* firstChain, AllpassSection* secondChain) : first(firstChain), second(secondChain)
    {
        load(0, c0, latestInputs(0), y0);
        load(1, c1, latestInputs(1), y1);
        load(2, c2, latestInputs(2), y2);
        load(3, c3, latestInputs(3), y3);
    }

    // Writes the memories back, those below the float range as zero; true
    // when every one is finite (a NaN or an infinity has all its exponent
    // bits set), looked at in the registers rather than loaded again.
    [[gnu::always_inline]] bool storeBack() const
    {
        const I4 poisoned = storeSection(0, latestInputs(0), y0) | storeSection(1, latestInputs(1), y1) |
                            storeSection(2, latestInputs(2), y2) | storeSection(3, latestInputs(3), y3);
        return !anyBitSet(poisoned);
    }

    // Step t of a walk of `pairs` pairs: section k takes pair t - k, where
    // active.has(k, t, pairs) says it is a pair of the walk; in is the
    // chains' input pair t in their lanes, [x[2t], x[2t+1]] for each. Returns
    // the last sections' outputs for pair t - 3. Latest sections first, so
    // that each takes what the section before it gave one step ago, before
    // that one moves on.
    template <class Active>
    [[gnu::always_inline]] D4 step(D4 in, int t, int pairs, Active active)
    {
        D4 out = y3;
        if (active.has(3, t, pairs)) out = section(c3, y2, x[3], t - 3, y3);
        if (active.has(2, t, pairs)) section(c2, y1, x[2], t - 2, y2);
        if (active.has(1, t, pairs)) section(c1, y0, x[1], t - 1, y1);
        if (active.has(0, t, pairs)) section(c0, in, x[0], t, y0);
        return out;
    }

    // After a walk of `pairs` pairs: the latest inputs are those of its
    // last pair.
    void walked(int pairs) { latest = (pairs + kInputSlots - 1) % kInputSlots; }

    // One sample of each chain's input, in lanes 0 and 2, through all
    // sections at once; the last sections' outputs in lanes 0 and 2.
    D4 stepOne(D4 in)
    {
        in = sectionOne(c0, in, latestInputs(0), y0);
        in = sectionOne(c1, in, latestInputs(1), y1);
        in = sectionOne(c2, in, latestInputs(2), y2);
        return sectionOne(c3, in, latestInputs(3), y3);
    }

    // Which sections of a skewed step have a pair: First..Last, known when
    // the walk holds at least three pairs ...
    template <int First, int Last>
    struct SectionsFrom {
        static constexpr bool has(int k, int, int) { return k >= First && k <= Last; }
    };
    // ... or else those whose pair t - k lies in the walk.
    struct SectionsWithPairs {
        static bool has(int k, int t, int pairs) { return t - k >= 0 && t - k < pairs; }
    };

    // Runs step(t, active) for t = 0 .. pairs + 2: the first three steps fill
    // the skew, the last three drain it.
    template <class Step>
    [[gnu::always_inline]] static void skewedSteps(int pairs, Step step)
    {
        if (pairs < 3) {
            for (int t = 0; t < pairs + 3; ++t) step(t, SectionsWithPairs{});
            return;
        }
        step(0, SectionsFrom<0, 0>{});
        step(1, SectionsFrom<0, 1>{});
        step(2, SectionsFrom<0, 2>{});
        for (int t = 3; t < pairs; ++t) step(t, SectionsFrom<0, 3>{});
        step(pairs, SectionsFrom<1, 3>{});
        step(pairs + 1, SectionsFrom<2, 3>{});
        step(pairs + 2, SectionsFrom<3, 3>{});
    }

    // sqrt(p^2 + q^2) rounded to float, for the two samples of a step.
    static D2 magnitudes(D4 out)
    {
        const D2 p = low(out);
        const D2 q = high(out);
        return roundToFloat(sqrt(p * p + q * q));
    }

    // The same for the P and the Q lanes of two splitters (left, right):
    // [left at n, left at n+1, right at n, right at n+1].
    static D4 magnitudes(D4 p, D4 q) { return roundToFloat(sqrt(p * p + q * q)); }

private:
    // With one slot, the compiler sees that it is that one.
    D4& latestInputs(int k) { return x[k][latest % kInputSlots]; }
    const D4& latestInputs(int k) const { return x[k][latest % kInputSlots]; }

    // Pair p through a section whose inputs are x: its memories are those
    // of pair p - 1.
    [[gnu::always_inline]] static D4 section(D4 c, D4 in, D4 (&x)[kInputSlots], int p, D4& y)
    {
        const D4 out = roundToFloatInRange(c * (in + y) - x[(p + kInputSlots - 1) % kInputSlots]);
        x[p % kInputSlots] = in;
        y = out;
        return out;
    }

    // The even lanes step; the memories move on by one sample.
    [[gnu::always_inline]] static D4 sectionOne(D4 c, D4 in, D4& x, D4& y)
    {
        const D4 out = roundToFloatInRange(c * (in + y) - x);
        x = shiftIn(x, in);
        y = shiftIn(y, out);
        return out;
    }

    // c, x1, x2, y1, y2 of a section are adjacent floats: one load or store
    // moves x1, x2, y1, y2 of a chain, one load takes c with the first three.
    static float* memories(AllpassSection& s) { return &s.x1; }

    void load(int k, D4& c, D4& x, D4& y) const
    {
        AllpassSection& p = first[k];
        AllpassSection& q = second[k];
        const F4 mp = F4::load(memories(p));
        const F4 mq = F4::load(memories(q));
        c = widen(firstLanes(F4::load(&p.c), F4::load(&q.c)));
        x = widen(swappedLowPairs(mp, mq));
        y = widen(swappedHighPairs(mp, mq));
    }

    // All ones in the lanes of memories that are not finite.
    [[gnu::always_inline]] I4 storeSection(int k, D4 x, D4 y) const
    {
        const F4 xs = narrow(flushBelow(x, FLT_MIN));
        const F4 ys = narrow(flushBelow(y, FLT_MIN));
        store(memories(first[k]), swappedLowPairs(xs, ys));
        store(memories(second[k]), swappedHighPairs(xs, ys));
        const I4 exponent = I4::splat(kFloatExponentBits);
        return equal(bitsOf(xs) & exponent, exponent) | equal(bitsOf(ys) & exponent, exponent);
    }
};

template <class V>
struct FollowerLanes {
    static constexpr int kLanes = sizeof(V) / sizeof(double);

    PeakFollower* followers[kLanes];
    V e;
    V attack;
    V release;

    // Lane i follows the i-th argument.
    template <class... F>
    explicit FollowerLanes(F&... f)
        : followers{&f...},
          e(V::make(double(f.state)...)),
          attack(V::make(f.attackCoef...)),
          release(V::make(f.releaseCoef...))
    {}

    // Writes the states back: e rounded to float, subnormals as zero; true
    // when every one is finite (beyond the float range e rounds to an
    // infinity), looked at in the registers.
    bool storeBack() const
    {
        const V rounded = flushBelow(roundToFloat(e), FLT_MIN);
        double v[kLanes];
        store(v, rounded);
        for (int i = 0; i < kLanes; ++i) followers[i]->state = float(v[i]);
        return allFinite(rounded);
    }

    // One sample of magnitudes in; the envelopes rounded to float out.
    V step(V magnitude)
    {
        const V a = abs(magnitude);
        const V rise = e + (a - e) * attack;
        const V fall = maxOf(a, e * release);
        e = select(greater(a, e), rise, fall);
        return roundToFloat(e);
    }
};

template <class Isa>
struct SmootherLanes {
    using D4 = typename Isa::D4;
    using F4 = typename Isa::F4;

    EnvelopeSmoother* smoothers[4];
    D4 s;
    D4 k;
    D4 gain;

    // Lane i smooths the i-th argument; the core passes them in the order
    // given at the top of the file.
    SmootherLanes(EnvelopeSmoother& a, EnvelopeSmoother& b, EnvelopeSmoother& c, EnvelopeSmoother& d)
        : smoothers{&a, &b, &c, &d},
          s(D4::make(a.state, b.state, c.state, d.state)),
          k(D4::make(a.coef, b.coef, c.coef, d.coef)),
          gain(D4::make(1.0 - a.coef, 1.0 - b.coef, 1.0 - c.coef, 1.0 - d.coef))
    {}

    // Writes the states back, those below kSmootherFloor as zero; true when
    // every one is finite.
    bool storeBack() const
    {
        double v[4];
        store(v, flushBelow(s, kSmootherFloor));
        for (int lane = 0; lane < 4; ++lane) smoothers[lane]->state = v[lane];
        return allFinite(s);
    }

    // in = [eA, eR, eA, eR]; returns the smoothed values (double).
    D4 step(D4 in)
    {
        s = in * gain + k * s;
        return s;
    }
};

// [eA, eR, eA, eR] = [max(f1, f0), max(f3, f2), ...] for followers [attack L,
// attack R, release L, release R]: the larger of the two channels, the left
// one when equal.
template <class D4>
D4 linkChannels(D4 f)
{
    return maxOf(spreadOdds(f), spreadEvens(f));
}

// Natural logarithm of positive floats within 5e-13: the exponent k
// and a mantissa m in [sqrt(1/2), sqrt(2)), then ln m = 2 atanh(s) with
// s = (m - 1) / (m + 1), |s| < 0.1716, by its series to s^13 (the next term
// is below 5e-13 of the sum), in Estrin's form over z = s^2, z^2 and z^4.
// NaN and infinity give NaN, carried through k, away from the long chain.
template <class Isa>
[[gnu::always_inline]] inline typename Isa::D4 logOf(typename Isa::F4 r)
{
    using D4 = typename Isa::D4;
    using F4 = typename Isa::F4;
    using I4 = typename Isa::I4;
    constexpr double kLn2 = 6.93147180559945309417e-01;

    const auto bits = bitsOf(r);
    const F4 unit = floatsOf((bits & I4::splat(0x007FFFFF)) | I4::splat(0x3F800000));
    const F4 above = greater(unit, F4::splat(kSqrtTwo));
    const F4 m = select(above, unit * F4::splat(0.5f), unit);
    const D4 wide = widen(r);
    const D4 k = widenInts(shiftRight(bits, 23) - I4::splat(127) - bitsOf(above)) + (wide - wide);

    // m - 1 and m + 1 are exact: both wait only on m.
    const D4 wideM = widen(m);
    const D4 s = (wideM - D4::splat(1.0)) / (wideM + D4::splat(1.0));
    const D4 z = s * s;
    const D4 z2 = z * z;
    const D4 z4 = z2 * z2;
    const D4 low = (D4::splat(1.0 / 3) + z * D4::splat(1.0 / 5)) + z2 * (D4::splat(1.0 / 7) + z * D4::splat(1.0 / 9));
    const D4 series = low + z4 * (D4::splat(1.0 / 11) + z * D4::splat(1.0 / 13));
    const D4 twoS = s + s;
    return (k * D4::splat(kLn2) + twoS) + (twoS * z) * series;
}

// e^t within 4e-13 of it: t = k ln2 + r, |r| <= ln2 / 2 (k ln2 rounded
// once: within 6e-14 at the largest k, 1e-15 where |t| < 20), e^r by its Taylor
// series to r^10 (the next term is below 2.3e-13 of the sum), evaluated in
// Estrin's form for a short dependency chain, then scaled by 2^k. k comes
// from adding and taking away 1.5 * 2^52, which rounds to the nearest
// integer (ties to even, as a conversion would) and leaves k in the low bits
// of the sum, on the adders rather than the conversion unit. t is held to
// +-708, where 2^k stays a normal number; NaN stays NaN.
template <class Isa>
[[gnu::always_inline]] inline typename Isa::D4 expOf(typename Isa::D4 t)
{
    using D4 = typename Isa::D4;
    constexpr double kLimit = 708.0;
    constexpr double kInvLn2 = 1.44269504088896338700e+00;
    constexpr double kLn2 = 6.93147180559945309417e-01;
    constexpr double kC2 = 1.0 / 2, kC3 = 1.0 / 6, kC4 = 1.0 / 24, kC5 = 1.0 / 120, kC6 = 1.0 / 720;
    constexpr double kC7 = 1.0 / 5040, kC8 = 1.0 / 40320, kC9 = 1.0 / 362880, kC10 = 1.0 / 3628800;

    const D4 held = minOf(D4::splat(kLimit), maxOf(D4::splat(-kLimit), t));
    constexpr double kShifter = 0x1.8p52;
    const D4 shifted = held * D4::splat(kInvLn2) + D4::splat(kShifter);
    const D4 k = shifted - D4::splat(kShifter);
    const D4 r = held - k * D4::splat(kLn2);
    const D4 r2 = r * r;
    const D4 r4 = r2 * r2;
    const D4 low = (D4::splat(1.0) + r) + r2 * (D4::splat(kC2) + r * D4::splat(kC3));
    const D4 mid = (D4::splat(kC4) + r * D4::splat(kC5)) + r2 * (D4::splat(kC6) + r * D4::splat(kC7));
    const D4 high = (D4::splat(kC8) + r * D4::splat(kC9)) + r2 * D4::splat(kC10);
    return (low + r4 * (mid + r4 * high)) * powerOfTwoAt(shifted);
}

}  // namespace morvane::dsp
