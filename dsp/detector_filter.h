// What the detectors hear, filtered: a high-pass and a low-pass ahead of the
// splitters (ShaperCore's detect signal), never on the audio.
//
// Each section, direct form I:
//   y[n] = g s[n] - a2 y[n-2] - a1 y[n-1]
// evaluated in that order, its bracket s[n] = x[n] + m x[n-1] + x[n-2] as two
// pairs of inputs, each worked out once (the newer pair of one sample is the
// older of the next):
//   low-pass   s[n] = (x[n] + x[n-1]) + (x[n-1] + x[n-2])     (m = 2)
//   high-pass  s[n] = (x[n] - x[n-1]) - (x[n-1] - x[n-2])     (m = -2)
// a second-order Butterworth filter by the bilinear transform, its corner f
// prewarped so that it lies at f exactly:
//   K = tan(pi f / rate),  D = 1 + sqrt2 K + K^2
//   low-pass:  g = K^2 / D               high-pass:  g = 1 / D
//   a1 = 2 (K^2 - 1) / D,                a2 = (1 - sqrt2 K + K^2) / D
// whose magnitude at any frequency f' below rate / 2, with T = tan(pi f' / rate), is
//   low-pass  1 / sqrt(1 + (T / K)^4),   high-pass  1 / sqrt(1 + (K / T)^4).
// The high-pass runs first, its output going on in double into the low-pass;
// only the filter's output is rounded to float. The high-pass's bracket of
// float inputs is exact (for inputs within 2^27 of each other), so its zero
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
// 1e-4 of 1) accurate. The pairs save a multiplication a section and a
// sample: the filter waits on its arithmetic's throughput as much as on its
// recurrences.
//
// Units: f and rate in Hz; f is clamped into kLowestFraction..kHighestFraction
// of the rate, so that any rate (1 Hz, odd ones, or none that makes sense:
// zero, negative, NaN) and any frequency give a stable section. Samples are
// floats, full scale 1; frames interleaved, left first.
//
// State, per section and channel: x1 the last input, pair1 its pair with
// the one before, y1, y2 the last two outputs (double). A stereo filter runs
// its two channels in the lanes of one vector, each rounding as a mono filter
// does; a run keeps the memories in its lanes from its first block to its
// last.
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

// A section's m is its place: the high-pass's differences run first.
struct BiquadCoefficients {
    double g;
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
    return {t.kk / t.d, t.a1, t.a2};
}

inline BiquadCoefficients butterworthHighPass(double frequency, double rate)
{
    const ButterworthTerms t = butterworthTerms(frequency, rate);
    return {1.0 / t.d, t.a1, t.a2};
}

struct BiquadMemory {
    double x1 = 0.0;
    double pair1 = 0.0;  // x1 + x2 (low-pass) or x1 - x2 (high-pass)
    double y1 = 0.0;
    double y2 = 0.0;

    // Where a block ends: the subnormal policy and the recovery above.
    void settle()
    {
        if (!std::isfinite(y1) || !std::isfinite(y2) || !std::isfinite(x1) || !std::isfinite(pair1)) {
            *this = {};
            return;
        }
        for (double* v : {&x1, &pair1, &y1, &y2})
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
    static V make(const double* v) { return v[0]; }
    static bool allFinite(V v) { return v - v == 0.0; }
    static V flushBelow(V v, double threshold) { return std::fabs(v) < threshold ? 0.0 : v; }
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
    static V make(const double* v) { return V::make(v[0], v[1]); }
    static bool allFinite(V v) { return baseline::allFinite(v); }
    static V flushBelow(V v, double threshold) { return baseline::flushBelow(v, threshold); }
};

// One section's coefficients and memories in lanes for a run; every lane
// rounds as the equations above in double. Sums is the low-pass's bracket.
template <int Channels, bool Sums>
struct SectionLanes {
    using L = ChannelLanes<Channels>;
    using V = typename L::V;
    V g, a1, a2;
    V x1, pair1, y1, y2;

    explicit SectionLanes(const DetectorSection<Channels>& s)
        : g(L::splat(s.coefficients.g)), a1(L::splat(s.coefficients.a1)), a2(L::splat(s.coefficients.a2))
    {
        load(s);
    }

    static V pairOf(V newer, V older)
    {
        if constexpr (Sums)
            return newer + older;
        else
            return newer - older;
    }

