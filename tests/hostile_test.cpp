// The hostile tables against the native machine, and the checks that need to
// see inside it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/state_check.h"
#include "testing/bit_compare.h"
#include "testing/hostile_harness.h"
#include "testing/native_machine.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;
using hostile::Failures;

void expectNoFailures(void (*suite)(hostile::MachineFactory, Failures&))
{
    Failures failures;
    suite(morvane::testing::NativeMachine::create, failures);
    EXPECT_TRUE(failures.empty()) << failures.count() << " failures:\n" << failures.report();
}

TEST(Hostile, SampleRates) { expectNoFailures(hostile::runRateCases); }
TEST(Hostile, CallSizes) { expectNoFailures(hostile::runCallSizeCases); }
TEST(Hostile, Inputs) { expectNoFailures(hostile::runInputCases); }
TEST(Hostile, ParameterBytes) { expectNoFailures(hostile::runParameterCases); }
TEST(Hostile, ValueTexts) { expectNoFailures(hostile::runValueTextCases); }
TEST(Hostile, ManyMachinesRoundRobinAsIfAlone) { expectNoFailures(hostile::runLoadCase); }

// The ceiling's bound on the splitter magnitude: |p| and |q| are at most the
// summed absolute impulse response of their chain times the input peak.
TEST(HostileLimits, SplitterPeakGainBoundsTheMagnitude)
{
    dsp::PhaseSplitter splitter;
    double sumP = 0.0;
    double sumQ = 0.0;
    for (int n = 0; n < (1 << 19); ++n) {
        const dsp::SplitPair out = splitter.step(n == 0 ? 1.0f : 0.0f);
        sumP += std::fabs(out.p);
        sumQ += std::fabs(out.q);
    }
    EXPECT_NEAR(sumP, 5.606, 0.001);
    EXPECT_NEAR(sumQ, 4.953, 0.001);
    EXPECT_LE(std::sqrt(sumP * sumP + sumQ * sumQ), hostile::kSplitterPeakGain);
}

// Every memory the recovery must watch, as a place to plant a value.
std::vector<float*> floatMemories(dsp::ShaperCore& core)
{
    std::vector<float*> memories;
    for (dsp::PhaseSplitter* splitter : {&core.splitterL, &core.splitterR})
        for (dsp::AllpassSection* chain : {splitter->chainP, splitter->chainQ})
            for (int s = 0; s < dsp::PhaseSplitter::kSections; ++s)
                for (float* m : {&chain[s].x1, &chain[s].x2, &chain[s].y1, &chain[s].y2}) memories.push_back(m);
    for (dsp::PeakFollower* f :
         {&core.attackFollowerL, &core.attackFollowerR, &core.releaseFollowerL, &core.releaseFollowerR})
        memories.push_back(&f->state);
    return memories;
}

std::vector<double*> doubleMemories(dsp::ShaperCore& core)
{
    return {&core.attackFast.state, &core.releaseFast.state, &core.attackSlow.state, &core.releaseSlow.state};
}

TEST(Recovery, TheStateCheckSeesEveryMemoryAndNoFiniteExtreme)
{
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    morvane::testing::PreparedCore prepared;
    ASSERT_EQ(floatMemories(prepared.core).size(), 68u);
    for (float value : hostile) {
        for (std::size_t m = 0; m < 72; ++m) {
            dsp::ShaperCore core = prepared.core;
            if (m < 68)
                *floatMemories(core)[m] = value;
            else
                *doubleMemories(core)[m - 68] = value;
            EXPECT_FALSE(core.statesAreFinite()) << "memory " << m << " holding " << value;
        }
    }
    // Finite memories at the edge of the float range, all of one sign, are no
    // cause for a reset.
    for (float edge : {FLT_MAX, -FLT_MAX, FLT_MIN}) {
        dsp::ShaperCore core = prepared.core;
        for (float* m : floatMemories(core)) *m = edge;
        for (double* m : doubleMemories(core)) *m = edge;
        EXPECT_TRUE(core.statesAreFinite()) << edge;
    }
}

TEST(Recovery, ASplitterIsAtRestOnlyWithEveryMemoryZero)
{
    // Silence skips splitters at rest, so any memory that is not +0.0 (-0.0
    // and the smallest subnormal included) must keep them running; the
    // coefficients are no memories.
    morvane::testing::PreparedCore prepared;
    EXPECT_TRUE(dsp::atRest(prepared.core.splitterL));
    const std::vector<float*> splitterMemories = [&] {
        std::vector<float*> all = floatMemories(prepared.core);
        return std::vector<float*>(all.begin(), all.begin() + 32);
    }();
    for (float value : {-0.0f, std::numeric_limits<float>::denorm_min(), 1.0f})
        for (std::size_t m = 0; m < splitterMemories.size(); ++m) {
            *splitterMemories[m] = value;
            EXPECT_FALSE(dsp::atRest(prepared.core.splitterL)) << "memory " << m << " holding " << value;
            *splitterMemories[m] = 0.0f;
        }
    EXPECT_TRUE(dsp::atRest(prepared.core.splitterL));
}

