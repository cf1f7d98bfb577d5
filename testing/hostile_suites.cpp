// The hostile tables, each run through a WatchedMachine.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bit_compare.h"
#include "hostile_harness.h"
#include "params/parameter_block.h"
#include "params/parameter_values.h"
#include "test_signals.h"

namespace morvane::hostile {

using testing::layoutName;
using testing::sameBits;

namespace {

// Serves as the sample rate and also as a frame count of one second: the table's lengths, the end
// of the noise in fillNoiseThenSilence and the period of fillSlowSine are all multiples of it.
constexpr std::int32_t kRate = 44100;

// --- signals, one channel each --------------------------------------------------

void fillNoise(float* x, int frames, std::uint32_t seed)
{
    // Must depend on nothing but the length and the seed: checkRecovery calls this again to
    // rebuild the clean signal underneath the hostile frames.
    const std::vector<float> v = testing::noise(frames, 1.0f, seed);
    std::copy(v.begin(), v.end(), x);
}

// Noise bursts at two levels with silences between: attacks and tails.
void fillBursts(float* x, int frames, std::uint32_t seed)
{
    fillNoise(x, frames, seed);
    // The pattern repeats every 1024 frames: 0..255 at full level, 256..511 silent, 512..767 at a
    // quarter, 768..1023 silent.
    for (int i = 0; i < frames; ++i) x[i] *= (i / 256) % 2 ? 0.0f : (i / 512) % 2 ? 0.25f : 1.0f;
}

void fillNoiseThenSilence(float* x, int frames, std::uint32_t seed)
{
    // Writes kRate samples whatever `frames` says, so `frames` must be at least kRate. The table
    // passes 21 * kRate.
    fillNoise(x, kRate, seed);
    std::fill(x + kRate, x + frames, 0.0f);
}

void fillSmallest(float* x, int frames, std::uint32_t seed)
{
    fillNoise(x, frames, seed);
    // The noise supplies only the signs. FLT_MIN is the smallest normal float, so merely halving a
    // sample already gives a subnormal value.
    for (int i = 0; i < frames; ++i) x[i] = std::copysign(FLT_MIN, x[i]);
}

void fillHuge(float* x, int frames, std::uint32_t seed)
{
    fillNoise(x, frames, seed);
    for (int i = 0; i < frames; ++i) x[i] *= 1e30f;
}

// The seed chooses only the sign: even gives +1, odd gives -1. Because layoutSignal passes seed +
// 1 to the right channel, the two stereo channels have opposite signs.
void fillDc(float* x, int frames, std::uint32_t seed) { std::fill(x, x + frames, seed % 2 ? -1.0f : 1.0f); }

void fillAlternating(float* x, int frames, std::uint32_t seed)
{
    // The seed only shifts the phase by one sample, so in stereo one channel is at +1 while the
    // other is at -1.
    for (int i = 0; i < frames; ++i) x[i] = (i + seed) % 2 ? -1.0f : 1.0f;
}

void fillSlowSine(float* x, int frames, std::uint32_t seed)
{
    // One period is kRate samples, and the seed is a phase offset in radians, so the stereo
    // channels run one radian apart.
    for (int i = 0; i < frames; ++i) x[i] = float(std::sin(2.0 * std::numbers::pi * i / kRate + seed));
}

// Noise with hostile frames from kHostileFrom on.
void spoil(float* x, int from, int to, float value) { std::fill(x + from, x + to, value); }

void fillNaNInsideBlock(float* x, int frames, std::uint32_t seed)
{
    fillNoise(x, frames, seed);
    // The end of a spoiled range is exclusive, so this is one sample, at offset 13 of the 32
    // frames from kHostileFrom. The case's hostileTo must not lie before the last spoiled frame.
    spoil(x, kHostileFrom + 13, kHostileFrom + 14, std::numeric_limits<float>::quiet_NaN());
}

void fillNaNEndingBlock(float* x, int frames, std::uint32_t seed)
{
    fillNoise(x, frames, seed);
    // Offset 31 is the last frame before this case's hostileTo, so the comparison in checkRecovery
    // begins on the very next frame.
    spoil(x, kHostileFrom + 31, kHostileFrom + 32, std::numeric_limits<float>::quiet_NaN());
}

void fillPlusInfinity(float* x, int frames, std::uint32_t seed)
{
    fillNoise(x, frames, seed);
    spoil(x, kHostileFrom, kHostileFrom + 1, std::numeric_limits<float>::infinity());
}

void fillMinusInfinity(float* x, int frames, std::uint32_t seed)
{
    fillNoise(x, frames, seed);
    spoil(x, kHostileFrom + 20, kHostileFrom + 21, -std::numeric_limits<float>::infinity());
}

void fillNaNBlock(float* x, int frames, std::uint32_t seed)
{
    fillNoise(x, frames, seed);
    spoil(x, kHostileFrom, kHostileFrom + 32, std::numeric_limits<float>::quiet_NaN());
}

void fillLargestBlocks(float* x, int frames, std::uint32_t seed)
{
    fillNoise(x, frames, seed);
    // Spoils 64 frames, not 32, which is why this case's table entry ends at kHostileFrom + 64.
    // The signs still come from the noise.
    for (int i = kHostileFrom; i < kHostileFrom + 64; ++i) x[i] = std::copysign(FLT_MAX, x[i]);
}

// --- running signals through a machine -------------------------------------------

// Processes `frames` frames of `x` in calls of the given sizes, cycling.
void processInCalls(WatchedMachine& machine, bool stereo, float* x, int frames, const std::vector<int>& sizes)
{
    const int width = stereo ? 2 : 1;
    for (int done = 0, k = 0; done < frames; ++k) {
        // The last call is shortened to what remains. With kVariedCalls and 8192 frames the six
        // sizes cover 7513, and the seventh call takes 679 instead of 1024. Sizes must be
        // positive, as a zero would never advance `done`.
        const int n = std::min(sizes[k % sizes.size()], frames - done);
        // `done` and `n` count frames while the pointer counts floats, hence the factor `width` on
        // the offset only.
        machine.process(stereo, x + done * width, n);
        done += n;
    }
}

// Multiples of 32 stand beside sizes that are not, so some calls end in a partial block, down to a
// call of a single frame.
const std::vector<int> kVariedCalls = {1024, 333, 4096, 32, 1, 2027};

// Builds each channel separately and interleaves them, giving `frames` floats for mono and twice
// that for stereo. The right channel uses seed + 1 so that equal fill functions still give
// different channels; in mono `right` is not called.
std::vector<float> layoutSignal(void (*left)(float*, int, std::uint32_t), void (*right)(float*, int, std::uint32_t),
                                bool stereo, int frames, std::uint32_t seed)
{
    std::vector<float> l(frames);
    left(l.data(), frames, seed);
    if (!stereo) return l;
    std::vector<float> r(frames);
    right(r.data(), frames, seed + 1);
    return testing::interleave(l, r);
}

// Writes the bytes as decimal numbers joined by commas, such as "64,0,200", so a failure name
// holds the full set that caused it.
std::string bytesText(const Bytes& bytes)
{
    std::string text;
    for (std::uint8_t b : bytes) text.append(text.empty() ? "" : ",").append(std::to_string(b));
    return text;
}

// Each byte is random with probability `changeChance` and kNoValue otherwise. A value is drawn
// only for bytes that change, so another chance with the same seed shifts the whole sequence, not
// just the selection.
Bytes randomBytes(std::mt19937& random, double changeChance)
{
    std::bernoulli_distribution changes(changeChance);
    // Drawn as int and narrowed afterwards, because the standard does not allow
    // uniform_int_distribution to be used with 8-bit types.
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes bytes;
    for (std::uint8_t& b : bytes) b = changes(random) ? std::uint8_t(byte(random)) : params::kNoValue;
    return bytes;
}

// --- input cases ------------------------------------------------------------------

void checkRecovery(MachineFactory factory, const InputCase& c, const ByteSet& set, bool stereo, std::uint32_t seed,
                   const std::string& name, const std::vector<float>& output, Failures& failures)
{
    // `output` is what the tested machine made of the hostile signal. The twin gets clean noise
    // throughout and an explicit reset at hostileTo, so equality from there on means that the
    // hostile frames left nothing behind.
    auto reference = factory();
    WatchedMachine fresh(*reference, failures, name + ", freshly reset twin");
    fresh.start(kRate, set.bytes);
    // The fills of the recovering cases start from this same noise, left with `seed` and right
    // with seed + 1, and spoil only frames before hostileTo. From hostileTo on, both machines
    // therefore receive identical input.
    std::vector<float> clean = layoutSignal(fillNoise, fillNoise, stereo, c.frames, seed);
    const int width = stereo ? 2 : 1;
    // The tested machine ran in one call, while the twin's call is split here. As blocks start
    // afresh at every call, hostileTo has to fall on a multiple of 32 frames for a bit-exact
    // comparison to hold.
    fresh.process(stereo, clean.data(), c.hostileTo);
    // Two floats make one stereo frame, enough for the one-frame call in either layout.
    float any[2] = {0.0f, 0.0f};
    fresh.process(stereo, any, 1, 1);  // no processing: only the reset
    fresh.process(stereo, clean.data() + c.hostileTo * width, c.frames - c.hostileTo);
    // Only frames from hostileTo on are compared, but in both channels. A hostile value in one
    // channel must thus have reset the other one too.
    const std::size_t from = std::size_t(c.hostileTo) * width;
    if (!sameBits(std::span(output).subspan(from), std::span(clean).subspan(from)))
        failures.add(name + ": after the hostile frames the output differs from a freshly reset machine's");
}

// Expects an input of magnitude 1 throughout, as fillDc and fillAlternating give, so the settled
// output magnitude equals the master gain itself. Byte sets not marked settlesIn2s are skipped.
void checkSettled(const InputCase& c, const ByteSet& set, bool stereo, const std::string& name,
                  const std::vector<float>& output, Failures& failures)
{
    if (!set.settlesIn2s) return;
    const double gain = params::masterGainFromValue(set.bytes[params::kMasterGain]);
    const int width = stereo ? 2 : 1;
    // Looks at the last 256 frames only. The tolerance is relative: a gain of 2 accepts 1.9998 to
    // 2.0002. The negated comparison makes a NaN fail as well.
    for (int i = (c.frames - 256) * width; i < c.frames * width; ++i)
        if (!(std::fabs(std::fabs(output[i]) - gain) <= 1e-4 * gain)) {
            failures.add(name + ": not settled to the master gain at " + std::to_string(i) + ": " +
                         std::to_string(output[i]));
            // Stops at the first bad sample, so one unsettled run adds one failure and not
            // hundreds.
            return;
        }
}

void checkQuietAfterNoise(bool stereo, const std::string& name, const std::vector<float>& output, Failures& failures)
{
    const int width = stereo ? 2 : 1;
    // The noise ends at frame kRate, and the output gets 2048 more frames, about 46 ms, to die
    // away. After that it must be exactly zero; a tiny residue fails, and so does a NaN.
    for (std::size_t i = std::size_t(kRate + 2048) * width; i < output.size(); ++i)
        if (output[i] != 0.0f) {
            failures.add(name + ": output " + std::to_string(output[i]) + " at " + std::to_string(i) +
                         " after silence");
            return;
        }
}

// Infinity passes on purpose: with inputs of 1e30 a finite gain can still carry the product out of
// the float range.
void checkNoNaN(const std::string& name, const std::vector<float>& output, Failures& failures)
{
    for (std::size_t i = 0; i < output.size(); ++i)
        if (std::isnan(output[i])) {
            failures.add(name + ": NaN output at " + std::to_string(i));
            return;
        }
}

// With `hostileRight` the hostile frames arrive in the right channel, with
// clean noise in the left.
void runInputCase(MachineFactory factory, const InputCase& c, const ByteSet& set, bool stereo, bool hostileRight,
                  std::uint32_t seed, Failures& failures)
{
    const std::string name = std::string("input \"") + c.name + "\", bytes " + set.name + ", " + layoutName(stereo) +
                             (hostileRight ? " (hostile right)" : "") + ", seed " + std::to_string(seed);
    const bool recovers = c.expect == Expect::kRecovers;
    // In recovering cases one channel stays clean noise, which shows whether a fault in the other
    // reaches it. The remaining cases put their signal in both channels.
    std::vector<float> x = hostileRight ? layoutSignal(fillNoise, c.fill, stereo, c.frames, seed)
                                        : layoutSignal(c.fill, recovers ? fillNoise : c.fill, stereo, c.frames, seed);
    auto machine = factory();
    WatchedMachine watched(*machine, failures, name);
    watched.start(kRate, set.bytes);
    // One single call keeps the blocks at multiples of 32 from frame 0, as checkRecovery needs.
    // kVariedCalls would move them.
    if (recovers)
        watched.process(stereo, x.data(), c.frames);
    else
        processInCalls(watched, stereo, x.data(), c.frames, kVariedCalls);

    // Processing was in place, so `x` now holds the output. kBounded has no check of its own
    // because WatchedMachine already tests every call.
    switch (c.expect) {
    case Expect::kBounded: break;
    case Expect::kSettles: checkSettled(c, set, stereo, name, x, failures); break;
    case Expect::kQuiet: checkQuietAfterNoise(stereo, name, x, failures); break;
    case Expect::kNoNaN: checkNoNaN(name, x, failures); break;
    case Expect::kRecovers: checkRecovery(factory, c, set, stereo, seed, name, x, failures); break;
    }
}

}  // namespace

// The numbers are the frame count and hostileTo, the first frame compared after recovery, which is
// 0 where it is unused. It is the end of the whole spoiled block, even if only one sample in it is
// hostile.
const InputCase kInputCases[] = {
    {"noise +-1", Expect::kBounded, 8192, 0, fillNoise},
    {"1 s noise then 20 s silence", Expect::kQuiet, 21 * kRate, 0, fillNoiseThenSilence},
    {"+-FLT_MIN", Expect::kBounded, 4096, 0, fillSmallest},
    {"single NaN inside a block", Expect::kRecovers, 4096, kHostileFrom + 32, fillNaNInsideBlock},
    {"single NaN ending a block", Expect::kRecovers, 4096, kHostileFrom + 32, fillNaNEndingBlock},
    {"single +Inf", Expect::kRecovers, 4096, kHostileFrom + 32, fillPlusInfinity},
    {"single -Inf", Expect::kRecovers, 4096, kHostileFrom + 32, fillMinusInfinity},
    {"NaN block", Expect::kRecovers, 4096, kHostileFrom + 32, fillNaNBlock},
    {"+-1e30", Expect::kNoNaN, 8192, 0, fillHuge},
    {"+-FLT_MAX", Expect::kRecovers, 4096, kHostileFrom + 64, fillLargestBlocks},
    {"DC +-1", Expect::kSettles, 2 * kRate, 0, fillDc},
    {"alternating +-1", Expect::kSettles, 2 * kRate, 0, fillAlternating},
    {"1 Hz sine", Expect::kBounded, 3 * kRate, 0, fillSlowSine},
};
const int kInputCaseCount = int(std::size(kInputCases));

void runInputCases(MachineFactory factory, Failures& failures)
{
    // The seed runs on through all cases, so inserting a case or a byte set changes the seeds of
    // those after it.
    std::uint32_t seed = 1;
    for (const InputCase& c : kInputCases) {
        for (const ByteSet& set : kByteSets) {
            runInputCase(factory, c, set, false, false, seed++, failures);
            runInputCase(factory, c, set, true, false, seed++, failures);
            // Only recovering cases treat the channels differently, so only they need a run with
            // the sides swapped.
            if (c.expect == Expect::kRecovers) runInputCase(factory, c, set, true, true, seed++, failures);
        }
    }
}

// --- rates --------------------------------------------------------------------------

void runRateCases(MachineFactory factory, Failures& failures)
{
    constexpr int kFrames = 4096;
    std::uint32_t seed = 1000;
    for (std::int32_t rate : kRates) {
        // A prepared run starts at the tested rate and keeps it. The other starts at kRate and
        // changes rate halfway, while the machine holds state from the first half. Neither has an
        // expected output: failures come from WatchedMachine's checks.
        for (bool prepared : {true, false}) {
            for (const ByteSet& set : kByteSets) {
                for (bool stereo : {false, true}) {
                    // The name is built before `seed++` below, so the seed it reports is the one
                    // the signal was made with.
                    const std::string name = "rate " + std::to_string(rate) +
                                             (prepared ? " with PrepareRate" : " changed without PrepareRate") +
                                             ", bytes " + set.name + ", " + layoutName(stereo) + ", seed " +
                                             std::to_string(seed);
                    std::vector<float> x = layoutSignal(fillBursts, fillBursts, stereo, kFrames, seed++);
                    auto machine = factory();
                    WatchedMachine watched(*machine, failures, name);
                    watched.start(prepared ? rate : kRate, set.bytes);
                    const int half = prepared ? kFrames : kFrames / 2;
                    processInCalls(watched, stereo, x.data(), half, {512});
                    if (prepared) continue;
                    watched.setRate(rate);
                    watched.apply(set.bytes);  // Ra, Rr and Delay read the new rate
                    // Continues in the same buffer at frame 2048, so the signal runs on without a
                    // break across the rate change.
                    processInCalls(watched, stereo, x.data() + half * (stereo ? 2 : 1), kFrames - half, {512});
                }
            }
        }
    }
}

// --- call sizes ---------------------------------------------------------------------

namespace {

// 777 is 24 blocks of 32 plus 9 frames, so the warm-up ends in a partial block, and in a silent
// stretch of the bursts just after a quieter one.
constexpr int kWarmUp = 777;
// Frames processed after the call under test, to bring out any difference it left in the machine's
// state: three full blocks and one of 4.
constexpr int kAfter = 100;

// A machine warmed up on bursts, for comparing ways of cutting what follows.
struct WarmMachine {
    // Must stay declared before `watched`, which is constructed from a reference to this machine
    // and must not outlive it.
    std::unique_ptr<MachineUnderTest> machine;
    WatchedMachine watched;

