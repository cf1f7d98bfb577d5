// What the detectors hear, filtered: a high-pass and a low-pass ahead of the
// splitters (ShaperCore's detect signal), never on the audio.
//
// Each section, direct form I:
//   y[n] = g (x[n] + m x[n-1] + x[n-2]) - a2 y[n-2] - a1 y[n-1]
// evaluated in that order, a second-order Butterworth filter by the bilinear
// transform, its corner f prewarped so that it lies at f exactly:
//   K = tan(pi f / rate),  D = 1 + sqrt2 K + K^2
//   low-pass:  g = K^2 / D, m = 2        high-pass:  g = 1 / D, m = -2
//   a1 = 2 (K^2 - 1) / D,                a2 = (1 - sqrt2 K + K^2) / D
// whose magnitude at any frequency f' below rate / 2, with T = tan(pi f' / rate), is
//   low-pass  1 / sqrt(1 + (T / K)^4),   high-pass  1 / sqrt(1 + (K / T)^4).
// The high-pass runs first, its output going on in double into the low-pass;
// only the filter's output is rounded to float. The high-pass's bracket of
// float inputs is exact (for inputs within 2^29 of each other), so its zero
// at 0 Hz is too: of a constant input only the decay of its start remains.
//
// Why these: a Butterworth section has the flattest pass band and no peak at
// its corner, where a resonance would make the detectors overreact to
// whatever sits there; 12 dB an octave takes a bass line two octaves below a
// 200 Hz high-pass down by 24 dB while the filter's delay (a millisecond
// or so at 200 Hz) stays short beside the attack it must not blur.
// Steeper orders ring longer and delay more. Direct form I in double keeps
// no internal gain that could overflow, takes a coefficient change while
// running without a jump, and keeps a 20 Hz section at 384 kHz (poles within
// 1e-4 of 1) accurate.
//
// Units: f and rate in Hz; f is clamped into kLowestFraction..kHighestFraction
// of the rate, so that any rate (1 Hz, odd ones, or none that makes sense:
// zero, negative, NaN) and any frequency give a stable section. Samples are
// floats, full scale 1; frames interleaved, left first.
//
// State, per section and channel: x1, x2 the last two inputs, y1, y2 the
// last two outputs (double). A stereo filter runs its two channels in the
// lanes of one vector, each rounding as a mono filter does.
//
// Subnormals, as the core's policy (shaper_core.h): where each kBlockSize
// frames of a run end, memories below kDetectorFilterFloor are set to
// zero. A detector level that low is lost in the silence guard's rounding,
// and the fastest decay a section has (poles at 0.41, at rate / 4) keeps the
// outputs of a memory above it normal floats until then, so silence after a
// signal reaches exact zeros. A NaN or infinity in a memory there clears the
// section after the block that brought it has passed it on to the core, whose
// check resets the machine after that block.
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "block.h"
#include "simd_baseline.h"

namespace morvane::dsp {

inline constexpr double kLowestFraction = 1e-5;
inline constexpr double kHighestFraction = 0.49;
inline constexpr double kDetectorFilterFloor = 0x1p-80;

struct BiquadCoefficients {
    double g;
    double m;
    double a1;
    double a2;
};

// The corner as a fraction of the rate, clamped; NaN, and any corner at a
// rate that is no rate, goes to the lowest.
inline double cornerFraction(double frequency, double rate)
{
    if (!(rate > 0.0)) return kLowestFraction;
    const double fraction = frequency / rate;
    if (!(fraction >= kLowestFraction)) return kLowestFraction;
    return fraction > kHighestFraction ? kHighestFraction : fraction;
}

struct ButterworthTerms {
    double kk;  // K^2
    double d;   // 1 + sqrt2 K + K^2
    double a1;
    double a2;
};

inline ButterworthTerms butterworthTerms(double frequency, double rate)
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kSqrtTwo = 1.41421356237309504880;
    const double k = std::tan(kPi * cornerFraction(frequency, rate));
    const double kk = k * k;
    const double d = 1.0 + kSqrtTwo * k + kk;
    return {kk, d, 2.0 * (kk - 1.0) / d, (1.0 - kSqrtTwo * k + kk) / d};
}

inline BiquadCoefficients butterworthLowPass(double frequency, double rate)
{
    const ButterworthTerms t = butterworthTerms(frequency, rate);
    return {t.kk / t.d, 2.0, t.a1, t.a2};
}

inline BiquadCoefficients butterworthHighPass(double frequency, double rate)
{
    const ButterworthTerms t = butterworthTerms(frequency, rate);
    return {1.0 / t.d, -2.0, t.a1, t.a2};
}

struct BiquadMemory {
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;

    // Where a block ends: the subnormal policy and the recovery above.
    void settle()
    {
        if (!std::isfinite(y1) || !std::isfinite(y2) || !std::isfinite(x1) || !std::isfinite(x2)) {
            *this = {};
            return;
        }
        for (double* v : {&x1, &x2, &y1, &y2})
            if (std::fabs(*v) < kDetectorFilterFloor) *v = 0.0;
    }
};

