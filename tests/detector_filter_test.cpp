// The detector's filter: its magnitude against the Butterworth formula,
// stable and bounded at every rate and corner, stereo as two mono filters,
// calls cut at blocks (or anywhere, away from the floor) as one call, silence
// reaching exact zeros and a NaN cleared after its block.
#include "dsp/detector_filter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "testing/bit_compare.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;
using morvane::testing::sameBits;

enum class Kind { highPass, lowPass, both };
const char* nameOf(Kind kind)
{
    return kind == Kind::highPass ? "high-pass" : kind == Kind::lowPass ? "low-pass" : "both";
}

template <int Channels>
void setOnly(dsp::BasicDetectorFilter<Channels>& filter, Kind kind, double frequency, double rate)
{
    if (kind != Kind::lowPass) filter.setHighPass(frequency, rate);
    if (kind != Kind::highPass) filter.setLowPass(frequency, rate);
}

// The magnitude of the bilinear Butterworth section at f (header's formula);
// of both, the product of the two.
double butterworthMagnitude(Kind kind, double corner, double f, double rate)
{
    if (kind == Kind::both)
        return butterworthMagnitude(Kind::highPass, corner, f, rate) *
               butterworthMagnitude(Kind::lowPass, corner, f, rate);
    const double k = std::tan(std::numbers::pi * corner / rate);
    const double t = std::tan(std::numbers::pi * f / rate);
    const double ratio = kind == Kind::lowPass ? t / k : k / t;
    return 1.0 / std::sqrt(1.0 + std::pow(ratio, 4));
}

// The component at f of x over a whole number of its periods.
std::complex<double> componentAt(std::span<const float> x, double f, double rate)
{
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
        sum += double(x[n]) * std::polar(1.0, -2 * std::numbers::pi * f * n / rate);
    return sum;
}

TEST(DetectorFilter, MagnitudeFollowsTheButterworthFormula)
{
    // A cosine of a whole number of periods in a quarter second (f a multiple
    // of 4 Hz), after a quarter second to settle (the slowest section, 30 Hz,
    // settles within 1e-9 in 0.17 s): output over input at f within 0.005 dB
    // of the formula, which float rounding (1e-7 of a half-scale input)
    // keeps far below at the -40 dB these points reach at most. Both
    // sections at one corner, the one after the other.
    for (const double rate : {8000.0, 44100.0, 96000.0, 384000.0})
        for (const double corner : {30.0, 1000.0, 0.3 * rate})
            for (const Kind kind : {Kind::highPass, Kind::lowPass, Kind::both})
                for (const double factor : {0.25, 0.5, 1.0, 2.0, 4.0}) {
                    const double f = std::max(4.0, 4.0 * std::round(corner * factor / 4.0));
                    if (f > 0.45 * rate) continue;
                    const int quarter = int(rate / 4);
                    std::vector<float> x(2 * quarter);
                    for (int n = 0; n < 2 * quarter; ++n)
                        x[n] = float(0.5 * std::cos(2 * std::numbers::pi * f * n / rate));
                    std::vector<float> y(x.size());
                    dsp::DetectorFilter filter;
                    setOnly(filter, kind, corner, rate);
                    filter.run(x.data(), y.data(), int(x.size()));
                    const double measured = std::abs(componentAt(std::span(y).subspan(quarter), f, rate)) /
                                            std::abs(componentAt(std::span(x).subspan(quarter), f, rate));
                    const double expected = butterworthMagnitude(kind, corner, f, rate);
                    EXPECT_NEAR(20 * std::log10(measured), 20 * std::log10(expected), 0.005)
                        << nameOf(kind) << " at " << corner << " Hz, rate " << rate << ", measured at " << f << " Hz";
                }
}

TEST(DetectorFilter, CornersPastTheClampGiveTheClampedSection)
{
    for (const double rate : {1.0, 44100.0}) {
        const dsp::BiquadCoefficients atClamp = dsp::butterworthLowPass(dsp::kHighestFraction * rate, rate);
        const dsp::BiquadCoefficients past = dsp::butterworthLowPass(10 * rate, rate);
        EXPECT_EQ(atClamp.a1, past.a1) << rate;
        EXPECT_EQ(atClamp.g, past.g) << rate;
    }
}

