// Every kernel set this CPU runs (SSE2 always, AVX2 where present) against
// the plain primitives: the same bits block by block, for every block length,
// and the gain law within 1e-11 of pow's.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dsp/block_kernels.h"
#include "dsp/kernel_lanes.h"
#include "dsp/state_check.h"
#include "oracle/plain_shaper.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane::dsp;
using morvane::testing::kernelSets;
using morvane::testing::PreparedCore;

// Blocks of every length 1..32 in turn, with a carried state.
template <class Body>
void overBlocksOfEveryLength(int frames, Body body)
{
    // The start moves on by the old n before n itself steps, and n wraps from kBlockSize back to
    // 1. The loop ends at the first block that would pass the last frame instead of shortening it:
    // 3000 frames take five rounds of 528, then the lengths 1 to 26, and the last 9 frames stay
    // unused.
    for (int at = 0, n = 1; at + n <= frames; at += n, n = n % kBlockSize + 1) body(at, n);
}

TEST(BlockKernels, SplitLikeThePhaseSplitters)
{
    const std::vector<float> left = morvane::testing::drumLike(3000, 700);
    const std::vector<float> frames = morvane::testing::interleave(left, morvane::testing::noise(3000, 0.7f, 5));
    for (const auto& [name, k] : kernelSets()) {
        // Made once per kernel set and carried through its blocks, so a wrong state also shows in
        // later output. fastL and plainL each go through the stereo call and then the mono call of
        // a block; both sides must keep that order or their histories part.
        PhaseSplitter fastL, fastR, plainL, plainR;
        bool same = true;
        overBlocksOfEveryLength(3000, [&](int at, int n) {
            double fast[2 * kBlockSize];
            float mL[kBlockSize], mR[kBlockSize];
            k->splitStereo(fastL, fastR, frames.data() + 2 * at, n, fast);
            morvane::oracle::splitStereo(plainL, plainR, frames.data() + 2 * at, n, mL, mR);
            // The kernel puts doubles side by side as left and right, the plain splitter fills two
            // float arrays. A float widens to double exactly, so == holds only when the kernel's
            // double carries nothing beyond float precision.
            for (int i = 0; i < n; ++i) same &= fast[2 * i] == mL[i] && fast[2 * i + 1] == mR[i];
            k->splitMono(fastL, left.data() + at, n, fast);
            morvane::oracle::splitMono(plainL, left.data() + at, n, mL);
            for (int i = 0; i < n; ++i) same &= fast[i] == mL[i];
            // memcmp compares the bytes of the states, so zeros of opposite sign differ here
            // although == lets them pass in the outputs.
            same &= std::memcmp(&fastL, &plainL, sizeof fastL) == 0 && std::memcmp(&fastR, &plainR, sizeof fastR) == 0;
        });
        EXPECT_TRUE(same) << name;
    }
}

TEST(BlockKernels, SplittersTellWhetherTheirMemoriesAreFinite)
{
    // A NaN, an infinity or a sample that drives a section beyond the float
    // range, on either channel, at the start, the middle or the end of walks
    // of odd and even lengths: the kernels' answer is the state check's.
    const float hostile[] = {0.5f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                             3e38f};
    for (const auto& [name, k] : kernelSets())
        for (int n : {1, 2, 7, 8, 33, 256})
            for (int at : {0, n / 2, n - 1})
                for (float value : hostile)
                    for (int channel : {0, 1}) {
                        std::vector<float> frames = morvane::testing::noise(2 * n, 0.5f, 3);
                        // For n 7 the positions are 0, 3 and 6; for n 1 they are all 0, so the
                        // shortest walks repeat some cases.
                        frames[2 * at + channel] = value;
                        std::vector<double> m(2 * n);
                        // New splitters for each case: a memory that has once turned into a NaN or
                        // an infinity could otherwise decide the answer of the cases after it.
                        PhaseSplitter left, right, mono;
                        const bool stereo = k->splitStereo(left, right, frames.data(), n, m.data());
                        // The expected answer is read from the states after the call, so the test
                        // need not know at which length 3e38f overflows.
                        EXPECT_EQ(stereo, isFinite(left) && isFinite(right))
                            << name << " stereo " << n << " " << at << " " << value << " " << channel;
                        // The slice is taken across the interleaved samples, so it can hold the
                        // hostile value a second time: with n 8, at 4 and channel 1 the one at
                        // frames[9] becomes samples[1], beside the one set at samples[4]. The
                        // check still holds, as it asks the state and not the input.
                        std::vector<float> samples(frames.begin() + n * channel, frames.begin() + n * channel + n);
                        samples[at] = value;
                        const bool alone = k->splitMono(mono, samples.data(), n, m.data());
                        EXPECT_EQ(alone, isFinite(mono)) << name << " mono " << n << " " << at << " " << value;
                    }
}

