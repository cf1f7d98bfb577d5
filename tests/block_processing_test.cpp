/*
 * Runs whole cores, and a machine that holds one, over mono and stereo buffers in place and checks
 * the samples, the memories and the applied gains that each call leaves. The usual path is to
 * prepare a core from parameter bytes, warm it up with a test signal, make the call in question
 * and compare with a second core or with the delayed input. A core carries its detectors, delay
 * rings and ring positions from call to call, so the order of calls is part of each test. Where a
 * cleared core is compared with a new one, the ring positions are copied first, because clearing
 * is not required to rewind them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/block_kernels.h"
#include "dsp/shaper_core.h"
#include "host/machine_object.h"
#include "params/parameter_values.h"
#include "testing/bit_compare.h"
#include "testing/test_signals.h"

namespace {

using morvane::testing::sameBits;

using namespace morvane;
using morvane::testing::PreparedCore;

// Runs `x` in one mono or stereo call of `frames` frames.
void process(dsp::ShaperCore& core, bool stereo, std::vector<float>& x, int frames)
{
    // frames counts frames, not values: a stereo call needs 2 * frames floats in x. A count of
    // zero or below is passed on as it is, which one test depends on.
    stereo ? core.processStereo(x.data(), frames) : core.processMono(x.data(), frames);
}

// The machine, prepared at 44.1 kHz with `bytes` applied, called directly.
struct PreparedMachine {
    // The machine keeps a pointer to this member, so a copied or moved PreparedMachine would still
    // point at the timing of the object it came from. The tests build it in place.
    host::HostTiming timing{0, 0, 44100};
    host::ShaperMachine machine;

    explicit PreparedMachine(const params::ParameterBytes& bytes)
    {
        // PrepareRate is passed only a 0, so the 44100 has to reach the machine through this
        // pointer, which is therefore set first. In the same way ApplyParameters takes no
        // argument, so the bytes are copied in before it.
        machine.timing = &timing;
        machine.PrepareRate(0);
        std::copy(bytes.begin(), bytes.end(), machine.parameters.bytes);
        machine.ApplyParameters();
    }
    bool process(bool stereo, std::vector<float>& x, int frames, int mode)
    {
        return stereo ? machine.ProcessStereoBlock(x.data(), frames, mode)
                      : machine.ProcessMonoBlock(x.data(), frames, mode);
    }
};

using morvane::testing::kLayouts;
using morvane::testing::Layout;

// The ring's delay at the default Delay and 44.1 kHz.
const int kDefaultDelayFrames =
    int(*params::compensationDelayFrames(morvane::testing::kDefaultBytes[params::kDelay], 44100));

std::vector<float> signalFor(bool stereo, int frames)
{
    // The stereo result holds 2 * frames values, with drum hits on the left and quieter noise on
    // the right, so swapped or merged channels would not go unnoticed.
    const std::vector<float> left = morvane::testing::drumLike(frames);
    return stereo ? morvane::testing::interleave(left, morvane::testing::noise(frames, 0.3f, 99)) : left;
}

TEST(BlockProcessing, ModesAndBypassGiveTheirResultAndClearTheState)
{
    // The table follows two rules. Modes 0 and 2 return false and all others true, whatever the
    // bypass. Samples are processed only with bypass off and a mode other than 0, 1 and 2, so mode
    // 3 returns true in both cases but changes the buffer only without bypass.
    const struct {
        int mode;
        int bypass;
        bool result;
        bool processes;
    } cases[] = {
        {0, 0, false, false}, {1, 0, true, false}, {2, 0, false, false}, {3, 0, true, true},
        {4, 0, true, true},   {-1, 0, true, true}, {0, 1, false, false}, {1, 1, true, false},
        {2, 1, false, false}, {3, 1, true, false}, {7, 1, true, false},
    };
    for (const Layout& layout : kLayouts) {
        for (const auto& c : cases) {
            PreparedMachine prepared(morvane::testing::changed(morvane::testing::kShapingBytes,
                                                               {{params::kBypass, std::uint8_t(c.bypass)}}));
            dsp::ShaperCore& core = prepared.machine.engine.core;
            // The warm-up goes straight to the core, past mode and bypass, so the memories hold
            // sound even in the cases that must then clear them. Without it a call that forgot to
            // clear would pass.
            std::vector<float> warmUp = signalFor(layout.stereo, 4000);
            process(core, layout.stereo, warmUp, 4000);

            const std::vector<float> input = signalFor(layout.stereo, 100);
            std::vector<float> buffer = input;
            EXPECT_EQ(prepared.process(layout.stereo, buffer, 100, c.mode), c.result)
                << layout.name << " mode " << c.mode << " bypass " << c.bypass;
            // After the warm-up the ring holds earlier sound, so a processed buffer cannot be
            // expected to equal its input; an unprocessed one must keep every bit.
            EXPECT_EQ(!sameBits(buffer, input), c.processes)
                << layout.name << " mode " << c.mode << " bypass " << c.bypass;
            if (!c.processes) {
                EXPECT_EQ(core.appliedGains.lowest, 1.0) << layout.name << " mode " << c.mode;
                EXPECT_EQ(core.appliedGains.highest, 1.0) << layout.name << " mode " << c.mode;
                PreparedCore fresh(morvane::testing::kShapingBytes);
                // The positions are taken over because only the contents have to be those of a new
                // core; a ring may stay where it was when it was cleared.
                fresh.core.monoRing.pos = core.monoRing.pos;
                fresh.core.stereoRing.pos = core.stereoRing.pos;
                EXPECT_TRUE(morvane::testing::sameMemories(core, fresh.core)) << layout.name << " mode " << c.mode;
            }
        }
    }
}

TEST(BlockProcessing, ACountOfZeroOrBelowTouchesNothing)
{
    for (const Layout& layout : kLayouts) {
        for (int count : {0, -1, -50000}) {
            PreparedCore prepared(morvane::testing::kShapingBytes);
            std::vector<float> warmUp = signalFor(layout.stereo, 1000);
            process(prepared.core, layout.stereo, warmUp, 1000);
            // A full copy of the warmed core, taken before the empty call, serves as the
            // reference.
            const dsp::ShaperCore before = prepared.core;
            // Two values, enough for one stereo frame.
            std::vector<float> buffer = {0.5f, 0.5f};
            process(prepared.core, layout.stereo, buffer, count);
            EXPECT_EQ(buffer[0], 0.5f);
            EXPECT_TRUE(morvane::testing::sameMemories(prepared.core, before)) << layout.name << " count " << count;
            // The applied gains describe the latest call, so a call without frames has to report 1
            // whatever the warm-up left there.
            EXPECT_EQ(prepared.core.appliedGains.lowest, 1.0) << layout.name << " count " << count;
            EXPECT_EQ(prepared.core.appliedGains.highest, 1.0) << layout.name << " count " << count;
        }
    }
}

TEST(BlockProcessing, OneCallEqualsCallsCutAtItsBlockBoundaries)
{
    // Blocks start afresh at every call, so a call equals the calls that cut
    // it where its own blocks end.
    const std::vector<int> cuts[] = {{32, 32, 6}, {64, 96, 320, 2048, 470}, {2048, 3, 1}};
    for (const Layout& layout : kLayouts) {
        const int width = layout.stereo ? 2 : 1;
        for (const std::vector<int>& sizes : cuts) {
            int total = 0;
            for (int size : sizes) total += size;
            const std::vector<float> input = signalFor(layout.stereo, total);
            PreparedCore whole(morvane::testing::kShapingBytes);
            std::vector<float> once = input;
            process(whole.core, layout.stereo, once, total);

            PreparedCore pieces(morvane::testing::kShapingBytes);
            std::vector<float> split = input;
            int done = 0;
            for (int size : sizes) {
                // done counts frames, so it is scaled by the width to reach the right value in an
                // interleaved buffer.
                float* at = split.data() + done * width;
                layout.stereo ? pieces.core.processStereo(at, size) : pieces.core.processMono(at, size);
                done += size;
            }
            EXPECT_TRUE(sameBits(once, split)) << layout.name << " in " << sizes.size() << " calls of " << total;
        }
    }
}

// The gain each output sample received is output over delayed input (within
// the float rounding of the output); the call's applied gains are the lowest
// and the highest of those over the frames whose delayed input is not
// silent, whatever the call's length and kernel set: the ring's first frames
// and a gap of exact silence count for nothing, and a call over silence
// alone applied a gain of 1.
TEST(BlockProcessing, AppliedGainsAreTheExtremesOfTheGainsOfTheCallsSoundingFrames)
{
    constexpr params::ParameterBytes bytes = {76, 0, 110, 30, 86, 120, 83, 64, 56, 99, 27};
    const int frames = 20000;
    // The gap of 3000 frames is three times the longest call, so at least two whole calls of 1000
    // see nothing but silence, wherever the delay puts it.
    const int gapFrom = 9000, gapTo = 12000;
    for (const Layout& layout : kLayouts)
        for (const auto& [name, kernels] : morvane::testing::kernelSets())
            for (int call : {70, 256, 1000}) {
                SCOPED_TRACE(::testing::Message() << layout.name << ", " << name << ", calls of " << call);
                const int width = layout.stereo ? 2 : 1;
                PreparedCore prepared(bytes);
                const int delay = layout.stereo ? prepared.core.stereoRing.delay : prepared.core.monoRing.delay;
                const std::vector<float> left = morvane::testing::drumLike(frames);
                std::vector<float> input =
                    layout.stereo ? morvane::testing::interleave(left, morvane::testing::drumLike(frames, 7000, 3))
                                  : left;
                std::fill(input.begin() + gapFrom * width, input.begin() + gapTo * width, 0.0f);
                // Processing is in place, so the input is kept apart to be divided by later.
                std::vector<float> x = input;
                double highestSeen = 0.0, lowestSeen = HUGE_VAL;
                int silentCalls = 0;
                for (int at = 0; at + call <= frames; at += call) {
                    float* samples = x.data() + at * width;
                    // The kernel set is passed in here, so that each one is tested and not only
                    // the one the core would choose.
                    layout.stereo ? dsp::processStereoWith(prepared.core, *kernels, samples, call)
                                  : dsp::processMonoWith(prepared.core, *kernels, samples, call);
                    double lowest = HUGE_VAL, highest = -HUGE_VAL;
                    for (int n = at * width; n < (at + call) * width; ++n) {
                        // Output value n entered the ring delay frames earlier, which is delay *
                        // width values in the buffer. In stereo each channel gives its own reading
                        // of the shared gain.
                        const int from = n - delay * width;
                        // A negative index means the ring still gives its initial silence. Silent
                        // inputs have to be skipped as well, since 0 / 0 would give a NaN and no
                        // gain.
                        if (from < 0 || input[from] == 0.0f) continue;  // no sound in this sample
                        const double gain = double(x[n]) / input[from];
                        lowest = std::min(lowest, gain);
                        highest = std::max(highest, gain);
                    }
                    const dsp::GainRange& applied = prepared.core.appliedGains;
                    // This is true only if no value of the call was sounding: the two then still
                    // have their starting values of plus and minus infinity.
                    if (lowest > highest) {
                        ++silentCalls;
                        ASSERT_EQ(applied.lowest, 1.0) << "at " << at;
                        ASSERT_EQ(applied.highest, 1.0) << "at " << at;
                        continue;
                    }
                    // A float output is off by up to about 6e-8 of its value, so 1e-6 leaves room
                    // for that rounding and little else.
                    ASSERT_NEAR(applied.lowest / lowest, 1.0, 1e-6) << "at " << at;
                    ASSERT_NEAR(applied.highest / highest, 1.0, 1e-6) << "at " << at;
                    highestSeen = std::max(highestSeen, highest);
                    lowestSeen = std::min(lowestSeen, lowest);
                }
                // Not a matter of the master gain alone: the shaping lifts and cuts.
                EXPECT_GT(highestSeen, 1.5 * prepared.core.masterGain);
                EXPECT_LT(lowestSeen, prepared.core.masterGain / 1.5);
                EXPECT_GT(silentCalls, 0);  // the gap holds calls of silence alone
            }
}

TEST(BlockProcessing, NeutralSettingsGiveTheInputDelayedByTheRing)
{
    for (const Layout& layout : kLayouts) {
        PreparedCore prepared;  // defaults: gain 1, both amounts 0
        const int delay = layout.stereo ? prepared.core.stereoRing.delay : prepared.core.monoRing.delay;
        // Checked first because the comparison below is built on this delay; a wrong delay would
        // otherwise only show as wrong samples.
        ASSERT_EQ(delay, kDefaultDelayFrames);
        const int width = layout.stereo ? 2 : 1;
        const std::vector<float> input = signalFor(layout.stereo, 2000);
        std::vector<float> output = input;
        process(prepared.core, layout.stereo, output, 2000);
        // With a gain of 1 the samples must come back exactly, with no tolerance. The first delay
        // * width values are the ring's initial zeros.
        for (int n = 0; n < 2000 * width; ++n)
            ASSERT_EQ(output[n], n >= delay * width ? input[n - delay * width] : 0.0f) << layout.name << " " << n;
    }
}

TEST(BlockProcessing, BothStereoChannelsGetTheGainOfTheLinkedDetectors)
{
    const int frames = 8000;
    // The left input is the same constant in both runs, so any difference in the left output has
    // to come from the right channel.
    const std::vector<float> left(frames, 0.1f);
    const std::vector<float> silentRight(frames, 0.0f);
    const std::vector<float> hitsRight = morvane::testing::drumLike(frames, 2000);

    auto leftOut = [&](const std::vector<float>& right) {
        PreparedCore prepared(morvane::testing::kShapingBytes);
        std::vector<float> x = morvane::testing::interleave(left, right);
        prepared.core.processStereo(x.data(), frames);
        std::vector<float> l(frames);
        // Only the left channel is taken out of the interleaved result.
        for (int i = 0; i < frames; ++i) l[i] = x[2 * i];
        return l;
    };
    const std::vector<float> alone = leftOut(silentRight);
    const std::vector<float> beside = leftOut(hitsRight);
    double largest = 0.0;
    // If each channel had a detector of its own, both runs would give the same left output and
    // largest would stay 0.
    for (int i = 0; i < frames; ++i) largest = std::max(largest, std::fabs(double(beside[i]) - alone[i]));
    EXPECT_GT(largest, 0.01) << "hits on the right must move the left channel's gain";
}

TEST(BlockProcessing, AfterResetItProcessesLikeAFreshCore)
{
    for (const Layout& layout : kLayouts) {
        PreparedCore used(morvane::testing::kShapingBytes);
        std::vector<float> noise = signalFor(layout.stereo, 5000);
        process(used.core, layout.stereo, noise, 5000);
        // The 5000 frames before this fill the ring and the detectors. Anything that outlived the
        // reset would show in the next output: old ring contents within the first delay frames,
        // old envelopes in the gains.
        used.core.reset();
        PreparedCore fresh(morvane::testing::kShapingBytes);
        // The starting position may differ from that of a new core, so it is copied; the test is
        // about the contents.
        fresh.core.monoRing.pos = used.core.monoRing.pos;
        fresh.core.stereoRing.pos = used.core.stereoRing.pos;

        std::vector<float> a = signalFor(layout.stereo, 3000);
        std::vector<float> b = a;
        process(used.core, layout.stereo, a, 3000);
        process(fresh.core, layout.stereo, b, 3000);
        EXPECT_TRUE(sameBits(a, b)) << layout.name;
    }
}

TEST(BlockProcessing, OutputIsExactlyZeroOnceSilenceHasPassedTheDelay)
{
    for (const Layout& layout : kLayouts) {
        PreparedCore prepared(morvane::testing::kShapingBytes);
        std::vector<float> x = signalFor(layout.stereo, 3000);
        // Adds one second of silence at 44.1 kHz, 44100 frames, in the same buffer and thus in the
        // same call.
        x.resize(x.size() + (layout.stereo ? 2 : 1) * 44100, 0.0f);
        process(prepared.core, layout.stereo, x, 3000 + 44100);
        const int width = layout.stereo ? 2 : 1;
        // The last sounding input frame is 2999 and leaves the ring at 2999 + kDefaultDelayFrames,
        // so the check starts one frame later. Exact zeros also show that the gain stays finite
        // during the silence, as an infinity or a NaN times 0 would give a NaN.
        for (int n = (3000 + kDefaultDelayFrames) * width; n < int(x.size()); ++n)
            ASSERT_EQ(x[n], 0.0f) << layout.name << " " << n;
    }
}

}  // namespace
