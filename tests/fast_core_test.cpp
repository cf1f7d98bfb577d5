// The machine's core against the plain form of the block processing: the
// same bits wherever the gain law is not involved, the gain within a
// millionth of full scale, no subnormal numbers after the input stops, and
// the caller's floating-point control registers untouched.
#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "oracle/plain_shaper.h"
#include "testing/bit_compare.h"
#include "testing/test_signals.h"

namespace {

using morvane::testing::sameBits;

using namespace morvane;
using morvane::testing::PreparedCore;

constexpr int kRate = 44100;
// Call lengths in turn: whole blocks, short remainders, single frames.
constexpr int kCalls[] = {256, 1, 31, 33, 77, 512, 2, 5};

using morvane::testing::kLayouts;
using morvane::testing::Layout;

struct Signal {
    const char* name;
    std::vector<float> (*make)(bool stereo, int frames);
};

std::vector<float> drums(bool stereo, int frames)
{
    const std::vector<float> left = morvane::testing::drumLike(frames, 4410);
    return stereo ? morvane::testing::interleave(left, morvane::testing::drumLike(frames, 3150, 3)) : left;
}

std::vector<float> fullScaleNoise(bool stereo, int frames)
{
    return morvane::testing::noise(frames * (stereo ? 2 : 1), 1.0f, 11);
}

const Signal kSignals[] = {{"drums", drums}, {"noise", fullScaleNoise}};

// Runs x through the core in calls of the lengths given in turn (those
// above unless told): with a kernel set, or the plain form where `kernels`
// is null.
void process(dsp::ShaperCore& core, const dsp::BlockKernels* kernels, bool stereo, std::vector<float>& x,
             std::span<const int> calls = kCalls)
{
    const int width = stereo ? 2 : 1;
    const int frames = int(x.size()) / width;
    for (int done = 0, call = 0; done < frames; ++call) {
        const int n = std::min(calls[call % calls.size()], frames - done);
        float* at = x.data() + done * width;
        if (!kernels)
            stereo ? oracle::processStereo(core, at, n) : oracle::processMono(core, at, n);
        else
            stereo ? dsp::processStereoWith(core, *kernels, at, n) : dsp::processMonoWith(core, *kernels, at, n);
        done += n;
    }
}

// The largest difference between two outputs, relative to full scale (1.0)
// or to the plain output where that is louder.
double largestDifference(const std::vector<float>& fast, const std::vector<float>& plain)
{
    double largest = 0.0;
    for (std::size_t i = 0; i < fast.size(); ++i)
        largest = std::max(largest, std::fabs(double(fast[i]) - plain[i]) / std::max(1.0, std::fabs(double(plain[i]))));
    return largest;
}

// The default bytes with one of them changed.
struct Setting {
    params::ParameterBytes bytes;
    std::string name;
};

std::vector<Setting> defaultsAndExtremes()
{
    std::vector<Setting> settings(1);
    settings[0].bytes = morvane::testing::kDefaultBytes;
    settings[0].name = "defaults";
    for (int index = 0; index < params::kParameterCount; ++index)
        for (std::uint8_t v : {0, 128, 254}) {
            Setting s = settings[0];
            s.bytes[index] = v;
            s.name = "parameter " + std::to_string(index) + " at " + std::to_string(v);
            settings.push_back(s);
        }
    return settings;
}

TEST(FastCore, MatchesThePlainFormAtEveryDefaultAndExtremeByte)
{
    // The detectors, the rings and every memory are the same bit for bit;
    // the output is too where both amounts are 0 (the gain is exactly 1),
    // and within a millionth of full scale where the gain law is evaluated.
    constexpr int kFrames = 12000;
    for (const auto& [set, kernels] : morvane::testing::kernelSets())
        for (const Setting& setting : defaultsAndExtremes())
            for (const Layout& layout : kLayouts)
                for (const Signal& signal : kSignals) {
                    PreparedCore fast(setting.bytes);
                    PreparedCore plain(setting.bytes);
                    std::vector<float> x = signal.make(layout.stereo, kFrames);
                    std::vector<float> y = x;
                    process(fast.core, kernels, layout.stereo, x);
                    process(plain.core, nullptr, layout.stereo, y);
                    const std::string what = set + ", " + setting.name + ", " + layout.name + ", " + signal.name;
                    EXPECT_TRUE(morvane::testing::sameMemories(fast.core, plain.core)) << what;
                    if (fast.core.attackAmount == 0.0 && fast.core.releaseAmount == 0.0)
                        EXPECT_TRUE(sameBits(x, y)) << what;
                    else
                        EXPECT_LE(largestDifference(x, y), 1e-6) << what;
                }
}

TEST(FastCore, ShortCallsMatchThePlainFormInTheSameCalls)
{
    // Calls shorter than a block, of one block less or more, and of a walk
    // of the splitters that ends inside a block; from rest into silence,
    // drums and silence again, so the skipped, the short and the undone
    // walks all come by.
    for (const auto& [set, kernels] : morvane::testing::kernelSets())
        for (const int length : {1, 2, 7, 8, 31, 33, 100})
            for (const auto* bytes : {&morvane::testing::kDefaultBytes, &morvane::testing::kShapingBytes})
                for (const Layout& layout : kLayouts) {
                    const int width = layout.stereo ? 2 : 1;
                    std::vector<float> x(std::size_t(500) * width, 0.0f);
                    const std::vector<float> hits = drums(layout.stereo, 3000);
                    x.insert(x.end(), hits.begin(), hits.end());
                    x.resize(x.size() + std::size_t(500) * width, 0.0f);
                    std::vector<float> y = x;
                    PreparedCore fast(*bytes);
                    PreparedCore plain(*bytes);
                    const int calls[] = {length};
                    process(fast.core, kernels, layout.stereo, x, calls);
                    process(plain.core, nullptr, layout.stereo, y, calls);
                    const std::string what = set + ", calls of " + std::to_string(length) + ", " + layout.name;
                    EXPECT_TRUE(morvane::testing::sameMemories(fast.core, plain.core)) << what;
                    if (fast.core.attackAmount == 0.0 && fast.core.releaseAmount == 0.0)
                        EXPECT_TRUE(sameBits(x, y)) << what;
                    else
                        EXPECT_LE(largestDifference(x, y), 1e-6) << what;
                }
}

TEST(FastCore, ShapesLikeThePlainFormOverLongPassages)
{
    // Shaping on, many seconds, both layouts: nearly every sample is the
    // same float, none differs by more than a millionth of full scale.
    for (const auto& [set, kernels] : morvane::testing::kernelSets())
        for (const Layout& layout : kLayouts) {
            PreparedCore fast(morvane::testing::kShapingBytes);
            PreparedCore plain(morvane::testing::kShapingBytes);
            std::vector<float> x = drums(layout.stereo, 4 * kRate);
            std::vector<float> y = x;
            process(fast.core, kernels, layout.stereo, x);
            process(plain.core, nullptr, layout.stereo, y);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < x.size(); ++i) differing += x[i] != y[i];
            EXPECT_LE(largestDifference(x, y), 1e-6) << set << " " << layout.name;
            EXPECT_LT(differing, x.size() / 1000) << set << " " << layout.name;
            EXPECT_TRUE(morvane::testing::sameMemories(fast.core, plain.core)) << set << " " << layout.name;
        }
}

