// The process call every format hands the shared layer: which host buffers
// the machine runs (plugin/call_audio.h), and the call cut where a control
// changes (plugin/call_cuts.h), whose output must be the machine's called at
// the frames of the changes, bit for bit, whatever the pattern of changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "plugin/call_audio.h"
#include "plugin/call_cuts.h"
#include "plugin/plugin_processor.h"
#include "testing/bit_compare.h"
#include "testing/parameter_bytes.h"
#include "testing/plugin_reference.h"

namespace {

using namespace morvane;
using morvane::testing::Call;
using morvane::testing::Channels;
using morvane::testing::drumChannels;
using morvane::testing::kDefaultBytes;
using morvane::testing::ParamEvent;
using morvane::testing::processorOutput;
using morvane::testing::sameBits;
using plugin::CallAudio;
using plugin::HostBus;

// The reference runs at this rate too; a rate given to one side alone would make every comparison
// of bits fail.
constexpr int kRate = 44100;
constexpr std::uint32_t kFrames = 3000;  // every pattern's calls together

// A format's values as its host sets them, and the machine's pointers at them.
struct HostValues : morvane::testing::HostControls {
    HostValues() : HostControls(kDefaultBytes) {}
};

// A machine started as the formats start it.
struct Started {
    explicit Started(int channels) : machine(channels, kRate)
    {
        // The machine is activated before it takes the controls, so the first call already runs
        // with the host's settings and not with whatever activation leaves.
        machine.activate();
        machine.applyControls(host.controls);
    }
    // Declared before the machine, so it is built first and destroyed last: the controls given to
    // the machine outlive it.
    HostValues host;
    plugin::PluginProcessor machine;
};

// `calls` through the cuts as a format hands them over: the buffers through
// the check, each change in the order given.
Channels cutOutput(const Channels& in, const std::vector<Call>& calls, bool inPlace)
{
    const int channels = int(in.size());
    Started s(channels);
    // The input is copied, so that an in-place run leaves the caller's `in` whole for the
    // reference. The outputs take their length from the first channel, so `in` needs at least one
    // channel and all of one length.
    Channels ins = in, outs(in.size(), std::vector<float>(in[0].size()));
    Channels& target = inPlace ? ins : outs;
    std::size_t at = 0;
    for (const Call& call : calls) {
        // For mono the second pointer stays null, and the bus is given a count of 1 to match.
        float* from[2] = {};
        float* to[2] = {};
        for (int ch = 0; ch < channels; ++ch) {
            from[ch] = ins[ch].data() + at;
            to[ch] = target[ch].data() + at;
        }
        // The cuts are made anew for each call while the machine, the controls and the values
        // carry on, so a change made in one call still holds in the next. For a call of no frames
        // callAudio gives no audio, and the cuts then have changes to take but nothing to run.
        plugin::CallCuts cuts(s.machine, s.host.controls, s.host.values,
                              plugin::callAudio(channels, call.frames, {channels, from}, {channels, to}), call.frames);
        for (const ParamEvent& e : call.events) cuts.take(e.frame, int(e.id), float(e.value));
        // Runs what the changes have not yet run. For a call without events, such as the 2000
        // frames after the first 1000 in the second pattern, this is the whole call.
        cuts.finish();
        // Nothing checks this against the buffers' length: a pattern's frames must add up to
        // kFrames at most, or the next call's pointers pass the end.
        at += call.frames;
    }
    return target;
}

struct Pattern {
    const char* what;
    std::vector<Call> calls;
};

// Numbers worth knowing: after 110 is taken at frame 500, 109.5 at frame 700 rounds to 110 again
// and must change nothing. 300 and -3 lie outside what a byte holds. Where 800 comes before 300,
// the frames up to 800 have been run when the second change arrives. The last pattern puts changes
// on both sides of 256 and 2048, one frame into the call and on its last frame, 2999, so that
// single-frame pieces are run too.
const Pattern kPatterns[] = {
    {"one change within the call", {{kFrames, {{1234, params::kAttack, 110}}}}},
    {"changes at the first and the last frame, and one beyond the end",
     {{1000, {{0, params::kAttack, 110}, {999, params::kRelease, 30}, {5000, params::kMasterGain, 70}}}, {2000, {}}}},
    {"two changes at one frame, a half that rounds to the byte the machine has, values beyond the range",
     {{kFrames,
       {{500, params::kAttack, 110},
        {500, params::kRelease, 30},
        {700, params::kAttack, 109.5},
        {900, params::kDelay, 300},
        {1500, params::kMasterGain, -3}}}}},
    {"a change at a frame before one already run",
     {{kFrames, {{800, params::kAttack, 110}, {300, params::kRelease, 30}}}}},
    {"calls of no frames with changes",
     {{0, {{0, params::kAttack, 110}}},
      {1500, {}},
      {0, {{0, params::kRelease, 30}}},
      {1500, {{10, params::kDelay, 40}}}}},
    {"changes at the edges of the machine's calls",
     {{kFrames,
       {{1, params::kAttack, 120},
        {255, params::kAttack, 20},
        {256, params::kRelease, 90},
        {2047, params::kFastAttackSmoothing, 3},
        {2048, params::kBypass, 1},
        {2999, params::kBypass, 0}}}}},
};

TEST(CallCuts, GiveTheMachinesOutputWithEachChangeAtItsFrame)
{
    // Two channel counts, six patterns and two ways of placing the output make 24 comparisons,
    // each with a new machine.
    for (int channels : {1, 2})
        for (const Pattern& p : kPatterns)
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << channels << " channels, " << p.what << (inPlace ? ", in place" : ""));
                const Channels in = drumChannels(channels, int(kFrames));
                // The reference gets the same events unrounded and in the same order, so rounding,
                // clamping and late frames are compared as well as the cuts.
                EXPECT_TRUE(sameBits(cutOutput(in, p.calls, inPlace), processorOutput(channels, kRate, in, p.calls)));
            }
}