    WarmMachine(MachineFactory factory, Failures& failures, const std::string& name, bool stereo)
        : machine(factory()), watched(*machine, failures, name)
    {
        // Byte set, signal and seed are fixed, so any two warm machines of the same layout start a
        // comparison from the same state.
        watched.start(kRate, kByteSets[1].bytes);
        std::vector<float> warmUp = layoutSignal(fillBursts, fillBursts, stereo, kWarmUp, 5);
        watched.process(stereo, warmUp.data(), kWarmUp);
    }
};

void runCallSize(MachineFactory factory, std::int32_t size, bool stereo, Failures& failures)
{
    // Unsigned arithmetic keeps this defined for negative sizes: -1 in mono gives 4294967294.
    const std::uint32_t seed = std::uint32_t(size) * 2 + stereo;
    const std::string name =
        "call size " + std::to_string(size) + ", " + layoutName(stereo) + ", seed " + std::to_string(seed);
    // A size of zero or below adds no frames, which leaves only the kAfter frames in the buffer.
    const int frames = std::max(size, 0) + kAfter;
    const int width = stereo ? 2 : 1;
    const std::vector<float> input = layoutSignal(fillNoise, fillNoise, stereo, frames, seed);

    WarmMachine once(factory, failures, name, stereo);
    std::vector<float> a = input;
    // Passes the raw size, even if negative. Such a call must change neither samples nor state, or
    // the frames after it would differ from those of the machine that never got the call.
    once.watched.process(stereo, a.data(), size);
    once.watched.process(stereo, a.data() + std::max(size, 0) * width, kAfter);

    // The same frames cut at the blocks of the one call, or, for a count of
    // zero or below, without that call at all.
    WarmMachine cut(factory, failures, name + ", cut in blocks", stereo);
    std::vector<float> b = input;
    // For a size of 100 both ways give blocks of 32, 32, 32 and 4, which is why the results can be
    // required to match bit for bit. With zero frames the loop makes no call.
    processInCalls(cut.watched, stereo, b.data(), std::max(size, 0), {32});
    cut.watched.process(stereo, b.data() + std::max(size, 0) * width, kAfter);
    if (!sameBits(a, b)) failures.add(name + ": differs from the same frames in calls of 32");
}

void runRandomCallSizes(MachineFactory factory, bool stereo, Failures& failures)
{
    const std::uint32_t seed = 77 + stereo;
    const std::string name = std::string("random call sizes, ") + layoutName(stereo) + ", seed " + std::to_string(seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(1, kRandomCallMax);
    std::vector<int> sizes(kRandomCalls);
    int frames = 0;
    // Stores each drawn size and adds it to the total in one step. Since the sizes sum exactly to
    // `frames`, processInCalls uses each of them once and never cycles.
    for (int& s : sizes) frames += s = size(random);
    const std::vector<float> input = layoutSignal(fillBursts, fillBursts, stereo, frames, seed);

    WarmMachine pieces(factory, failures, name, stereo);
    std::vector<float> a = input;
    processInCalls(pieces.watched, stereo, a.data(), frames, sizes);
    WarmMachine whole(factory, failures, name + ", in one call", stereo);
    std::vector<float> b = input;
    whole.watched.process(stereo, b.data(), frames);
    // Blocks start afresh at every call, so the cut moves the followers'
    // rounding to float, and nothing else.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - b[i]) <= 1e-4)) {
            // Also reached if either sample is NaN, because the condition asks for "not within
            // 1e-4".
            failures.add(name + ": differs from one call at " + std::to_string(i) + " by " +
                         std::to_string(a[i] - b[i]));
            return;
        }
}

}  // namespace

void runCallSizeCases(MachineFactory factory, Failures& failures)
{
    for (bool stereo : {false, true}) {
        for (std::int32_t size : kCallSizes) runCallSize(factory, size, stereo, failures);
        runRandomCallSizes(factory, stereo, failures);
    }
}

// --- parameters ---------------------------------------------------------------------

void runParameterCases(MachineFactory factory, Failures& failures)
{
    // 1024 frames hold exactly one cycle of the bursts, with both levels and both silences; kLong
    // holds four.
    constexpr int kShort = 1024;
    constexpr int kLong = 4096;
    const Bytes& defaults = kByteSets[0].bytes;
    for (bool stereo : {false, true}) {
        const std::vector<float> bursts = layoutSignal(fillBursts, fillBursts, stereo, kLong, 3);
        for (int p = 0; p < params::kParameterCount; ++p) {
            for (int v = 0; v <= 255; ++v) {
                // A new machine for each value keeps one value's effect on the state out of the
                // next value's run.
                auto machine = factory();
                WatchedMachine watched(*machine, failures,
                                       std::string("parameter ") + std::to_string(p) + " alone at " +
                                           std::to_string(v) + ", " + layoutName(stereo) + ", seed 3");
                watched.start(kRate, defaults);
                Bytes only;
                only.fill(params::kNoValue);
                only[p] = std::uint8_t(v);
                watched.apply(only);
                // A copy is needed because processing overwrites its buffer and `bursts` serves
                // every value.
                std::vector<float> x(bursts.begin(), bursts.begin() + kShort * (stereo ? 2 : 1));
                watched.process(stereo, x.data(), kShort);
            }
        }
        for (int k = 0; k < kRandomByteSets; ++k) {
            // The seed does not depend on the layout, so mono and stereo are tried with the same
            // byte sets.
            const std::uint32_t seed = 200 + k;
            std::mt19937 random(seed);
            const Bytes bytes = randomBytes(random, 0.9);
            auto machine = factory();
            WatchedMachine watched(
                *machine, failures,
                "random bytes " + bytesText(bytes) + ", " + layoutName(stereo) + ", seed " + std::to_string(seed));
            // The defaults go in first, so bytes that randomBytes left at kNoValue fall on a known
            // starting state.
            watched.start(kRate, defaults);
            watched.apply(bytes);
            std::vector<float> x = bursts;
            processInCalls(watched, stereo, x.data(), kLong, kVariedCalls);
        }
        const std::uint32_t seed = 300 + stereo;
        std::mt19937 random(seed);
        // Here one machine lives through all the changes, so every new set meets the filter and
        // follower state left by the earlier ones.
        auto machine = factory();
        WatchedMachine watched(*machine, failures,
                               std::string("bytes changed before every call of 32, ") + layoutName(stereo) + ", seed " +
                                   std::to_string(seed));
        watched.start(kRate, defaults);
        std::vector<float> x = layoutSignal(fillBursts, fillBursts, stereo, kChangingCalls * 32, seed);
        for (int call = 0; call < kChangingCalls; ++call) {
            watched.apply(randomBytes(random, 0.3));
            watched.process(stereo, x.data() + call * 32 * (stereo ? 2 : 1), 32);
        }
    }
}

// --- value texts ----------------------------------------------------------------------

void runValueTextCases(MachineFactory factory, Failures& failures)
{
    constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();
    std::vector<std::int32_t> values = {kLowest, kHighest};
    for (std::int32_t v = -1000; v <= 1000; ++v) values.push_back(v);
    // About 20000 values spread evenly over the whole range.
    for (std::int64_t v = kLowest; v <= kHighest; v += 214741) values.push_back(std::int32_t(v));

    // No start() here: the texts are asked of a machine that has been given neither a rate nor
    // parameters.
    auto machine = factory();
    WatchedMachine watched(*machine, failures, "value texts");
    std::vector<std::int32_t> params = {kLowest, kHighest};
    // Reaches one below the first position and past the last, to test the edges as well as the
    // extremes above.
    for (std::int32_t param = -1; param <= testing::kExpectedParameterCount + 1; ++param) params.push_back(param);
    for (std::int32_t param : params) {
        const bool hasText = testing::expectsValueText(param);
        for (std::int32_t value : values) {
            // The text is examined before the next call, so the checks do not rely on the pointer
            // staying valid beyond it.
            const char* text = watched.valueText(param, value);
            const std::string where = "ValueText(" + std::to_string(param) + ", " + std::to_string(value) + ")";
            if (!hasText && text) watched.fail(where + " gave a text");
            if (hasText && !text) watched.fail(where + " gave null");
            // strnlen reads at most 16 characters, so a text without a terminator gives 16 and is
            // reported without reading further. The longest accepted text fills 16 bytes with its
            // terminator.
            if (text && strnlen(text, 16) > 15) watched.fail(where + " is longer than 15 characters");
        }
    }
}

// --- load -----------------------------------------------------------------------------

namespace {

constexpr int kLoadRounds = 6;

// One machine's complete script. It is kept so that runLoadCase can replay exactly the same calls
// on a machine running alone.
struct LoadPlan {
    std::int32_t rate;
    Bytes bytes;
    std::vector<float> input;  // interleaved frames for stereo calls, samples for mono ones
    std::vector<int> calls;    // frames per call; odd calls are stereo
};

LoadPlan planFor(int machine)
{
    const std::uint32_t seed = 5000 + machine;
    std::mt19937 random(seed);
    LoadPlan plan;
    // Picks entries 7 to 12, so this relies on the order of kRates and on its having at least 13
    // entries.
    plan.rate = kRates[7 + machine % 6];  // 44100 .. 192000
    plan.bytes = randomBytes(random, 1.0);
    plan.bytes[params::kBypass] = 0;
    std::uniform_int_distribution<int> size(1, 700);
    int floats = 0;
    for (int k = 0; k < kLoadRounds; ++k) {
        plan.calls.push_back(size(random));
        // Odd calls are stereo and take two floats per frame: calls of 10, 20 and 5 frames need 10
        // + 40 + 5 = 55 floats.
        floats += plan.calls.back() * (k % 2 ? 2 : 1);
    }
    plan.input.resize(floats);
    // Fills the buffer as one flat run of floats, so inside a stereo call a 256-float burst lasts
    // 128 frames.
    fillBursts(plan.input.data(), floats, seed);
    return plan;
}

// Finds where a call's samples begin by adding up the calls before it, by the same rule as
// planFor: with 10, 20 and 5 frames, call 2 starts at float 50. `data` may be any buffer laid out
// like plan.input.
float* callStart(LoadPlan& plan, std::vector<float>& data, int call)
{
    int at = 0;
    for (int k = 0; k < call; ++k) at += plan.calls[k] * (k % 2 ? 2 : 1);
    return data.data() + at;
}

}  // namespace

void runLoadCase(MachineFactory factory, Failures& failures)
{
    std::vector<LoadPlan> plans;
    // Declared before `watched` so that the machines are destroyed after the wrappers that refer
    // to them.
    std::vector<std::unique_ptr<MachineUnderTest>> machines;
    std::vector<WatchedMachine> watched;
    std::vector<std::vector<float>> outputs;
    plans.reserve(kLoadMachines);
    machines.reserve(kLoadMachines);
    watched.reserve(kLoadMachines);
    for (int m = 0; m < kLoadMachines; ++m) {
        plans.push_back(planFor(m));
        machines.push_back(factory());
        watched.emplace_back(*machines.back(), failures,
                             "load machine " + std::to_string(m) + ", seed " + std::to_string(5000 + m));
        watched.back().start(plans[m].rate, plans[m].bytes);
        // A copy, since processing is in place and plan.input must stay intact for the run alone.
        outputs.push_back(plans[m].input);
    }
    // The call number is the outer loop, so between two calls of one machine all the others run,
    // at other rates and settings. State shared between machines would then show up in the
    // outputs.
    for (int call = 0; call < kLoadRounds; ++call)
        for (int m = 0; m < kLoadMachines; ++m)
            watched[m].process(call % 2, callStart(plans[m], outputs[m], call), plans[m].calls[call]);

    for (int m = 0; m < kLoadMachines; ++m) {
        auto alone = factory();
        WatchedMachine single(*alone, failures, "load machine " + std::to_string(m) + " alone");
        single.start(plans[m].rate, plans[m].bytes);
        std::vector<float> output = plans[m].input;
        for (int call = 0; call < kLoadRounds; ++call)
            single.process(call % 2, callStart(plans[m], output, call), plans[m].calls[call]);
        // Each machine got the same calls on the same input in both runs, so even a one-bit
        // difference means that its neighbours influenced it.
        if (!sameBits(output, outputs[m]))
            failures.add("load machine " + std::to_string(m) + ", seed " + std::to_string(5000 + m) +
                         ": round-robin output differs from running it alone");
    }
}

}  // namespace morvane::hostile