TEST(FastCore, QuietSignalsAreProcessedBitForBit)
{
    // Down to -300 dB every memory stays far above the levels where the fast
    // core drops it, so nothing differs from the plain form.
    for (const auto& [set, kernels] : morvane::testing::kernelSets())
        for (float level : {1e-5f, 1e-10f, 1e-15f})
            for (const Layout& layout : kLayouts) {
                PreparedCore fast;
                PreparedCore plain;
                std::vector<float> x = drums(layout.stereo, 2 * kRate);
                for (float& v : x) v *= level;
                std::vector<float> y = x;
                process(fast.core, kernels, layout.stereo, x);
                process(plain.core, nullptr, layout.stereo, y);
                const std::string what = set + " " + std::to_string(level) + " " + layout.name;
                EXPECT_TRUE(sameBits(x, y)) << what;
                EXPECT_TRUE(morvane::testing::sameMemories(fast.core, plain.core)) << what;
            }
}

bool subnormal(float v) { return v != 0.0f && std::fabs(v) < FLT_MIN; }

// Calls check(value, what, floor) for every filter memory: below `floor` a
// memory must be zero (the smallest normal float, or the smoothers' 2^-80).
template <class Check>
void forEachMemory(const dsp::ShaperCore& core, Check check)
{
    for (const dsp::PhaseSplitter* s : {&core.splitterL, &core.splitterR})
        for (const dsp::AllpassSection* chain : {s->chainP, s->chainQ})
            for (int k = 0; k < dsp::PhaseSplitter::kSections; ++k)
                for (float v : {chain[k].x1, chain[k].x2, chain[k].y1, chain[k].y2})
                    check(double(v), "allpass", double(FLT_MIN));
    for (const dsp::PeakFollower* f :
         {&core.attackFollowerL, &core.attackFollowerR, &core.releaseFollowerL, &core.releaseFollowerR})
        check(double(f->state), "follower", double(FLT_MIN));
    for (const dsp::EnvelopeSmoother* s : {&core.attackFast, &core.releaseFast, &core.attackSlow, &core.releaseSlow})
        check(s->state, "smoother", 0x1p-80);
}

