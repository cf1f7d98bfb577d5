// Vector forms of the primitives for the block kernels: the same difference
// equations, roundings and order of operations as the plain structs, with the
// state of several instances held in the lanes of an instruction set's
// registers (Isa: sse2::Isa or avx2::Isa) for the length of a block.
//
// SplitterLanes (one phase splitter, chains P and Q, two samples per step):
//   y[n] = float(c * (x[n] + y[n-2]) - x[n-2])       each of the eight sections
//   lanes [P at n, P at n+1, Q at n, Q at n+1]
// The sections work in z^-2, so the even and the odd samples pass through
// them independently: a step takes the pair (x[n], x[n+1]) through a section
// of both chains at once, each lane with the memories of its parity; x[k] and
// y[k] hold section k's previous input and output pair, [x2, x1, x2, x1] and
// [y2, y1, y2, y1]. The sections run skewed: while section 0 takes pair t,
// section k takes pair t - k, the output section k - 1 gave one step before.
// So the steps of one iteration do not wait for each other, and the chain
// that limits the speed is one section's own recurrence.
//
// FollowerLanes (two or four peak followers, one sample per step):
//   e <- a > e ? e + (a - e) * attackCoef : max(e * releaseCoef, a)
// e stays double across the block; each output is e rounded to float.
//
// SmootherLanes (the four envelope smoothers, one sample per step):
//   s <- in * (1 - coef) + coef * s
// lanes [attackFast, releaseSlow, attackSlow, releaseFast], fed [eA, eR, eA,
// eR], so that lanes 0 and 1 over lanes 2 and 3 give the attack ratio and the
// release ratio.
//
// Subnormals: the states are flushed to zero where a block ends (never inside
// it): allpass and follower memories below the smallest normal float, smoother
// memories below 2^-80. Only a signal that has died away reaches those
// levels; see shaper_core.h.
#pragma once

#include <cfloat>
#include <cstddef>

#include "primitives.h"

namespace morvane::dsp {

// Smoother memories below this are dropped at a block's end: 2^-80 is
// 2^-35 below the silence guard's last bit, so the smoothed values, and
// with them every gain, are those of a zero memory.
inline constexpr double kSmootherFloor = 0x1p-80;
inline constexpr float kSqrtTwo = 1.41421356f;

static_assert(offsetof(AllpassSection, x1) == offsetof(AllpassSection, c) + sizeof(float) &&
              offsetof(AllpassSection, x2) == offsetof(AllpassSection, x1) + sizeof(float) &&
              offsetof(AllpassSection, y1) == offsetof(AllpassSection, x1) + 2 * sizeof(float) &&
              offsetof(AllpassSection, y2) == offsetof(AllpassSection, x1) + 3 * sizeof(float));

template <class Isa>
struct SplitterLanes {
    using D2 = typename Isa::D2;
    using D4 = typename Isa::D4;
    using F4 = typename Isa::F4;
    // Steps that fill the skew at the start of a block and drain it at the end.
    static constexpr int kSkew = PhaseSplitter::kSections - 1;

    PhaseSplitter* splitter;
    D4 c0, c1, c2, c3;
    D4 x0, x1, x2, x3;
    D4 y0, y1, y2, y3;

    explicit SplitterLanes(PhaseSplitter& s) : splitter(&s)
    {
        load(0, c0, x0, y0);
        load(1, c1, x1, y1);
        load(2, c2, x2, y2);
        load(3, c3, x3, y3);
    }

    // Writes the memories back, those below the float range as zero.
    void storeBack() const
    {
        storeSection(0, x0, y0);
        storeSection(1, x1, y1);
        storeSection(2, x2, y2);
        storeSection(3, x3, y3);
    }