template <int Channels>
struct DetectorSection {
    bool on = false;
    BiquadCoefficients coefficients{};  // set with `on`
    BiquadMemory memory[Channels];

    // A section switched on starts from rest; one already on keeps its
    // memories, so that its corner may move while it runs.
    void set(const BiquadCoefficients& c)
    {
        if (!on)
            for (BiquadMemory& m : memory) m = {};
        coefficients = c;
        on = true;
    }
};

// The channels of a step side by side: a double for a mono filter, lanes
// [left, right] for a stereo one, whose channels then cost one step.
template <int Channels>
struct ChannelLanes;

template <>
struct ChannelLanes<1> {
    using V = double;
    static V splat(double a) { return a; }
    static V load(const float* p) { return *p; }
    static void store(float* p, V v) { *p = static_cast<float>(v); }
    static void storeDoubles(double* p, V v) { *p = v; }
};

template <>
struct ChannelLanes<2> {
    using V = baseline::D2;
    static V splat(double a) { return V::splat(a); }
    static V load(const float* p) { return V::make(p[0], p[1]); }
    static void store(float* p, V v)
    {
        float f[4];
        baseline::store(f, narrow(v));
        p[0] = f[0];
        p[1] = f[1];
    }
    static void storeDoubles(double* p, V v) { baseline::store(p, v); }
};

// One section's coefficients and memories in lanes for a block; every lane
// rounds as the equation above in double.
template <int Channels>
struct SectionLanes {
    using L = ChannelLanes<Channels>;
    using V = typename L::V;
    V g, m, a1, a2;
    V x1, x2, y1, y2;

    explicit SectionLanes(const DetectorSection<Channels>& s)
        : g(L::splat(s.coefficients.g)),
          m(L::splat(s.coefficients.m)),
          a1(L::splat(s.coefficients.a1)),
          a2(L::splat(s.coefficients.a2)),
          x1(lanesOf(s, &BiquadMemory::x1)),
          x2(lanesOf(s, &BiquadMemory::x2)),
          y1(lanesOf(s, &BiquadMemory::y1)),
          y2(lanesOf(s, &BiquadMemory::y2))
    {}

    template <class T>
    static V lanesOf(const DetectorSection<Channels>& s, T BiquadMemory::*member)
    {
        double v[Channels];
        for (int ch = 0; ch < Channels; ++ch) v[ch] = s.memory[ch].*member;
        if constexpr (Channels == 1)
            return v[0];
        else
            return V::make(v[0], v[1]);
    }

    V step(V x)
    {
        const V y = g * (x + x2 + m * x1) - a2 * y2 - a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void storeBack(DetectorSection<Channels>& s) const
    {
        double v[4][Channels];
        L::storeDoubles(v[0], x1);
        L::storeDoubles(v[1], x2);
        L::storeDoubles(v[2], y1);
        L::storeDoubles(v[3], y2);
        for (int ch = 0; ch < Channels; ++ch) {
            BiquadMemory& m = s.memory[ch];
            m = {v[0][ch], v[1][ch], v[2][ch], v[3][ch]};
            m.settle();
        }
    }
};

template <int Channels>
struct BasicDetectorFilter {
    DetectorSection<Channels> highPass;
    DetectorSection<Channels> lowPass;

    void setHighPass(double frequency, double rate) { highPass.set(butterworthHighPass(frequency, rate)); }
    void setLowPass(double frequency, double rate) { lowPass.set(butterworthLowPass(frequency, rate)); }

    // Off, a filter is not run at all: the core hears its input itself.
    bool on() const { return highPass.on || lowPass.on; }

    // `frames` frames of `in` filtered into `out`, which may be `in`.
    void run(const float* in, float* out, int frames)
    {
        for (int at = 0; at < frames; at += kBlockSize) {
            const int n = frames - at < kBlockSize ? frames - at : kBlockSize;
            const float* from = in + Channels * at;
            float* to = out + Channels * at;
            if (highPass.on && lowPass.on)
                runBlock<true, true>(from, to, n);
            else if (highPass.on)
                runBlock<true, false>(from, to, n);
            else if (lowPass.on)
                runBlock<false, true>(from, to, n);
            else
                std::copy(from, from + Channels * n, to);
        }
    }

    void clear()
    {
        for (DetectorSection<Channels>* s : {&highPass, &lowPass})
            for (BiquadMemory& m : s->memory) m = {};
    }

private:
    template <bool High, bool Low>
    void runBlock(const float* in, float* out, int n)
    {
        using L = ChannelLanes<Channels>;
        SectionLanes<Channels> high(highPass);
        SectionLanes<Channels> low(lowPass);
#pragma GCC unroll 4
        for (int i = 0; i < n; ++i) {
            typename L::V v = L::load(in + Channels * i);
            if constexpr (High) v = high.step(v);
            if constexpr (Low) v = low.step(v);
            L::store(out + Channels * i, v);
        }
        if constexpr (High) high.storeBack(highPass);
        if constexpr (Low) low.storeBack(lowPass);
    }
};

using DetectorFilter = BasicDetectorFilter<1>;
using StereoDetectorFilter = BasicDetectorFilter<2>;

}  // namespace morvane::dsp