TEST(FastCore, TenSecondsOfSilenceAfterLoudInputLeaveEveryMemoryAndOutputAtZero)
{
    for (const auto& [set, kernels] : morvane::testing::kernelSets())
        for (const auto* bytes : {&morvane::testing::kDefaultBytes, &morvane::testing::kShapingBytes})
            for (const Layout& layout : kLayouts) {
                PreparedCore prepared(*bytes);
                std::vector<float> loud = drums(layout.stereo, kRate);
                const std::vector<float> burst = fullScaleNoise(layout.stereo, kRate / 2);
                loud.insert(loud.end(), burst.begin(), burst.end());
                process(prepared.core, kernels, layout.stereo, loud);

                std::vector<float> silence(std::size_t(10 * kRate) * (layout.stereo ? 2 : 1), 0.0f);
                bool subnormalMemory = false;
                for (std::size_t done = 0; done < silence.size(); done += 4096) {
                    std::vector<float> part(silence.begin() + done,
                                            silence.begin() + std::min(silence.size(), done + 4096));
                    process(prepared.core, kernels, layout.stereo, part);
                    std::copy(part.begin(), part.end(), silence.begin() + done);
                    forEachMemory(prepared.core, [&](double v, const char*, double floor) {
                        subnormalMemory |= v != 0.0 && std::fabs(v) < floor;
                    });
                }
                const std::string what = set + " " + layout.name;
                EXPECT_TRUE(std::none_of(silence.begin(), silence.end(), subnormal)) << what;
                EXPECT_FALSE(subnormalMemory) << what;
                EXPECT_TRUE(std::all_of(silence.end() - 4096, silence.end(), [](float v) {
                    return std::bit_cast<std::uint32_t>(v) == 0;
                })) << what;
                forEachMemory(prepared.core, [&](double v, const char* memory, double) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(v), 0u) << memory << ", " << what;
                });
            }
}

TEST(FastCore, AHitAfterALongSilenceComesOutAsFromThePlainForm)
{
    // The plain form keeps subnormal remains of the first hit in its memories
    // where the fast one has zeros; the second hit drowns them either way.
    for (const auto& [set, kernels] : morvane::testing::kernelSets())
        for (const auto* bytes : {&morvane::testing::kDefaultBytes, &morvane::testing::kShapingBytes})
            for (const Layout& layout : kLayouts) {
                PreparedCore fast(*bytes);
                PreparedCore plain(*bytes);
                std::vector<float> passage = drums(layout.stereo, kRate / 2);
                passage.resize(passage.size() + std::size_t(12 * kRate) * (layout.stereo ? 2 : 1), 0.0f);
                std::vector<float> y = passage;
                process(fast.core, kernels, layout.stereo, passage);
                process(plain.core, nullptr, layout.stereo, y);

                std::vector<float> hit = drums(layout.stereo, kRate);
                std::vector<float> plainHit = hit;
                process(fast.core, kernels, layout.stereo, hit);
                process(plain.core, nullptr, layout.stereo, plainHit);
                const std::string what = set + " " + layout.name;
                if (fast.core.attackAmount == 0.0 && fast.core.releaseAmount == 0.0)
                    EXPECT_TRUE(sameBits(hit, plainHit)) << what;
                else
                    EXPECT_LE(largestDifference(hit, plainHit), 1e-6) << what;
            }
}

// MXCSR and the x87 control word are x86 registers.
#if defined(__x86_64__) || defined(__i386__)
unsigned short x87ControlWord()
{
    unsigned short word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

TEST(FastCore, LeavesTheCallersFloatingPointControlAsItFoundIt)
{
    // Default, flush-to-zero with denormals-are-zero, rounding toward zero.
    // The status flags (the low six bits) record what the arithmetic raised.
    constexpr unsigned kControl = ~0x3Fu;
    const unsigned original = _mm_getcsr();
    for (const auto& [set, kernels] : morvane::testing::kernelSets())
        for (unsigned csr : {0x1F80u, 0x9FC0u, 0x7F80u})
            for (const Layout& layout : kLayouts) {
                PreparedCore prepared(morvane::testing::kShapingBytes);
                std::vector<float> x = drums(layout.stereo, 2000);
                _mm_setcsr(csr);
                const unsigned short x87 = x87ControlWord();
                process(prepared.core, kernels, layout.stereo, x);
                const unsigned after = _mm_getcsr();
                _mm_setcsr(original);
                const std::string what = set + " " + layout.name;
                EXPECT_EQ(after & kControl, csr & kControl) << std::hex << csr << " " << what;
                EXPECT_EQ(x87ControlWord(), x87) << what;
            }
}
#endif

}  // namespace
