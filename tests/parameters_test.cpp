/*
 * Checks how parameter bytes become settings: first the formulas from a byte to a value, then
 * applyParameters and prepareRate, which write those values into a core and its controls. The two
 * share state, and their order matters: applying uses the rate of the moment, while preparing
 * recomputes from the stored settings and puts a fixed delay in the mono ring. The last tests
 * cover rates of zero, below zero and far too high, where settings must hold or be limited and the
 * output must stay finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "params/parameter_values.h"
#include "params/shaper_controls.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;
using morvane::testing::PreparedCore;

// A block that changes only `index` to `value`.
params::ParameterBlock only(int index, std::uint8_t value)
{
    params::ParameterBlock block;
    // Bytes holding kNoValue leave their parameter as it is, so filling the block with them
    // isolates the one byte under test.
    std::memset(block.bytes, params::kNoValue, sizeof block.bytes);
    block.bytes[index] = value;
    return block;
}

// A core and controls as constructed, with no bytes applied and no rate prepared. The rate is read
// at each call, so a test can change it between steps and see which settings follow.
struct Fresh {
    dsp::ShaperCore core;
    params::ShaperControls controls;
    std::int32_t rate = 44100;

    void apply(int index, std::uint8_t value) { params::applyParameters(core, controls, only(index, value), rate); }
    void prepare() { params::prepareRate(core, controls, rate); }
};

TEST(ParameterValues, TellingValues)
{
    // Below 64 the amounts go with the square of the distance: byte 32 is half way down and gives
    // a quarter of the end value, -0.25 of -1 and -2 of -8. Above 64 they are straight: byte 96
    // gives half of the end value, 0.25 of 0.5 and 0.5 of 1.
    const struct {
        int v;
        double gain, attack, release, fast, slow, time;
    } rows[] = {
        {0, 0.063096, -1.0, -8.0, 1.0, 0.1, 10.0},         {32, 0.251189, -0.25, -2.0, 5.6234, 0.3162, 56.234},
        {64, 1.0, 0.0, 0.0, 31.6228, 1.0, 316.228},        {96, 3.981072, 0.25, 0.5, 177.828, 3.1623, 1778.28},
        {128, 15.848932, 0.5, 1.0, 1000.0, 10.0, 10000.0},
    };
    for (const auto& r : rows) {
        EXPECT_NEAR(params::masterGainFromValue(r.v), r.gain, 1e-6) << r.v;
        EXPECT_EQ(params::attackAmountFromValue(r.v), r.attack) << r.v;
        EXPECT_EQ(params::releaseAmountFromValue(r.v), r.release) << r.v;
        // The tolerance is relative because the scale spans 1 to 1000; a fixed one would be too
        // loose at one end or too tight at the other.
        EXPECT_NEAR(params::fastFrequencyFromValue(r.v), r.fast, r.fast * 1e-5) << r.v;
        EXPECT_NEAR(params::slowFrequencyFromValue(r.v), r.slow, 5e-5) << r.v;  // printed to 4 decimals
        EXPECT_NEAR(params::followerTimeFromValue(r.v), r.time, r.time * 1e-5) << r.v;
    }
    // Exact, where the table allows 1e-6: the middle byte must not change the level at all.
    EXPECT_EQ(params::masterGainFromValue(64), 1.0);
    EXPECT_NEAR(params::masterGainFromValue(0), 0.0630957, 1e-7);
}

TEST(ApplyParameters, DefaultBytesGiveTheDefaultSettings)
{
    PreparedCore p;
    EXPECT_EQ(p.core.masterGain, 1.0);
    EXPECT_EQ(p.controls.bypass, 0);
    EXPECT_EQ(p.core.attackAmount, 0.0);
    EXPECT_EQ(p.core.releaseAmount, 0.0);
    EXPECT_NEAR(p.controls.fastAttackFrequency, 103.66, 0.005);
    EXPECT_NEAR(p.controls.fastReleaseFrequency, 649.38, 0.005);
    EXPECT_NEAR(p.controls.slowAttackFrequency, 1.981, 0.0005);
    EXPECT_NEAR(p.controls.slowReleaseFrequency, 1.0, 1e-12);
    EXPECT_NEAR(p.controls.attackDecayTime, 205.35, 0.005);
    EXPECT_NEAR(p.controls.releaseDecayTime, 2090.80, 0.005);
    // Byte 27 at 44.1 kHz: 27 * 4 + 1 = 109 frames, in both rings.
    EXPECT_EQ(p.core.monoRing.delay, 109);
    EXPECT_EQ(p.core.stereoRing.delay, 109);
    EXPECT_EQ(p.core.attackFast.frequency, p.controls.fastAttackFrequency);
    EXPECT_EQ(p.core.releaseSlow.frequency, p.controls.slowReleaseFrequency);
}

TEST(ApplyParameters, AmountsAndBypassBytes)
{
    const struct {
        int index;
        std::uint8_t v;
        double expected;
    } cases[] = {
        {params::kAttack, 0, -1.0},   {params::kAttack, 32, -0.25}, {params::kAttack, 64, 0.0},
        {params::kAttack, 128, 0.5},  {params::kRelease, 0, -8.0},  {params::kRelease, 32, -2.0},
        {params::kRelease, 128, 1.0}, {params::kBypass, 1, 1},      {params::kBypass, 0, 0},
        {params::kBypass, 2, 0},      {params::kBypass, 128, 0},    {params::kBypass, 254, 0},
    };
    for (const auto& c : cases) {
        Fresh f;
        // Starts switched on, so the cases that expect 0 prove that the byte was taken. Byte 1
        // alone means on; 2, 128 and 254 are values too and switch bypass off.
        f.controls.bypass = 1;
        f.apply(c.index, c.v);
        const double got = c.index == params::kAttack    ? f.core.attackAmount
                           : c.index == params::kRelease ? f.core.releaseAmount
                                                         : double(f.controls.bypass);
        EXPECT_EQ(got, c.expected) << "parameter " << c.index << " byte " << int(c.v);
    }
}

TEST(ApplyParameters, DelayFollowsTheRateAtTheMomentItIsApplied)
{
    // Byte 27 at 48 kHz: 27 * 4 * 48000 / 44100 is 117.55, cut to 117, plus 1 gives 118. Byte 128
    // at 192 kHz would come to 2230 and is held at 2048. With INT32_MAX the product no longer fits
    // in 32 bits, and the result must still be the limit.
    const struct {
        std::uint8_t v;
        int rate;
        int frames;
    } cases[] = {
        {27, 44100, 109},    {0, 44100, 1},      {128, 44100, 513},    {27, 48000, 118},
        {128, 192000, 2048}, {254, 96000, 2048}, {128, 3000000, 2048}, {128, INT32_MAX, 2048},
    };
    for (const auto& c : cases) {
        Fresh f;
        f.rate = c.rate;
        f.apply(params::kDelay, c.v);
        EXPECT_EQ(f.core.monoRing.delay, c.frames) << int(c.v) << " at " << c.rate;
        EXPECT_EQ(f.core.stereoRing.delay, c.frames) << int(c.v) << " at " << c.rate;
    }
}

TEST(PrepareRate, SetsTheFixedMonoDelayAndLeavesTheStereoOne)
{
    // The mono delay is 120 frames at 44.1 kHz, scaled and cut: 120 * 48000 / 44100 is 130.6 and
    // gives 130. The stereo ring stays at 1, its value from construction.
    const struct {
        int rate;
        int mono;
    } cases[] = {{44100, 120}, {48000, 130}, {22050, 60}, {INT32_MAX, 2048}};
    for (const auto& c : cases) {
        Fresh f;
        f.rate = c.rate;
        f.prepare();
        EXPECT_EQ(f.core.monoRing.delay, c.mono) << c.rate;
        EXPECT_EQ(f.core.stereoRing.delay, 1) << c.rate;
    }
    // Preparing after applying overwrites the mono delay of 109 with 120 and keeps the stereo one,
    // so a caller that wants the delay byte to hold in mono must apply it again after each
    // preparation.
    Fresh f;
    f.apply(params::kDelay, 27);
    f.prepare();
    EXPECT_EQ(f.core.monoRing.delay, 120);
    EXPECT_EQ(f.core.stereoRing.delay, 109);
}

TEST(PrepareRate, WithoutParametersUsesTheConstructionValues)
{
    Fresh f;
    f.prepare();
    EXPECT_EQ(f.core.attackFast.frequency, 50.0);
    EXPECT_EQ(f.core.releaseFast.frequency, 6.0);
    EXPECT_EQ(f.core.attackSlow.frequency, 4.0);
    EXPECT_EQ(f.core.releaseSlow.frequency, 0.6);
    for (const dsp::PeakFollower* follower :
         {&f.core.attackFollowerL, &f.core.attackFollowerR, &f.core.releaseFollowerL, &f.core.releaseFollowerR}) {
        // The two numbers are 1 - exp(-1/50) and exp(-1/500).
        EXPECT_NEAR(follower->attackCoef, 0.0198013, 5e-8);
        EXPECT_NEAR(follower->releaseCoef, 0.9980020, 5e-8);
    }
}

TEST(PrepareRate, RecomputesSmoothersFromTheStoredFrequency)
{
    Fresh f;
    f.apply(params::kFastAttackSmoothing, 86);
    EXPECT_NEAR(f.core.attackFast.coef, 0.985339, 5e-7);
    f.rate = 48000;
    // No byte is applied again here: the stored frequency is enough to bring the coefficient to
    // the new rate.
    f.prepare();
    EXPECT_EQ(f.core.attackFast.sampleRate, 48000.0);
    EXPECT_NEAR(f.core.attackFast.coef, 0.986522, 5e-7);
}

TEST(ApplyParameters, FollowerReleaseUsesTheCurrentRateAndLeavesTheAttack)
{
    Fresh f;
    f.prepare();
    f.apply(params::kAttackDetectorDecay, 56);
    EXPECT_NEAR(f.controls.attackDecayTime, 205.35, 0.005);
    EXPECT_NEAR(f.core.attackFollowerL.releaseCoef, 0.995142, 5e-7);
    EXPECT_EQ(f.core.attackFollowerR.releaseCoef, f.core.attackFollowerL.releaseCoef);
    f.rate = 96000;
    f.apply(params::kAttackDetectorDecay, 56);
    // The decay time of 205.35 samples counts at 44.1 kHz. At 96 kHz it becomes 447.02 samples,
    // and exp(-1/447.02) is 0.997765.
    EXPECT_NEAR(f.core.attackFollowerL.releaseCoef, 0.997765, 5e-7);
    // Applying a decay byte touches the release side alone, so after a change of rate the attack
    // coefficient stays at the old one until prepareRate runs.
    EXPECT_NEAR(f.core.attackFollowerL.attackCoef, 0.0198013, 5e-8);  // from the 44.1 kHz preparation
    f.apply(params::kReleaseDetectorDecay, 99);
    EXPECT_NEAR(f.core.releaseFollowerR.releaseCoef, std::exp(-1.0 / (2090.80 * 96000 / 44100.0)), 1e-8);
}

TEST(ApplyParameters, NoValueBytesChangeNothingAndNothingIsCleared)
{
    PreparedCore p(morvane::testing::kShapingBytes);
    std::vector<float> x = morvane::testing::drumLike(3000);
    // Audio runs first so that the memories hold something; on a core at rest a wrongful clearing
    // could go unnoticed.
    p.core.processMono(x.data(), 3000);
    const dsp::ShaperCore before = p.core;
    const params::ShaperControls controlsBefore = p.controls;
    p.apply(morvane::testing::kNoChanges);
    // Compared as raw bytes, so a control added later is covered without a new line here.
    EXPECT_EQ(std::memcmp(&p.controls, &controlsBefore, sizeof controlsBefore), 0);
    EXPECT_EQ(p.core.masterGain, before.masterGain);
    EXPECT_EQ(p.core.attackFast.coef, before.attackFast.coef);
    EXPECT_EQ(p.core.monoRing.delay, before.monoRing.delay);
    EXPECT_TRUE(morvane::testing::sameMemories(p.core, before));

    p.apply(morvane::testing::kDefaultBytes);  // every byte new: still no clearing
    EXPECT_TRUE(morvane::testing::sameMemories(p.core, before));
}

TEST(RateDecisions, NoUsableRateKeepsDelaysAndSmoothersAndHoldsFollowers)
{
    for (int rate : {0, -44100}) {
        Fresh f;
        // Gives the core good settings at 44.1 kHz, so that the checks below can tell a kept value
        // from one never set.
        f.prepare();
        f.apply(params::kDelay, 27);
        const dsp::ShaperCore before = f.core;
        f.rate = rate;
        f.prepare();
        f.apply(params::kDelay, 100);
        f.apply(params::kAttackDetectorDecay, 56);
        f.apply(params::kSlowAttackSmoothing, 10);
        // Neither byte 100 nor the fixed mono delay of the preparation may get through without a
        // usable rate: both rings keep the 109 from byte 27.
        EXPECT_EQ(f.core.monoRing.delay, 109) << rate;
        EXPECT_EQ(f.core.stereoRing.delay, 109) << rate;
        EXPECT_EQ(f.core.attackFast.coef, before.attackFast.coef) << rate;
        EXPECT_EQ(f.core.attackFast.sampleRate, 44100.0) << rate;
        // The frequency is still stored although no coefficient can be worked out from it, so a
        // later preparation at a good rate can use it.
        EXPECT_EQ(f.core.attackSlow.frequency, params::slowFrequencyFromValue(10)) << rate;
        EXPECT_EQ(f.core.attackFollowerL.attackCoef, 1.0) << rate;
        EXPECT_EQ(f.core.attackFollowerL.releaseCoef, 1.0) << rate;
    }
}

TEST(RateDecisions, OutputStaysFiniteAtUnusableAndHugeRates)
{
    for (int rate : {0, -44100, 3000000}) {
        // 0 and 128 are the ends of the byte scale and 254 lies past it, so the settings are tried
        // together at their extremes.
        for (std::uint8_t v : {0, 128, 254}) {
            params::ParameterBytes bytes;
            bytes.fill(v);
            bytes[params::kBypass] = 0;
            PreparedCore p(bytes, rate);
            // 20000 frames are far more than the longest delay of 2048, so delayed audio comes
            // back out of the rings within the run.
            std::vector<float> mono = morvane::testing::drumLike(20000);
            std::vector<float> stereo = morvane::testing::interleave(mono, morvane::testing::noise(20000));
            p.core.processMono(mono.data(), 20000);
            p.core.processStereo(stereo.data(), 20000);
            for (float y : mono) ASSERT_TRUE(std::isfinite(y)) << rate << " byte " << int(v);
            for (float y : stereo) ASSERT_TRUE(std::isfinite(y)) << rate << " byte " << int(v);
        }
    }
}

}  // namespace