    // Step t of a block of `pairs` pairs: section k takes pair t - k, where
    // that is a pair of the block; in is pair t, [x[2t], x[2t+1], x[2t],
    // x[2t+1]]. Returns the last sections' outputs for pair t - 3. Latest
    // sections first, so that each takes what the section before it gave one
    // step ago, before that one moves on. Only the steps that fill or drain
    // the skew (`partial`) check which sections have a pair.
    [[gnu::always_inline]] D4 step(D4 in, int t, int pairs, bool partial)
    {
        auto has = [&](int k) { return !partial || (t - k >= 0 && t - k < pairs); };
        D4 out = y3;
        if (has(3)) out = section(c3, y2, x3, y3);
        if (has(2)) section(c2, y1, x2, y2);
        if (has(1)) section(c1, y0, x1, y1);
        if (has(0)) section(c0, in, x0, y0);
        return out;
    }

    // One sample, in every lane of `in`, through all sections at once; its
    // last sections' outputs in lanes 0 and 2.
    D4 stepOne(D4 in)
    {
        in = sectionOne(c0, in, x0, y0);
        in = sectionOne(c1, in, x1, y1);
        in = sectionOne(c2, in, x2, y2);
        return sectionOne(c3, in, x3, y3);
    }

    // sqrt(p^2 + q^2) rounded to float, for the two samples of a step.
    static D2 magnitudes(D4 out)
    {
        const D2 p = low(out);
        const D2 q = high(out);
        return roundToFloat(sqrt(p * p + q * q));
    }

    // The same for a step of two splitters (left, right) at once:
    // [left at n, left at n+1, right at n, right at n+1].
    static D4 magnitudes(D4 left, D4 right)
    {
        const D4 p = lowHalves(left, right);
        const D4 q = highHalves(left, right);
        return roundToFloat(sqrt(p * p + q * q));
    }

private:
    [[gnu::always_inline]] static D4 section(D4 c, D4 in, D4& x, D4& y)
    {
        const D4 out = roundToFloat(c * (in + y) - x);
        x = in;
        y = out;
        return out;
    }

    // The even lanes step; the memories move on by one sample.
    [[gnu::always_inline]] static D4 sectionOne(D4 c, D4 in, D4& x, D4& y)
    {
        const D4 out = roundToFloat(c * (in + y) - x);
        x = shiftIn(x, in);
        y = shiftIn(y, out);
        return out;
    }

    // c, x1, x2, y1, y2 of a section are adjacent floats: one load or store
    // moves x1, x2, y1, y2 of a chain, one load takes c with the first three.
    static float* memories(AllpassSection& s) { return &s.x1; }

    void load(int k, D4& c, D4& x, D4& y) const
    {
        AllpassSection& p = splitter->chainP[k];
        AllpassSection& q = splitter->chainQ[k];
        const F4 mp = F4::load(memories(p));
        const F4 mq = F4::load(memories(q));
        c = widen(firstLanes(F4::load(&p.c), F4::load(&q.c)));
        x = widen(swappedLowPairs(mp, mq));
        y = widen(swappedHighPairs(mp, mq));
    }

    void storeSection(int k, D4 x, D4 y) const
    {
        const F4 xs = narrow(flushBelow(x, FLT_MIN));
        const F4 ys = narrow(flushBelow(y, FLT_MIN));
        store(memories(splitter->chainP[k]), swappedLowPairs(xs, ys));
        store(memories(splitter->chainQ[k]), swappedHighPairs(xs, ys));
    }
};

// Runs step(t, partial) for t = 0 .. pairs + kSkew - 1: partial for the
// steps that fill and drain the skew.
template <class Step>
[[gnu::always_inline]] inline void skewedSteps(int pairs, int skew, Step step)
{
    int t = 0;
    for (; t < skew && t < pairs; ++t) step(t, true);
    for (; t < pairs; ++t) step(t, false);
    for (; t < pairs + skew; ++t) step(t, true);
}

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
    {
    }