// Full-scale input of every kind: alternating at Nyquist, a square wave at
// a low and at a high rate, DC and noise.
std::vector<float> hostileInput(double rate)
{
    std::vector<float> x = morvane::testing::noise(16384, 1.0f, 5);
    const int period = rate >= 100.0 && rate <= 1e9 ? int(rate / 50) : 2;
    for (int n = 0; n < 4096; ++n) x[n] = n % 2 ? -1.0f : 1.0f;
    for (int n = 4096; n < 8192; ++n) x[n] = (n / (period / 2)) % 2 ? -1.0f : 1.0f;
    for (int n = 8192; n < 10240; ++n) x[n] = (n / 3) % 2 ? -1.0f : 1.0f;
    for (int n = 10240; n < 12288; ++n) x[n] = 1.0f;
    return x;
}

TEST(DetectorFilter, StableAndBoundedAtEveryRateAndCorner)
{
    // Poles inside the unit circle (the stability triangle: |a2| < 1,
    // |a1| < 1 + a2), and for input within +-1 output within the absolute
    // sum of the impulse response, which for these sections is at most 2.43
    // (the high-pass as its corner goes to zero), 2.43^2 for both.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double rate : {1.0, 7.0, 1234.0, 8000.0, 384000.0, 768000.0, 2147483647.0, 0.0, -44100.0, nan, inf})
        for (const double corner : {-1.0, 0.0, 1e-30, 1.0, 20.0, 20000.0, rate / 2, rate, 1e12, inf, nan}) {
            const std::string what = "rate " + std::to_string(rate) + ", corner " + std::to_string(corner);
            for (const Kind kind : {Kind::highPass, Kind::lowPass}) {
                const dsp::BiquadCoefficients c = kind == Kind::highPass ? dsp::butterworthHighPass(corner, rate)
                                                                         : dsp::butterworthLowPass(corner, rate);
                for (const double v : {c.g, c.a1, c.a2}) EXPECT_TRUE(std::isfinite(v)) << what;
                EXPECT_LT(std::fabs(c.a2), 1.0) << what;
                EXPECT_LT(std::fabs(c.a1), 1.0 + c.a2) << what;
            }
            dsp::DetectorFilter both;
            both.setHighPass(corner, rate);
            both.setLowPass(corner, rate);
            const std::vector<float> x = hostileInput(rate);
            std::vector<float> y(x.size());
            both.run(x.data(), y.data(), int(x.size()));
            for (const float v : y) ASSERT_LE(std::fabs(v), 2.43f * 2.43f) << what;
            for (const Kind kind : {Kind::highPass, Kind::lowPass}) {
                dsp::DetectorFilter one;
                setOnly(one, kind, corner, rate);
                one.run(x.data(), y.data(), int(x.size()));
                for (const float v : y) ASSERT_LE(std::fabs(v), 2.43f) << what << ", " << nameOf(kind);
            }
        }
}

// Both sections on, at 44.1 kHz.
template <int Channels>
dsp::BasicDetectorFilter<Channels> bandOfDrums()
{
    dsp::BasicDetectorFilter<Channels> filter;
    filter.setHighPass(80, 44100);
    filter.setLowPass(5000, 44100);
    return filter;
}

template <int Channels>
void runInCalls(dsp::BasicDetectorFilter<Channels>& filter, std::vector<float>& x, std::span<const int> calls)
{
    const int frames = int(x.size()) / Channels;
    for (int done = 0, k = 0; done < frames; ++k) {
        const int n = std::min(calls[k % calls.size()], frames - done);
        filter.run(x.data() + Channels * done, x.data() + Channels * done, n);
        done += n;
    }
}