TEST(BlockKernels, EnvelopesTellWhetherTheirMemoriesAreFinite)
{
    // Magnitudes are floats, or an infinity or a NaN from a poisoned
    // splitter; the largest float keeps every memory finite.
    const double hostile[] = {0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              std::numeric_limits<float>::max()};
    for (const auto& [name, k] : kernelSets())
        for (int n : {1, 2, 7, 32})
            for (int at : {0, n / 2, n - 1})
                for (double value : hostile)
                    for (int channel : {0, 1}) {
                        std::vector<double> m(2 * n, 0.25);
                        m[2 * at + channel] = value;
                        // Four lanes for at most kBlockSize samples, which bounds the n of this
                        // test. The splitter test can go to 256 because its buffer is sized by n.
                        float smoothed[4 * kBlockSize];
                        PreparedCore stereo(morvane::testing::kShapingBytes), mono(morvane::testing::kShapingBytes);
                        const bool linked = k->envelopesStereo(stereo.core, m.data(), n, smoothed);
                        // Only the returned answer and the core's memories are compared; the
                        // values in smoothed are not looked at here.
                        EXPECT_EQ(linked, envelopesAreFinite(stereo.core))
                            << name << " stereo " << n << " " << at << " " << value << " " << channel;
                        std::vector<double> samples(n, 0.25);
                        samples[at] = value;
                        const bool alone = k->envelopesMono(mono.core, samples.data(), n, smoothed);
                        EXPECT_EQ(alone, envelopesAreFinite(mono.core))
                            << name << " mono " << n << " " << at << " " << value;
                    }
}

// Runs kernel(pairs, n, out) over four fast primitives and the plain ones
// over the same input, in blocks of every length; true when every output
// and every state agrees.
template <class Primitive, class Kernel>
bool fourLikePlain(Primitive* const (&fast)[4], Primitive* const (&plain)[4], const std::vector<float>& in,
                   Kernel kernel)
{
    bool same = true;
    // The input holds pairs, so half its size is the number of frames.
    overBlocksOfEveryLength(int(in.size()) / 2, [&](int at, int n) {
        float out[4 * kBlockSize];
        kernel(in.data() + 2 * at, n, out);
        morvane::oracle::runFour(plain, in.data() + 2 * at, n);
        for (int lane = 0; lane < 4; ++lane) {
            // The kernel writes its four lanes side by side for each sample, while a plain
            // primitive keeps the block in its own out array: sample 2 of lane 3 is out[11]
            // against plain[3]->out[2].
            for (int i = 0; i < n; ++i) same &= out[4 * i + lane] == plain[lane]->out[i];
            // Comparing the states after each block also catches a difference that has not reached
            // an output yet.
            same &= fast[lane]->state == plain[lane]->state;
        }
    });
    return same;
}

// Four followers or smoothers of prepared cores, lanesOf(core), by each
// kernel set and by the plain structs.
template <class Lanes, class Primitive>
void expectFourLikePlain(Lanes (*lanesOf)(morvane::dsp::CoreState&),
                         void (*BlockKernels::*kernel)(Primitive* const (&)[4], const float*, int, float*),
                         const std::vector<float>& in)
{
    for (const auto& [name, k] : kernelSets()) {
        // Two cores prepared from the same bytes give both sides the same start, and new ones for
        // each kernel set keep one set's history from the next. The lanes are pointers obtained
        // from these cores, so the cores have to live until the comparison ends.
        PreparedCore fast(morvane::testing::kShapingBytes);
        PreparedCore plain(morvane::testing::kShapingBytes);
        const Lanes f = lanesOf(fast.core);
        const Lanes p = lanesOf(plain.core);
        // kernel points to a member of BlockKernels that is itself a function pointer, so
        // k->*kernel picks this set's function before calling it.
        EXPECT_TRUE(fourLikePlain(f.lanes, p.lanes, in, [&](const float* pairs, int n, float* out) {
            (k->*kernel)(f.lanes, pairs, n, out);
        })) << name;
    }
}