    V step(V x)
    {
        const V pair = pairOf(x, x1);
        const V y = g * pairOf(pair, pair1) - a2 * y2 - a1 * y1;
        x1 = x;
        pair1 = pair;
        y2 = y1;
        y1 = y;
        return y;
    }

    // Where a block ends: the subnormal policy in the lanes; a memory that
    // is no number clears its channel's section (BiquadMemory::settle).
    void settle(DetectorSection<Channels>& s)
    {
        if (L::allFinite((x1 - x1) + (pair1 - pair1) + (y1 - y1) + (y2 - y2))) {
            x1 = L::flushBelow(x1, kDetectorFilterFloor);
            pair1 = L::flushBelow(pair1, kDetectorFilterFloor);
            y1 = L::flushBelow(y1, kDetectorFilterFloor);
            y2 = L::flushBelow(y2, kDetectorFilterFloor);
        } else {
            storeBack(s);
            for (BiquadMemory& m : s.memory) m.settle();
            load(s);
        }
    }

    void storeBack(DetectorSection<Channels>& s) const
    {
        double v[4][Channels];
        L::storeDoubles(v[0], x1);
        L::storeDoubles(v[1], pair1);
        L::storeDoubles(v[2], y1);
        L::storeDoubles(v[3], y2);
        for (int ch = 0; ch < Channels; ++ch) s.memory[ch] = {v[0][ch], v[1][ch], v[2][ch], v[3][ch]};
    }

private:
    void load(const DetectorSection<Channels>& s)
    {
        double v[4][Channels];
        for (int ch = 0; ch < Channels; ++ch) {
            const BiquadMemory& m = s.memory[ch];
            v[0][ch] = m.x1;
            v[1][ch] = m.pair1;
            v[2][ch] = m.y1;
            v[3][ch] = m.y2;
        }
        x1 = L::make(v[0]);
        pair1 = L::make(v[1]);
        y1 = L::make(v[2]);
        y2 = L::make(v[3]);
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
        if (highPass.on && lowPass.on)
            runSections<true, true>(in, out, frames);
        else if (highPass.on)
            runSections<true, false>(in, out, frames);
        else if (lowPass.on)
            runSections<false, true>(in, out, frames);
        else if (frames > 0)
            std::copy(in, in + Channels * frames, out);
    }

    void clear()
    {
        for (DetectorSection<Channels>* s : {&highPass, &lowPass})
            for (BiquadMemory& m : s->memory) m = {};
    }

private:
    // With both sections on, the low-pass runs two frames behind the
    // high-pass in the order of the steps: the same arithmetic, whose two
    // recurrences the CPU then runs side by side rather than each waiting on
    // the other's step (nearly a tenth of the mono filter's time).
    template <bool High, bool Low>
    void runSections(const float* in, float* out, int frames)
    {
        using L = ChannelLanes<Channels>;
        using V = typename L::V;
        SectionLanes<Channels, false> high(highPass);
        SectionLanes<Channels, true> low(lowPass);
        for (int at = 0; at < frames; at += kBlockSize) {
            const int n = frames - at < kBlockSize ? frames - at : kBlockSize;
            const float* from = in + Channels * at;
            float* to = out + Channels * at;
            if constexpr (High && Low) {
                if (n == 1) {
                    L::store(to, low.step(high.step(L::load(from))));
                } else {
                    V older = high.step(L::load(from));
                    V newer = high.step(L::load(from + Channels));
                    for (int i = 2; i < n; ++i) {
                        const V next = high.step(L::load(from + Channels * i));
                        L::store(to + Channels * (i - 2), low.step(older));
                        older = newer;
                        newer = next;
                    }
                    L::store(to + Channels * (n - 2), low.step(older));
                    L::store(to + Channels * (n - 1), low.step(newer));
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    const V v = L::load(from + Channels * i);
                    L::store(to + Channels * i, High ? high.step(v) : low.step(v));
                }
            }
            if constexpr (High) high.settle(highPass);
            if constexpr (Low) low.settle(lowPass);
        }
        if constexpr (High) high.storeBack(highPass);
        if constexpr (Low) low.storeBack(lowPass);
    }
};

using DetectorFilter = BasicDetectorFilter<1>;
using StereoDetectorFilter = BasicDetectorFilter<2>;

}  // namespace morvane::dsp