TEST(DetectorFilter, StereoIsTwoMonoFiltersAndBlockCutCallsAreOneCall)
{
    constexpr int kFrames = 20000;
    const std::vector<float> left = morvane::testing::drumLike(kFrames);
    const std::vector<float> right = morvane::testing::noise(kFrames, 0.5f, 9);
    std::vector<float> frames = morvane::testing::interleave(left, right);
    dsp::StereoDetectorFilter stereo = bandOfDrums<2>();
    stereo.run(frames.data(), frames.data(), kFrames);
    std::vector<float> l = left;
    std::vector<float> r = right;
    dsp::DetectorFilter monoL = bandOfDrums<1>();
    dsp::DetectorFilter monoR = bandOfDrums<1>();
    monoL.run(l.data(), l.data(), kFrames);
    monoR.run(r.data(), r.data(), kFrames);
    EXPECT_TRUE(sameBits(frames, morvane::testing::interleave(l, r)));

    // `x` through a fresh filter in calls of `calls`, as through one call.
    auto cutIsWhole = []<int Channels>(const std::vector<float>& x, std::span<const int> calls) {
        const int oneCall[] = {int(x.size()) / Channels};
        std::vector<float> whole = x, cut = x;
        dsp::BasicDetectorFilter<Channels> a = bandOfDrums<Channels>(), b = bandOfDrums<Channels>();
        runInCalls(a, whole, oneCall);
        runInCalls(b, cut, calls);
        return sameBits(whole, cut);
    };
    const int blockCalls[] = {256, 32, 64, 2048, 96};
    EXPECT_TRUE(cutIsWhole.operator()<1>(left, blockCalls));
    // Cut anywhere, over noise, whose memories never come near the floor
    // (the one thing a call's end does beyond a block's): the same, in mono
    // and in stereo.
    const int anyCalls[] = {1, 2, 3, 5, 31, 33, 7, 64};
    EXPECT_TRUE(cutIsWhole.operator()<1>(right, anyCalls));
    EXPECT_TRUE(cutIsWhole.operator()<2>(morvane::testing::interleave(right, morvane::testing::noise(kFrames, 0.5f, 4)),
                                         anyCalls));
}

bool subnormal(float v) { return v != 0.0f && std::fabs(v) < FLT_MIN; }

TEST(DetectorFilter, SilenceAfterASignalReachesExactZerosWithoutSubnormals)
{
    // The slowest sections at the highest rate decay below the floor within
    // half a second; two seconds of silence leave every memory and output 0,
    // of one section and of both (the low-pass then on the high-pass's
    // output, a step behind it).
    for (const double rate : {8000.0, 44100.0, 384000.0})
        for (const Kind kind : {Kind::highPass, Kind::lowPass, Kind::both}) {
            dsp::DetectorFilter filter;
            setOnly(filter, kind, 30.0, rate);
            std::vector<float> x = morvane::testing::noise(int(rate / 2), 1.0f, 3);
            x.resize(x.size() + std::size_t(2 * rate), 0.0f);
            std::vector<float> y(x.size());
            filter.run(x.data(), y.data(), int(x.size()));
            const std::string what = std::string(nameOf(kind)) + ", rate " + std::to_string(rate);
            EXPECT_EQ(std::count_if(y.begin(), y.end(), subnormal), 0) << what;
            EXPECT_TRUE(std::all_of(y.end() - dsp::kBlockSize, y.end(), [](float v) { return v == 0.0f; })) << what;
            for (const dsp::BiquadMemory& m : {filter.highPass.memory[0], filter.lowPass.memory[0]})
                EXPECT_TRUE(m.x1 == 0.0 && m.pair1 == 0.0 && m.y1 == 0.0 && m.y2 == 0.0) << what;
        }
}

TEST(DetectorFilter, ANonFiniteInputPassesOnInItsBlockAndIsClearedAfterIt)
{
    // Its block's output carries it (the core's check finds it there); from
    // the next block on the output is a fresh filter's.
    constexpr int kFrames = 4096;
    constexpr int kAt = 1000;
    constexpr int kNext = (kAt / dsp::kBlockSize + 1) * dsp::kBlockSize;
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        std::vector<float> x = morvane::testing::drumLike(kFrames);
        x[kAt] = bad;
        std::vector<float> tail(x.begin() + kNext, x.end());
        dsp::DetectorFilter poisoned = bandOfDrums<1>();
        dsp::DetectorFilter fresh = bandOfDrums<1>();
        poisoned.run(x.data(), x.data(), kFrames);
        fresh.run(tail.data(), tail.data(), int(tail.size()));
        EXPECT_FALSE(std::isfinite(x[kAt])) << bad;
        EXPECT_TRUE(sameBits(std::span(x).subspan(kNext), tail)) << bad;
    }
}

}  // namespace