    // Writes the states back: e rounded to float, subnormals as zero.
    void storeBack() const
    {
        double v[kLanes];
        store(v, flushBelow(roundToFloat(e), FLT_MIN));
        for (int i = 0; i < kLanes; ++i) followers[i]->state = float(v[i]);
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
    {
    }

    // Writes the states back, those below kSmootherFloor as zero.
    void storeBack() const
    {
        double v[4];
        store(v, flushBelow(s, kSmootherFloor));
        for (int lane = 0; lane < 4; ++lane) smoothers[lane]->state = v[lane];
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

// Natural logarithm of positive floats, within about an ulp of double: the
// exponent and a mantissa m in [sqrt(1/2), sqrt(2)), then
// ln m = 2 atanh(s), s = (m - 1) / (m + 1), by the usual minimax series in s^2.
// NaN and infinity give NaN.
template <class Isa>
[[gnu::always_inline]] inline typename Isa::D4 logOf(typename Isa::F4 r)
{
    using D4 = typename Isa::D4;
    using F4 = typename Isa::F4;
    using I4 = typename Isa::I4;
    constexpr double kLn2Hi = 6.93147180369123816490e-01;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kLg1 = 6.666666666666735130e-01, kLg2 = 3.999999999940941908e-01;
    constexpr double kLg3 = 2.857142874366239149e-01, kLg4 = 2.222219843214978396e-01;
    constexpr double kLg5 = 1.818357216161805012e-01, kLg6 = 1.531383769920937332e-01;
    constexpr double kLg7 = 1.479819860511658591e-01;

    const auto bits = bitsOf(r);
    const F4 unit = floatsOf((bits & I4::splat(0x007FFFFF)) | I4::splat(0x3F800000));
    const F4 above = greater(unit, F4::splat(kSqrtTwo));
    const F4 m = select(above, unit * F4::splat(0.5f), unit);
    const D4 k = widenInts(shiftRight(bits, 23) - I4::splat(127) - bitsOf(above));

    const D4 f = widen(m) - D4::splat(1.0);
    const D4 s = f / (D4::splat(2.0) + f);
    const D4 z = s * s;
    const D4 w = z * z;
    const D4 odd = w * (D4::splat(kLg2) + w * (D4::splat(kLg4) + w * D4::splat(kLg6)));
    const D4 even = z * (D4::splat(kLg1) + w * (D4::splat(kLg3) + w * (D4::splat(kLg5) + w * D4::splat(kLg7))));
    const D4 series = even + odd;
    const D4 halfSquare = D4::splat(0.5) * f * f;
    const D4 ln = k * D4::splat(kLn2Hi) - ((halfSquare - (s * (halfSquare + series) + k * D4::splat(kLn2Lo))) - f);
    const D4 wide = widen(r);
    return ln + (wide - wide);
}

// e^t within about an ulp of double: t = k ln2 + r, |r| <= ln2 / 2, e^r by
// the usual rational form in r^2, scaled by 2^k. t is held to +-708, where
// 2^k stays a normal number; NaN stays NaN.
template <class Isa>
[[gnu::always_inline]] inline typename Isa::D4 expOf(typename Isa::D4 t)
{
    using D4 = typename Isa::D4;
    constexpr double kLimit = 708.0;
    constexpr double kInvLn2 = 1.44269504088896338700e+00;
    constexpr double kLn2Hi = 6.93147180369123816490e-01;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kP1 = 1.66666666666666019037e-01, kP2 = -2.77777777770155933842e-03;
    constexpr double kP3 = 6.61375632143793436117e-05, kP4 = -1.65339022054652515390e-06;
    constexpr double kP5 = 4.13813679705723846039e-08;

    const D4 held = minOf(D4::splat(kLimit), maxOf(D4::splat(-kLimit), t));
    const auto n = roundToInts(held * D4::splat(kInvLn2));
    const D4 k = widenInts(n);
    const D4 hi = held - k * D4::splat(kLn2Hi);
    const D4 lo = k * D4::splat(kLn2Lo);
    const D4 r = hi - lo;
    const D4 z = r * r;
    const D4 c = r - z * (D4::splat(kP1) + z * (D4::splat(kP2) + z * (D4::splat(kP3) + z * (D4::splat(kP4) + z * D4::splat(kP5)))));
    const D4 y = D4::splat(1.0) - ((lo - (r * c) / (D4::splat(2.0) - c)) - hi);
    return y * powerOfTwo(n);
}

}  // namespace morvane::dsp