// A call the machine cannot run the host's buffers in still takes its
// changes, which the next call's audio has from its first frame.
TEST(CallCuts, ACallWithoutAudioStillTakesItsChanges)
{
    for (int channels : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << channels << " channels");
        const Channels in = drumChannels(channels, int(kFrames));
        Started s(channels);
        {
            // No audio stands for buffers the machine cannot use, though the call has 512 frames.
            // The block ends these cuts before the next call makes its own on the same machine.
            plugin::CallCuts cuts(s.machine, s.host.controls, s.host.values, std::nullopt, 512);
            cuts.take(200, params::kAttack, 120);
            cuts.finish();
        }
        Channels out = in;
        CallAudio audio;
        // Input and output are the same buffers, so `out` starts as the input and ends as the
        // machine's output.
        for (int ch = 0; ch < channels; ++ch) audio.in[ch] = audio.out[ch] = out[ch].data();
        plugin::CallCuts cuts(s.machine, s.host.controls, s.host.values, audio, kFrames);
        cuts.finish();
        // The lost call is written as one of no frames with the change at frame 0: the 512 frames
        // without audio must not advance the machine, and the change's own frame, 200, no longer
        // matters.
        EXPECT_TRUE(
            sameBits(out, processorOutput(channels, kRate, in, {{0, {{0, params::kAttack, 120}}}, {kFrames, {}}})));
    }
}

// A set of settings (a preset) changes at its frame those whose byte it
// changes, and names each; taken again, it changes nothing.
TEST(CallCuts, SettingsTakenAllAtOnceChangeAtTheirFrame)
{
    plugin::PluginBytes preset = plugin::defaultBytes();
    preset[params::kAttack] = 104;
    preset[params::kRelease] = 28;
    // Were 28 the default, takeAll would rightly not name Release and the list expected below
    // would be wrong. Attack needs no such check, since it is set to 99 just before the preset's
    // 104.
    ASSERT_NE(kDefaultBytes[params::kRelease], 28);
    const Channels in = drumChannels(2, int(kFrames));
    Started s(2);
    Channels out = in;
    CallAudio audio{{out[0].data(), out[1].data()}, {out[0].data(), out[1].data()}};
    std::vector<int> changed;
    plugin::CallCuts cuts(s.machine, s.host.controls, s.host.values, audio, kFrames);
    cuts.take(0, params::kAttack, 99);
    cuts.takeAll(1200, preset, [&](int param) { changed.push_back(param); });
    EXPECT_EQ(changed, (std::vector<int>{params::kAttack, params::kRelease}));
    changed.clear();
    // By now the values hold 104 and 28, so the same preset finds no byte to change. The list is
    // cleared first, or the two names from frame 1200 would still be in it.
    cuts.takeAll(2000, preset, [&](int param) { changed.push_back(param); });
    EXPECT_TRUE(changed.empty());
    cuts.finish();
    // The preset becomes two ordinary changes at frame 1200. The second takeAll, at 2000, has no
    // counterpart here, so any change it made to the sound would show.
    const std::vector<Call> calls = {
        {kFrames, {{0, params::kAttack, 99}, {1200, params::kAttack, 104}, {1200, params::kRelease, 28}}}};
    EXPECT_TRUE(sameBits(out, processorOutput(2, kRate, in, calls)));
}