// Huge but finite input goes through unharmed: no reset clears the ring.
TEST(Recovery, InputUpTo1e30NeverTripsIt)
{
    for (const auto* bytes : {&morvane::testing::kDefaultBytes, &morvane::testing::kShapingBytes}) {
        morvane::testing::PreparedCore prepared(*bytes);
        std::vector<float> x = morvane::testing::noise(8192, 1e30f, 11);
        for (int at = 0; at < 8192; at += 32) {
            const float last = x[at + 31];
            prepared.core.processMono(x.data() + at, 32);
            const dsp::DelayRing& ring = prepared.core.monoRing;
            ASSERT_EQ(ring.ring[(ring.pos + dsp::kRingFrames - 1) % dsp::kRingFrames], last) << "block at " << at;
        }
        for (float y : x) ASSERT_FALSE(std::isnan(y));
    }
}

// A long call walks its splitters several blocks ahead; a NaN, an infinity
// or a magnitude beyond the float range in any block of it must still be
// found at that block's end and reset there, as in calls of one block each.
TEST(Recovery, ALongCallResetsWhereCallsOfOneBlockWould)
{
    struct Spoil {
        const char* name;
        int from;
        int frames;
        float value;
    };
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const Spoil spoils[] = {
        {"NaN in the first block of a chunk", 5, 1, kNaN}, {"NaN in a later block", 3 * 32 + 17, 1, kNaN},
        {"NaN ending a chunk", 256 - 1, 1, kNaN},          {"two NaN blocks of one chunk", 2 * 32 + 4, 4 * 32, kNaN},
        {"-Inf in a later block", 6 * 32, 1, -kInf},       {"FLT_MAX over two blocks", 256 + 4 * 32 + 10, 40, FLT_MAX}};
    constexpr int kFrames = 1024;
    for (bool stereo : {false, true}) {
        const int width = stereo ? 2 : 1;
        for (const Spoil& spoil : spoils) {
            std::vector<float> input = morvane::testing::noise(kFrames * width, 0.5f, 21);
            for (int i = spoil.from * width; i < (spoil.from + spoil.frames) * width; i += width)
                input[i] = (i / width) % 2 ? -spoil.value : spoil.value;
            morvane::testing::PreparedCore whole(morvane::testing::kShapingBytes);
            morvane::testing::PreparedCore blocks(morvane::testing::kShapingBytes);
            std::vector<float> once = input;
            std::vector<float> cut = input;
            stereo ? whole.core.processStereo(once.data(), kFrames) : whole.core.processMono(once.data(), kFrames);
            for (int at = 0; at < kFrames; at += 32)
                stereo ? blocks.core.processStereo(cut.data() + at * width, 32)
                       : blocks.core.processMono(cut.data() + at * width, 32);
            EXPECT_TRUE(morvane::testing::sameBits(once, cut))
                << spoil.name << ", " << morvane::testing::layoutName(stereo);
            EXPECT_TRUE(morvane::testing::sameMemories(whole.core, blocks.core)) << spoil.name;
        }
    }
}

int subnormalMemories(dsp::ShaperCore& core)
{
    int found = 0;
    for (float* m : floatMemories(core)) found += std::fpclassify(*m) == FP_SUBNORMAL;
    for (double* m : doubleMemories(core)) found += std::fpclassify(*m) == FP_SUBNORMAL;
    return found;
}

// Without flushing, splitter and follower memories would stay stuck at
// subnormal values after the noise has gone, which costs time on every sample
// of a long silence.
TEST(Hostile, SilenceAfterNoiseLeavesNoSubnormalMemory)
{
    hostile::clearFlushModes();
    for (bool stereo : {false, true}) {
        morvane::testing::PreparedCore prepared(morvane::testing::kShapingBytes);
        const int frames = 21 * 44100;
        std::vector<float> left = morvane::testing::noise(frames, 1.0f, 21);
        std::vector<float> right = morvane::testing::noise(frames, 1.0f, 22);
        std::fill(left.begin() + 44100, left.end(), 0.0f);
        std::fill(right.begin() + 44100, right.end(), 0.0f);
        std::vector<float> x = stereo ? morvane::testing::interleave(left, right) : left;
        stereo ? prepared.core.processStereo(x.data(), frames) : prepared.core.processMono(x.data(), frames);
        EXPECT_EQ(subnormalMemories(prepared.core), 0) << (stereo ? "stereo" : "mono");
        for (float y : x) ASSERT_NE(std::fpclassify(y), FP_SUBNORMAL) << (stereo ? "stereo" : "mono");
    }
}

}  // namespace