TEST(BlockKernels, FollowLikeFourPeakFollowers)
{
    // Signed input, zeros of both signs, steps up and down.
    std::vector<float> in = morvane::testing::noise(2 * 2000, 0.9f, 8);
    // The first value of each of the first 200 pairs becomes a zero, negative at i 0, 3, 6 and so
    // on, positive between; the second value keeps its noise.
    for (int i = 0; i < 200; ++i) in[2 * i] = i % 3 ? 0.0f : -0.0f;
    expectFourLikePlain(followerLanesOf, &BlockKernels::follow, in);
}

TEST(BlockKernels, SmoothLikeFourEnvelopeSmoothers)
{
    expectFourLikePlain(smootherLanesOf, &BlockKernels::smooth, morvane::testing::noise(2 * 2000, 0.5f, 9));
}

// The plain gain of one sample from the smoothers' values, in lane order.
double plainGain(const float* v, double attackAmount, double releaseAmount)
{
    // Added to both sides of each ratio, so silence gives 0.000001 / 0.000001 = 1 and not 0 / 0.
    // Attack divides fast by slow and release slow by fast.
    constexpr float kGuard = 0.000001f;
    return morvane::oracle::gain(
        morvane::oracle::ratioAtLeastOne(v[kAttackFastLane] + kGuard, v[kAttackSlowLane] + kGuard),
        morvane::oracle::ratioAtLeastOne(v[kReleaseSlowLane] + kGuard, v[kReleaseFastLane] + kGuard), attackAmount,
        releaseAmount);
}

TEST(BlockKernels, GainsAreWithinOnePartIn1e11OfPow)
{
    std::mt19937 rng(17);
    // Even steps in the logarithm: the values run from about 1.1e-7, below the guard in plainGain,
    // to about 54.6, so ratios fall on both sides of 1.
    std::uniform_real_distribution<double> level(-16.0, 4.0);
    std::uniform_real_distribution<double> attack(-1.0, 1.5);
    std::uniform_real_distribution<double> release(-8.0, 3.0);
    std::vector<std::vector<double>> results(kernelSets().size());
    for (int trial = 0; trial < 4000; ++trial) {
        // The 4000 trials give each length from 1 to 32 exactly 125 turns.
        const int n = trial % kBlockSize + 1;
        float values[4 * kBlockSize];
        for (float& v : values) v = float(std::exp(level(rng)));
        const double a = attack(rng);
        const double r = release(rng);
        for (std::size_t set = 0; set < kernelSets().size(); ++set) {
            const BlockKernels* k = kernelSets()[set].second;
            float smoothed[4 * kBlockSize];
            // Each set works on its own copy, so nothing a kernel might write there can reach the
            // next set or plainGain, which reads values.
            std::memcpy(smoothed, values, sizeof values);
            double g[kBlockSize];
            const bool shaped = k->gains(smoothed, n, a, r, g);
            for (int i = 0; i < n; ++i) {
                const double expected = plainGain(values + 4 * i, a, r);
                // A false return means that every gain of the block is 1 and that g was not
                // written, so g must not be read then.
                const double got = shaped ? g[i] : 1.0;
                // The error is relative, so an expected gain at or near zero is kept out of the
                // division.
                if (expected > 1e-300) {
                    EXPECT_NEAR(got / expected, 1.0, 1e-11) << kernelSets()[set].first;
                }
                results[set].push_back(got);
            }
        }
    }
    // Stricter than the tolerance above: each set may stray from the plain law by 1e-11, but all
    // must stray alike. The sets append in the same trial order, so equal positions are the same
    // sample. A NaN fails here even if both sides have it, as it never equals itself.
    for (std::size_t set = 1; set < results.size(); ++set)
        EXPECT_TRUE(results[set] == results[0]) << kernelSets()[set].first << " and sse2 differ";
}