TEST(CallAudio, IsTheHostsBuffersOnlyWhereTheMachineCanRunThem)
{
    // Four floats each, as many as the frames of the cases below; a case of more frames needs
    // longer buffers, since the silence is written into them.
    float a[4], b[4], x[4], d[4];
    float* two[] = {a, b};
    float* three[] = {a, b, x};
    float* outs[] = {x, d};
    float* firstNull[] = {nullptr, b};
    float* secondNull[] = {a, nullptr};
    const struct {
        const char* what;
        int channels;
        std::uint32_t frames;
        HostBus in, out;
        bool usable;
    } cases[] = {
        {"stereo", 2, 4, {2, two}, {2, outs}, true},
        {"stereo from buses of more channels", 2, 4, {3, three}, {3, three}, true},
        {"mono from stereo buses", 1, 4, {2, two}, {2, outs}, true},
        {"mono, its bus's second buffer null", 1, 4, {2, secondNull}, {1, outs}, true},
        {"in place", 2, 4, {2, outs}, {2, outs}, true},
        {"no frames", 2, 0, {2, two}, {2, outs}, false},
        {"no input bus", 2, 4, {}, {2, outs}, false},
        {"no output bus", 1, 4, {2, two}, {}, false},
        {"an input of fewer channels", 2, 4, {1, two}, {2, outs}, false},
        {"an output of fewer channels", 2, 4, {2, two}, {1, outs}, false},
        {"a negative channel count", 1, 4, {-1, two}, {1, outs}, false},
        {"channels but no buffers", 1, 4, {1, nullptr}, {1, outs}, false},
        {"a null first input", 2, 4, {2, firstNull}, {2, outs}, false},
        {"a null second input", 2, 4, {2, secondNull}, {2, outs}, false},
        {"a null output", 1, 4, {1, two}, {1, firstNull}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<CallAudio> audio = plugin::callAudio(c.channels, c.frames, c.in, c.out);
        // Stops the test at a wrong answer, because the pointer checks further down index the
        // buses' buffers, which are null in some of the unusable cases.
        ASSERT_EQ(audio.has_value(), c.usable);
        // The buffers are filled with 0.5 first, so a zero read afterwards can come from
        // silenceOutputs alone.
        if (!audio) {
            // What the host reads back of a call that cannot run is silence.
            for (float* buffer : {a, b, x, d}) std::fill_n(buffer, 4, 0.5f);
            plugin::silenceOutputs(c.frames, c.out);
            // Skips a missing bus and null channels, which silenceOutputs was handed all the same
            // and has to pass over. With no frames there is nothing to compare.
            for (std::int64_t ch = 0; ch < c.out.channels && c.out.buffers; ++ch) {
                if (!c.out.buffers[ch]) continue;
                for (std::uint32_t i = 0; i < c.frames; ++i) {
                    EXPECT_EQ(c.out.buffers[ch][i], 0.0f) << ch;
                }
            }
            continue;
        }
        for (int ch = 0; ch < 2; ++ch) {
            // A channel the machine does not have must be null even where the bus has a buffer for
            // it: mono from the stereo bus gives `a` and then null, not `b`.
            EXPECT_EQ(audio->in[ch], ch < c.channels ? c.in.buffers[ch] : nullptr);
            EXPECT_EQ(audio->out[ch], ch < c.channels ? c.out.buffers[ch] : nullptr);
        }
    }
}

}  // namespace
