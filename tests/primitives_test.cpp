/*
 * Checks the signal-processing building blocks one by one against hand-worked steps, closed
 * formulas or a plainer implementation. The filters and followers keep their state between calls,
 * so several tests split a signal into blocks and check what is carried across the border. The
 * delay ring tests feed a rising ramp, in which each sample is different and none is zero, so a
 * wrong lag or a mixed-up channel shows at once. Many comparisons are exact, which makes the order
 * of the arithmetic and the place of each rounding part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/primitives.h"
#include "oracle/plain_shaper.h"

namespace {

using namespace morvane::dsp;

TEST(PhaseSplitter, StoresTheSquaredDesignValuesAsFloats)
{
    const PhaseSplitter splitter;
    const float printedP[] = {0.47940087f, 0.87621850f, 0.97659761f, 0.99749923f};
    const float printedQ[] = {0.16175850f, 0.73302895f, 0.94534969f, 0.99059916f};
    // Floats from 0.5 up to 1 lie about 6e-8 apart, so for those coefficients the tolerance of
    // 5e-8 accepts only the very same float; for the smaller ones it allows a few steps.
    for (int s = 0; s < 4; ++s) {
        EXPECT_NEAR(splitter.chainP[s].c, printedP[s], 5e-8) << "P" << s + 1;
        EXPECT_NEAR(splitter.chainQ[s].c, printedQ[s], 5e-8) << "Q" << s + 1;
        EXPECT_EQ(splitter.chainP[s].x1, 0.0f);
    }
}

TEST(AllpassSection, FirstStepsFollowTheDifferenceEquation)
{
    AllpassSection a{0.5f};
    EXPECT_EQ(a.step(1.0f), 0.5f);    // 0.5 * (1 + 0) - 0
    EXPECT_EQ(a.step(0.0f), 0.0f);    // 0.5 * (0 + 0) - 0
    EXPECT_EQ(a.step(0.0f), -0.75f);  // 0.5 * (0 + 0.5) - 1
    // The newest input and output sit in x1 and y1, the ones before in x2 and y2. After three
    // steps the first input, 1, and the first output, 0.5, have dropped out.
    EXPECT_EQ(a.x1, 0.0f);
    EXPECT_EQ(a.x2, 0.0f);
    EXPECT_EQ(a.y1, -0.75f);
    EXPECT_EQ(a.y2, 0.0f);
}

TEST(AllpassSection, KeepsASteadySinesAmplitude)
{
    for (float c : {0.16175850f, 0.87621850f, 0.99749923f}) {
        AllpassSection a{c};
        double peak = 0.0;
        for (int n = 0; n < 88200; ++n) {
            const float y = a.step(float(0.5 * std::sin(2 * M_PI * 440.0 * n / 44100.0)));
            // The first second is left out so that the start-up transient has died away. Even at c
            // = 0.9975, which shrinks it by c every two samples, it is down to about e^-55 by
            // then.
            if (n >= 44100) peak = std::max(peak, std::fabs(double(y)));
        }
        EXPECT_NEAR(peak, 0.5, 0.5e-3) << "c " << c;
    }
}

TEST(AllpassSection, DecaysToZeroFromAnyState)
{
    AllpassSection a{0.99749923f, 0.7f, -0.3f, 0.9f, -0.2f};
    // With zero input the state shrinks by c every two steps, to about e^-250 here, less than a
    // float can hold. The bound is not exactly zero because rounding may keep a tiny remainder.
    for (int n = 0; n < 200000; ++n) a.step(0.0f);
    EXPECT_LT(std::fabs(a.y1) + std::fabs(a.y2), 1e-30f);
}

TEST(PeakFollower, WithInstantAttackAndNoHoldItOutputsTheMagnitude)
{
    PeakFollower f;
    // Only the release is set, so the instant attack and the absent hold are the constructed
    // defaults. The drop from 0.5 to 0.125 shows that the release stops at the input's magnitude
    // instead of reaching zero.
    f.releaseCoef = 0.0;
    const float in[] = {0.25f, -0.5f, 0.125f, -0.0f, -1.0f, 3e-20f};
    f.run(in, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.out[i], std::fabs(in[i])) << i;
}

TEST(PeakFollower, AnInputEqualToTheEnvelopeTakesTheReleaseAndStaysThere)
{
    PeakFollower f;
    f.attackCoef = f.releaseCoef = 0.5;
    f.state = 0.75f;
    // Halving 0.75 would give 0.375, but the envelope must not fall below the input's magnitude,
    // so it stays at 0.75, for the negative sample as well.
    const float in[] = {0.75f, -0.75f};
    f.run(in, 2);
    EXPECT_EQ(f.out[0], 0.75f);
    EXPECT_EQ(f.out[1], 0.75f);
    EXPECT_EQ(f.state, 0.75f);
}

TEST(PeakFollower, CarriesTheEnvelopeUnroundedInsideABlockAndAsFloatAcrossBlocks)
{
    PeakFollower f;
    f.attackCoef = 0.3;
    f.releaseCoef = 0.9;
    const float first[] = {1.0f, 0.1f, 0.1f};
    f.run(first, 3);
    // The expected values repeat the arithmetic in double: 0.3 after the attack, then 0.27 and
    // 0.243. The input of 0.1 stays below them, so it never stops the release.
    double e = 0.0 + (1.0 - 0.0) * 0.3;
    EXPECT_EQ(f.out[0], float(e));
    e = e * 0.9;
    EXPECT_EQ(f.out[1], float(e));
    e = e * 0.9;  // from the unrounded 0.27, not from float(0.27)
    EXPECT_EQ(f.out[2], float(e));
    EXPECT_EQ(f.state, float(e));

    const float second[] = {0.1f};
    f.run(second, 1);
    EXPECT_EQ(f.out[0], float(double(float(e)) * 0.9));  // resumes from the stored float
}

TEST(EnvelopeSmoother, ApproachesAStepAsOneMinusCoefToTheN)
{
    EnvelopeSmoother s;
    s.setFrequency(30.0);
    // The initialiser lists 32 ones. A larger kBlockSize would leave zeros at the end, and the
    // input would no longer be a step.
    const float ones[kBlockSize] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int block = 0; block < 40; ++block) {
        s.run(ones, kBlockSize);
        const int n = (block + 1) * kBlockSize;
        // At 30 Hz coef is about 0.9957, so the state is near 0.128 after 32 samples and 0.996
        // after 1280. The tight tolerance needs the state carried in double from block to block.
        EXPECT_NEAR(s.state, 1.0 - std::pow(s.coef, n), 1e-12) << n;
        EXPECT_EQ(s.out[kBlockSize - 1], float(s.state));
    }
}

TEST(EnvelopeSmoother, ConstructionValuesAndFrequencyRule)
{
    EnvelopeSmoother s;
    EXPECT_EQ(s.sampleRate, 44100.0);
    EXPECT_EQ(s.frequency, 1000.0);
    EXPECT_NEAR(s.coef, 0.8672084907729116, 1e-15);
    // The rate must be set before setFrequency, which works out coef from it. The comparison is
    // exact, so the constant's digits and the order of the operations matter.
    s.sampleRate = 48000.0;
    s.setFrequency(100.0);
    EXPECT_EQ(s.coef, std::exp((-6.283185308 / 48000.0) * 100.0));
}

std::vector<float> ramp(int n, float start = 1.0f)
{
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = start + float(i);
    return x;
}

// Runs `x` through the ring in blocks of `block`; returns the outputs.
template <int C>
std::vector<float> runRing(BasicDelayRing<C>& ring, const std::vector<float>& x, int block)
{
    std::vector<float> y;
    const int frames = int(x.size()) / C;
    for (int i = 0; i < frames; i += block) {
        // The last block may be shorter: 6161 frames in blocks of 32 leave 17.
        const int n = std::min(block, frames - i);
        const float* out = ring.run(x.data() + i * C, n);
        y.insert(y.end(), out, out + n * C);
    }
    return y;
}

TEST(DelayRing, DelayOneGivesThePreviousBlocksLastSampleAndZerosAtTheStart)
{
    DelayRing ring;
    ASSERT_EQ(ring.delay, 1);
    const float first[] = {1.0f, 2.0f, 3.0f};
    const float* out = ring.run(first, 3);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], 2.0f);
    const float second[] = {4.0f};
    EXPECT_EQ(ring.run(second, 1)[0], 3.0f);
}

TEST(DelayRing, DelaysByItsLengthAroundTheWrap)
{
    // Covers the shortest and longest lengths. A delay of 0 does not pass the input through: the
    // slot is read before it is written, so the sample comes from a whole ring earlier.
    for (int delay : {0, 1, 5, 109, 2047, 2048}) {
        DelayRing ring;
        ring.setDelay(delay);
        const std::vector<float> x = ramp(3 * kRingFrames + 17);
        const std::vector<float> y = runRing(ring, x, 32);
        const int lag = delay == 0 ? kRingFrames : delay;  // 0 reads the slot of 2048
        for (int n = 0; n < int(x.size()); ++n)
            ASSERT_EQ(y[n], n >= lag ? x[n - lag] : 0.0f) << "delay " << delay << " n " << n;
    }
}

TEST(StereoDelayRing, DelaysWholeFramesAndKeepsChannelsApart)
{
    StereoDelayRing ring;
    ring.setDelay(2048);
    const std::vector<float> x = ramp(2 * (kRingFrames + 40));
    // Blocks of 7 do not divide the ring's 2048 frames, so one block starts at frame 2044 and
    // straddles the wrap.
    const std::vector<float> y = runRing(ring, x, 7);
    for (int n = 0; n < kRingFrames + 40; ++n)
        for (int ch = 0; ch < 2; ++ch) ASSERT_EQ(y[2 * n + ch], n >= 2048 ? x[2 * (n - 2048) + ch] : 0.0f) << n;
}

// Runs the same input through the ring's block copies and a plain reference, comparing outputs,
// positions and finally the whole ring contents. The delay is assigned directly, without
// setDelay's clamping, so callers must pass a length from 0 to 2048.
template <int Channels>
void expectBlockCopiesLikeFrameByFrame(int delay)
{
    BasicDelayRing<Channels> fast;
    BasicDelayRing<Channels> plain;
    fast.delay = plain.delay = delay;
    fast.pos = plain.pos = kRingFrames - 40;  // the first blocks cross the wrap
    std::vector<float> in(3000 * Channels);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = float(i) + 1.0f;
    bool same = true;
    // Block lengths climb from 1 to kBlockSize and start over. Lengths 1 to 8 use up 36 of the 40
    // frames before the wrap, so the block of 9 crosses it. The position must advance by the old
    // length before the next is chosen.
    for (int at = 0, n = 1; at + n <= 3000; at += n, n = n % kBlockSize + 1) {
        const float* a = fast.run(in.data() + at * Channels, n);
        const float* b = morvane::oracle::runRing(plain, in.data() + at * Channels, n);
        same &= std::memcmp(a, b, n * Channels * sizeof(float)) == 0 && fast.pos == plain.pos;
    }
    EXPECT_TRUE(same && std::memcmp(fast.ring, plain.ring, sizeof fast.ring) == 0) << Channels << " x " << delay;
}

TEST(DelayRing, BlockCopiesGiveWhatFrameByFrameStepsGive)
{
    // When the delay is shorter than the block, some outputs are samples written in that same
    // block, which one copy made beforehand would miss. The lengths 31, 32 and 33 lie around that
    // border for a block of 32.
    for (int delay : {0, 1, 2, 31, 32, 33, 109, 2047, 2048}) {
        expectBlockCopiesLikeFrameByFrame<1>(delay);
        expectBlockCopiesLikeFrameByFrame<2>(delay);
    }
}

TEST(DelayRing, ClampsRequestedLengthsIntoTheRing)
{
    DelayRing ring;
    const struct {
        // The request is 64 bits wide and must be clamped before it is narrowed: 1LL << 40 cut to
        // 32 bits would be 0, not 2048.
        long long asked;
        int kept;
    } cases[] = {{-5, 0}, {0, 0}, {2048, 2048}, {2049, 2048}, {1LL << 40, 2048}};
    for (const auto& c : cases) {
        ring.setDelay(c.asked);
        EXPECT_EQ(ring.delay, c.kept) << c.asked;
    }
}

TEST(DelayRing, ClearZeroesTheContentsAndKeepsLengthAndPosition)
{
    DelayRing ring;
    ring.setDelay(3);
    const std::vector<float> x = ramp(10);
    ring.run(x.data(), 10);
    ring.clear();
    EXPECT_EQ(ring.delay, 3);
    // Ten frames were written, so the position is 10 and stays there; clearing removes the sound
    // without moving the ring or changing its delay.
    EXPECT_EQ(ring.pos, 10);
    for (float v : ring.ring) ASSERT_EQ(v, 0.0f);
}

}  // namespace