TEST(BlockKernels, GainsOfExactlyOneAreLeftOut)
{
    // No amount, or ratios that are all 1 where the amount is not 0: nothing
    // to compute, g untouched. A ratio of 1 among others gives exactly 1.
    float steady[4 * kBlockSize];
    for (int i = 0; i < kBlockSize; ++i) {
        const float v[] = {0.2f, 0.1f, 0.3f, 0.4f};  // rA = (0.2 / 0.3) -> 1, rR = (0.1 / 0.4) -> 1
        std::memcpy(steady + 4 * i, v, sizeof v);
    }
    for (const auto& [name, k] : kernelSets()) {
        double g[kBlockSize] = {};
        float s[4 * kBlockSize];
        std::memcpy(s, steady, sizeof s);
        EXPECT_FALSE(k->gains(s, kBlockSize, 0.3, -2.0, g)) << name;
        std::memcpy(s, steady, sizeof s);
        s[4 * 7] = 0.6f;  // one attack ratio of 2
        // An attack ratio of 2 has no effect under an attack amount of 0, and the release ratios
        // are all 1, so there is still nothing to compute.
        EXPECT_FALSE(k->gains(s, kBlockSize, 0.0, -2.0, g)) << name;
        std::memcpy(s, steady, sizeof s);
        s[4 * 7] = 0.6f;
        // With an attack amount of 0.5 the one ratio of 2 is enough to have the whole block
        // computed. The assertion stops the test here because the checks below read g.
        ASSERT_TRUE(k->gains(s, kBlockSize, 0.5, 0.0, g)) << name;
        // plainGain reads s after the call, so this check relies on gains leaving those four
        // values as they were.
        EXPECT_NEAR(g[7] / plainGain(s + 4 * 7, 0.5, 0.0), 1.0, 1e-12) << name;
        for (int i = 0; i < kBlockSize; ++i) {
            // g started as zeros, so a 1 found here was written by the kernel.
            if (i != 7) {
                EXPECT_EQ(g[i], 1.0) << name << " " << i;
            }
        }
    }
}

// Calls of up to eight samples keep their ratios in registers; a block that
// repeats their samples goes through memory and must give the same bits.
// The amounts include 0, where one factor is left out.
TEST(BlockKernels, GainsOfShortCallsAreThoseOfLongOnes)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> level(-16.0, 4.0);
    // Both factors, then the attack alone, then the release alone.
    const double amounts[][2] = {{0.7, -2.5}, {1.3, 0.0}, {0.0, 1.9}};
    for (const auto& [name, k] : kernelSets())
        for (const auto& [attack, release] : amounts)
            for (int n = 1; n <= 8; ++n) {
                float values[4 * 8];
                for (float& v : values) v = float(std::exp(level(rng)));
                float shortCall[4 * 8], longCall[4 * kBlockSize];
                std::memcpy(shortCall, values, sizeof shortCall);
                // Sample i of the long block is sample i % n of the short one: for n 3 the order
                // is 0, 1, 2, 0, 1 and so on. Both calls thus see the same set of ratios and must
                // agree on whether there is anything to compute.
                for (int i = 0; i < kBlockSize; ++i)
                    std::memcpy(longCall + 4 * i, values + 4 * (i % n), 4 * sizeof(float));
                double fewGains[8], manyGains[kBlockSize];
                const bool shaped = k->gains(shortCall, n, attack, release, fewGains);
                ASSERT_EQ(shaped, k->gains(longCall, kBlockSize, attack, release, manyGains)) << name << " n " << n;
                // When shaped is false neither array was filled, so the loop is skipped.
                for (int i = 0; shaped && i < n; ++i)
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(fewGains[i]), std::bit_cast<std::uint64_t>(manyGains[i]))
                        << name << " n " << n << " sample " << i;
            }
}

