// The core with the detectors hearing a signal of their own: the call
// without one where that signal is the input, the gains of what the
// detectors hear on the audio of the samples, and a NaN or infinity in the
// samples alone handled as one the detectors hear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "dsp/block_kernels.h"
#include "testing/bit_compare.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;
using morvane::testing::kLayouts;
using morvane::testing::Layout;
using morvane::testing::PreparedCore;
using morvane::testing::sameBits;

constexpr int kCalls[] = {256, 1, 31, 33, 77, 512, 2, 5};

std::vector<float> drums(bool stereo, int frames)
{
    const std::vector<float> left = morvane::testing::drumLike(frames, 4410);
    return stereo ? morvane::testing::interleave(left, morvane::testing::drumLike(frames, 3150, 3)) : left;
}

// Calls of the lengths given in turn; detect null: the call without it.
void process(dsp::ShaperCore& core, const dsp::BlockKernels& kernels, bool stereo, std::vector<float>& x,
             const float* detect, std::span<const int> calls = kCalls)
{
    const int width = stereo ? 2 : 1;
    const int frames = int(x.size()) / width;
    for (int done = 0, call = 0; done < frames; ++call) {
        const int n = std::min(calls[call % calls.size()], frames - done);
        float* at = x.data() + done * width;
        if (!detect)
            stereo ? dsp::processStereoWith(core, kernels, at, n) : dsp::processMonoWith(core, kernels, at, n);
        else if (stereo)
            dsp::processStereoWith(core, kernels, at, detect + done * width, n);
        else
            dsp::processMonoWith(core, kernels, at, detect + done * width, n);
        done += n;
    }
}

int delayOf(const dsp::ShaperCore& core, bool stereo) { return stereo ? core.stereoRing.delay : core.monoRing.delay; }

// Drums with a NaN or an infinity in the middle of a block, or none.
struct Input {
    const char* name;
    float spoiled;
};
constexpr int kSpoiledAt = 1024 + 13;
const Input kInputs[] = {{"drums", 0.0f},
                         {"drums with a NaN", std::numeric_limits<float>::quiet_NaN()},
                         {"drums with -Inf", -std::numeric_limits<float>::infinity()}};

std::vector<float> inputFor(const Input& input, bool stereo, int frames)
{
    std::vector<float> x = drums(stereo, frames);
    if (input.spoiled != 0.0f) x[std::size_t(kSpoiledAt) * (stereo ? 2 : 1)] = input.spoiled;
    return x;
}

TEST(DetectionSignal, TheSamplesThemselvesGiveTheCallWithoutOne)
{
    // As the same buffer (in place) and as a copy of the input, through
    // calls of every length, poisoned or not: the same output and memories.
    constexpr int kFrames = 6000;
    for (const auto& [set, kernels] : morvane::testing::kernelSets())
        for (const auto* bytes : {&morvane::testing::kDefaultBytes, &morvane::testing::kShapingBytes})
            for (const Layout& layout : kLayouts)
                for (const Input& input : kInputs)
                    for (const bool copy : {false, true}) {
                        PreparedCore without(*bytes);
                        PreparedCore with(*bytes);
                        std::vector<float> x = inputFor(input, layout.stereo, kFrames);
                        std::vector<float> y = x;
                        const std::vector<float> heard = x;
                        process(without.core, *kernels, layout.stereo, x, nullptr);
                        process(with.core, *kernels, layout.stereo, y, copy ? heard.data() : y.data());
                        const std::string what =
                            set + ", " + layout.name + ", " + input.name + (copy ? ", a copy" : ", in place");
                        EXPECT_TRUE(sameBits(x, y)) << what;
                        EXPECT_TRUE(morvane::testing::sameMemories(without.core, with.core)) << what;
                    }
}

// v to the nearest power of two, its sign kept (0 stays 0): scaling by such a
// value is exact, so g * d * masterGain rounds to float as g * masterGain
// does, times d.
float powerOfTwoNear(float v)
{
    return v == 0.0f ? 0.0f : std::copysign(std::exp2(std::round(std::log2(std::fabs(v)))), v);
}