TEST(BlockKernels, ShapeLikeTheGainLawsLastStep)
{
    const std::vector<float> d = morvane::testing::noise(2 * kBlockSize, 2.0f, 4);
    double g[kBlockSize];
    // The gains run from 0.25 to 4.125 and are all different, so a gain applied to the wrong
    // sample shows.
    for (int i = 0; i < kBlockSize; ++i) g[i] = 0.25 + 0.125 * i;
    for (const auto& [name, k] : kernelSets())
        for (int n = 1; n <= kBlockSize; ++n)
            for (bool shaped : {true, false}) {
                float mono[kBlockSize], stereo[2 * kBlockSize];
                // A null g stands for a gain of 1 on each sample.
                k->shapeMono(mono, d.data(), n, shaped ? g : nullptr, 1.7);
                k->shapeStereo(stereo, d.data(), n, shaped ? g : nullptr, 1.7);
                for (int i = 0; i < n; ++i) {
                    const double gain = shaped ? g[i] : 1.0;
                    // The product is formed in double from left to right and rounded to float
                    // once, at the end. Another order, or an earlier rounding, could change the
                    // last bit and fail the exact comparison.
                    EXPECT_EQ(mono[i], float(gain * d[i] * 1.7)) << name << " " << n;
                    for (int ch = 0; ch < 2; ++ch)
                        EXPECT_EQ(stereo[2 * i + ch], float(gain * d[2 * i + ch] * 1.7)) << name << " " << n;
                }
            }
}

TEST(BlockKernels, GainRangeIsTheLowestAndHighestGainPassingOverNaN)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> level(-12.0, 12.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [name, k] : kernelSets())
        for (int n = 1; n <= kChunkFrames; ++n) {
            std::vector<double> g(n);
            for (double& v : g) v = std::exp(level(rng));
            g[rng() % n] = nan;  // never the lowest nor the highest
            // These starting values are also the expected answer for n 1, where the only gain is
            // the NaN: lowest stays at plus infinity and highest at minus infinity.
            double lowest = HUGE_VAL, highest = -HUGE_VAL;
            for (double v : g) {
                // fmin and fmax return the other operand when one is a NaN, which is what passes
                // over it.
                lowest = std::fmin(lowest, v);
                highest = std::fmax(highest, v);
            }
            const GainRange range = k->gainRange(g.data(), n);
            EXPECT_EQ(range.lowest, lowest) << name << " " << n;
            EXPECT_EQ(range.highest, highest) << name << " " << n;
        }
}

TEST(BlockKernels, EverySetDetectsAlike)
{
    // The core runs the widest set; the others must give the same bits.
    const std::vector<float> frames =
        morvane::testing::interleave(morvane::testing::drumLike(4000, 900), morvane::testing::noise(4000, 0.4f, 2));
    std::vector<std::vector<float>> smoothed(kernelSets().size());
    std::vector<PreparedCore> cores(kernelSets().size(), PreparedCore(morvane::testing::kShapingBytes));
    for (std::size_t set = 0; set < kernelSets().size(); ++set)
        overBlocksOfEveryLength(4000, [&](int at, int n) {
            const BlockKernels& k = *kernelSets()[set].second;
            morvane::dsp::ShaperCore& core = cores[set].core;
            double m[2 * kBlockSize];
            float s[4 * kBlockSize];
            // m carries the magnitudes from the splitter to the envelopes, so a difference in
            // either step reaches s. The mono calls below go on with the same core and its left
            // splitter, which mixes both paths in one history.
            k.splitStereo(core.splitterL, core.splitterR, frames.data() + 2 * at, n, m);
            k.envelopesStereo(core, m, n, s);
            smoothed[set].insert(smoothed[set].end(), s, s + 4 * n);
            // The mono call takes the first n of the block's 2 * n interleaved values as if they
            // were one channel; for comparing sets any signal will do.
            k.splitMono(core.splitterL, frames.data() + 2 * at, n, m);
            k.envelopesMono(core, m, n, s);
            smoothed[set].insert(smoothed[set].end(), s, s + 4 * n);
        });
    for (std::size_t set = 1; set < smoothed.size(); ++set) {
        EXPECT_TRUE(smoothed[set] == smoothed[0]) << kernelSets()[set].first;
        // The memories are compared once, after the last block; differences on the way show in the
        // collected values.
        EXPECT_TRUE(morvane::testing::sameMemories(cores[set].core, cores[0].core)) << kernelSets()[set].first;
    }
}

}  // namespace