TEST(DetectionSignal, TheGainsAreThoseOfWhatTheDetectorsHear)
{
    // The detectors hear d, the samples are all 1: each output is the gain
    // that d alone gives its own delayed frame. With d made of powers of two
    // the outputs of d processed alone are exactly that gain times d.
    constexpr int kFrames = 8000;
    for (const auto& [set, kernels] : morvane::testing::kernelSets())
        for (const Layout& layout : kLayouts) {
            std::vector<float> d = drums(layout.stereo, kFrames);
            std::transform(d.begin(), d.end(), d.begin(), powerOfTwoNear);
            PreparedCore alone(morvane::testing::kShapingBytes);
            PreparedCore heard(morvane::testing::kShapingBytes);
            std::vector<float> shaped = d;
            std::vector<float> gains(d.size(), 1.0f);
            process(alone.core, *kernels, layout.stereo, shaped, nullptr);
            process(heard.core, *kernels, layout.stereo, gains, d.data());
            const int width = layout.stereo ? 2 : 1;
            const std::size_t delayed = std::size_t(delayOf(heard.core, layout.stereo)) * width;
            std::vector<float> expected(d.size());
            for (std::size_t i = 0; i < d.size(); ++i) expected[i] = i < delayed ? 0.0f : gains[i] * d[i - delayed];
            EXPECT_TRUE(sameBits(shaped, expected)) << set << ", " << layout.name;
            EXPECT_GT(*std::max_element(gains.begin(), gains.end()), 1.01f * float(heard.core.masterGain))
                << set << ", " << layout.name << ": the detectors heard nothing";
        }
}

TEST(DetectionSignal, SilenceHeardLeavesTheSamplesDelayedAndGainedOnly)
{
    constexpr int kFrames = 3000;
    for (const auto& [set, kernels] : morvane::testing::kernelSets())
        for (const Layout& layout : kLayouts) {
            PreparedCore prepared(morvane::testing::kShapingBytes);
            const std::vector<float> input = drums(layout.stereo, kFrames);
            const std::vector<float> silence(input.size(), 0.0f);
            std::vector<float> x = input;
            process(prepared.core, *kernels, layout.stereo, x, silence.data());
            const std::size_t delayed = std::size_t(delayOf(prepared.core, layout.stereo)) * (layout.stereo ? 2 : 1);
            std::vector<float> expected(input.size(), 0.0f);
            for (std::size_t i = delayed; i < input.size(); ++i)
                expected[i] = float(input[i - delayed] * prepared.core.masterGain);
            EXPECT_TRUE(sameBits(x, expected)) << set << ", " << layout.name;
        }
}

TEST(DetectionSignal, ANonFiniteSampleTheDetectorsDoNotHearResetsAfterItsBlock)
{
    // From the end of the poisoned block on, the output is that of a fresh
    // machine fed from there: the ring holds nothing of the sample. One call,
    // so that the block ends where the count of frames says.
    constexpr int kFrames = 4096;
    constexpr int kBlockEnd = (kSpoiledAt / dsp::kBlockSize + 1) * dsp::kBlockSize;
    const std::vector<int> oneCall = {kFrames};
    for (const auto& [set, kernels] : morvane::testing::kernelSets())
        for (const Layout& layout : kLayouts)
            for (const Input& input : std::span(kInputs).subspan(1))
                for (const bool heardSilence : {false, true}) {
                    const int width = layout.stereo ? 2 : 1;
                    std::vector<float> x = inputFor(input, layout.stereo, kFrames);
                    const std::vector<float> heard =
                        heardSilence ? std::vector<float>(x.size(), 0.0f) : drums(layout.stereo, kFrames);
                    std::vector<float> tail(x.begin() + kBlockEnd * width, x.end());
                    PreparedCore poisoned(morvane::testing::kShapingBytes);
                    PreparedCore fresh(morvane::testing::kShapingBytes);
                    process(poisoned.core, *kernels, layout.stereo, x, heard.data(), oneCall);
                    process(fresh.core, *kernels, layout.stereo, tail, heard.data() + kBlockEnd * width, oneCall);
                    const std::string what = set + ", " + layout.name + ", " + input.name +
                                             (heardSilence ? ", silence heard" : ", drums heard");
                    EXPECT_TRUE(sameBits(std::span(x).subspan(kBlockEnd * width), tail)) << what;
                    EXPECT_TRUE(poisoned.core.statesAreFinite()) << what;
                }
}

}  // namespace
