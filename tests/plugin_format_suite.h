// What the CLAP and the VST3 plugin must both do, written once for either
// format: output equal to the machine's called at the same frames whatever
// the host's calls and parameter changes (cut only where a byte changes),
// calls of no frames, longer than announced, or of NaN and infinite audio;
// rates the machine cannot run at refused; value texts both ways; the
// meters sent back and shown; settings saved and restored (Master Gain's
// between its steps as it was set), and bad state refused with the
// settings kept.
//
// Each format's test file defines its traits and instantiates the suite
// under its own name (`ClapPlugin/PluginFormat/0.…`):
//
//   Instance, Variant (name, channels)     the test host's instance, a plugin
//   variants()                             stereo first, then mono
//   make(variant)                          a new instance
//   kProcessed                             what a process call returns
//   process(plugin, in, out, at, frames, events)
//   processAmongOtherEvents(...)           the same, with events of the kinds
//                                          the format has that change no value
//   text(plugin, id, value), valueOf(plugin, id, typed)
//   sent(plugin), shown(plugin, id)        the values the plugin wrote back in
//                                          the last call, and one it shows
//   set(plugin, events)                    settings as a host gives them
//   settings(plugin), setting(plugin, parameter)
//   save(plugin), load(plugin, blob)      a state, of kStateSize bytes
//   said(plugin, action)                   the lines the plugin told its host
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/in_process_host.h"
#include "host/machine_info.h"
#include "params/parameter_values.h"
#include "plugin/parameter_table.h"
#include "plugin/parameter_texts.h"
#include "testing/bit_compare.h"
#include "testing/plugin_reference.h"

namespace {

namespace params = morvane::params;
namespace plugin = morvane::plugin;
using morvane::testing::Call;
using morvane::testing::callsOf;
using morvane::testing::Channels;
using morvane::testing::drumChannels;
using morvane::testing::ParamEvent;
using morvane::testing::processorOutput;
using morvane::testing::sameBits;

template <class Format>
class PluginFormat : public ::testing::Test {};
TYPED_TEST_SUITE_P(PluginFormat);

const morvane::params::ParameterDescription& infoOf(int param) { return morvane::params::parameter(param); }

template <class Format>
Channels pluginOutput(typename Format::Instance& plugin, const Channels& in, const std::vector<Call>& calls,
                      bool inPlace)
{
    Channels ins = in, outs(in.size(), std::vector<float>(in[0].size()));
    Channels& target = inPlace ? ins : outs;
    std::size_t at = 0;
    for (const Call& call : calls) {
        EXPECT_EQ(Format::process(plugin, ins, target, at, call.frames, call.events), Format::kProcessed);
        at += call.frames;
    }
    return target;
}

TYPED_TEST_P(PluginFormat, GivesTheMachinesOutputCutAtTheHostsCallsAndChanges)
{
    using morvane::testing::kAutomationFrames;
    for (const auto* v : TypeParam::variants())
        for (std::uint32_t frames : morvane::testing::kHostCallSizes)
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << v->name << ", calls of " << frames << (inPlace ? ", in place" : ""));
                const auto plugin = TypeParam::make(*v);
                ASSERT_TRUE(plugin->activate(48000, 4096));
                const Channels in = drumChannels(v->channels, int(kAutomationFrames));
                const std::vector<Call> calls = callsOf(frames, kAutomationFrames, morvane::testing::kAutomation);
                EXPECT_TRUE(sameBits(pluginOutput<TypeParam>(*plugin, in, calls, inPlace),
                                     processorOutput(v->channels, 48000, in, calls)));
            }
}

// Only a change of a parameter's byte cuts the host's call: values of
// unknown or read-only parameters, values that round to the byte the machine
// has, and events of other kinds are no reason to call it at their frame, so
// the output is the machine's with its calls cut at the one change.
TYPED_TEST_P(PluginFormat, CutsTheCallOnlyWhereAByteChanges)
{
    const std::vector<ParamEvent> values = {{50, 77, 0.5}, {100, params::kAttack, 120}, {300, params::kAttack, 120.3},
                                            {400, 77, 3},  {450, plugin::kLiftId, 12},  {600, params::kRelease, 64}};
    for (const auto* v : TypeParam::variants()) {
        SCOPED_TRACE(v->name);
        const auto plugin = TypeParam::make(*v);
        ASSERT_TRUE(plugin->activate(44100, 1000));
        const Channels in = drumChannels(v->channels, 8000);
        Channels out(in.size(), std::vector<float>(in[0].size()));
        for (std::uint32_t at = 0; at < 8000; at += 1000)
            EXPECT_EQ(
                TypeParam::processAmongOtherEvents(*plugin, in, out, at, 1000, at ? std::vector<ParamEvent>{} : values),
                TypeParam::kProcessed);
        const std::vector<Call> calls = callsOf(1000, 8000, {{100, params::kAttack, 120}});
        EXPECT_TRUE(sameBits(out, processorOutput(v->channels, 44100, in, calls)));
        EXPECT_EQ(TypeParam::setting(*plugin, params::kRelease), 64);
    }
}

// A host may call with more frames than it announced, and with none.
TYPED_TEST_P(PluginFormat, TakesCallsLongerThanAnnouncedAndCallsOfNoFrames)
{
    for (const auto* v : TypeParam::variants()) {
        SCOPED_TRACE(v->name);
        const auto plugin = TypeParam::make(*v);
        ASSERT_TRUE(plugin->activate(44100, 64));
        const Channels in = drumChannels(v->channels, 20000);
        const std::vector<Call>& calls = morvane::testing::kLongAndEmptyCalls;
        EXPECT_TRUE(sameBits(pluginOutput<TypeParam>(*plugin, in, calls, false),
                             processorOutput(v->channels, 44100, in, calls)));
    }
}

// A NaN or infinite sample costs the machine its state, as it does the
// machine called alone; nothing else happens.
TYPED_TEST_P(PluginFormat, TakesNaNAndInfiniteAudio)
{
    for (const auto* v : TypeParam::variants()) {
        SCOPED_TRACE(v->name);
        const auto plugin = TypeParam::make(*v);
        ASSERT_TRUE(plugin->activate(44100, 512));
        const Channels in = morvane::testing::withNaNAndInfinities(drumChannels(v->channels, 8000));
        const std::vector<Call> calls = callsOf(512, 8000, {{0, params::kAttack, 110}});
        const Channels out = pluginOutput<TypeParam>(*plugin, in, calls, false);
        EXPECT_TRUE(sameBits(out, processorOutput(v->channels, 44100, in, calls)));
        EXPECT_TRUE(std::isfinite(out[0].back()));
    }
}

TYPED_TEST_P(PluginFormat, RefusesRatesTheMachineCannotRunAt)
{
    const auto plugin = TypeParam::make(*TypeParam::variants().front());
    for (double rate : {0.0, -44100.0, 0.4, std::numeric_limits<double>::quiet_NaN(), 3e9})
        EXPECT_FALSE(plugin->activate(rate)) << rate;
    EXPECT_TRUE(plugin->activate(1.0));
}

// Every step's text is the plugins' own (plugin/parameter_texts.h), and
// reads back as that step; Master Gain takes values between its steps too;
// what a user types is read in the parameter's unit.
TYPED_TEST_P(PluginFormat, ValueTextsGoBothWays)
{
    const auto plugin = TypeParam::make(*TypeParam::variants().back());
    for (int i = 0; i < params::kParameterCount; ++i)
        for (std::int32_t v = infoOf(i).minimum; v <= infoOf(i).maximum; ++v) {
            SCOPED_TRACE(::testing::Message() << infoOf(i).name << " " << v);
            const std::uint32_t id = plugin::pluginParameter(i).id;
            const std::string text = TypeParam::text(*plugin, id, v);
            char own[plugin::kParameterTextCapacity];
            plugin::parameterText(i, v, own, sizeof own);
            EXPECT_EQ(text, own);
            const std::optional<double> back = TypeParam::valueOf(*plugin, id, text.c_str());
            ASSERT_TRUE(back);
            EXPECT_NEAR(*back, v, 1e-9);  // VST3's normalised value goes through a division
        }
    EXPECT_EQ(TypeParam::text(*plugin, params::kMasterGain, 68), "+1.5 dB");
    EXPECT_EQ(TypeParam::text(*plugin, params::kMasterGain, 0), "-24.0 dB");
    EXPECT_EQ(TypeParam::text(*plugin, params::kBypass, 1), "On");
    EXPECT_EQ(TypeParam::text(*plugin, params::kDelay, 27.4), "2.47 ms");  // the value rounds to its step
    EXPECT_EQ(TypeParam::text(*plugin, plugin::kLiftId, 6), "+6.0 dB");
    const struct {
        std::uint32_t param;
        const char* typed;
        double value;
    } typed[] = {
        {params::kMasterGain, " +1.5 dB ", 68},
        {params::kMasterGain, "+1.50 dB", 68},
        {params::kMasterGain, "3", 72},
        {params::kBypass, "on", 1},
        {params::kBypass, "OFF", 0},
        {params::kAttack, "+32", 96},
        {params::kDelay, "2.5 ms", 27},
        {params::kDelay, "11.63", 128},
    };
    for (const auto& t : typed) EXPECT_NEAR(*TypeParam::valueOf(*plugin, t.param, t.typed), t.value, 1e-9) << t.typed;
    // "-1 dB" is -1 dB, not the nearest step's -1.125 dB.
    const std::optional<double> minusOne = TypeParam::valueOf(*plugin, params::kMasterGain, "-1 dB");
    ASSERT_TRUE(minusOne);
    EXPECT_EQ(TypeParam::text(*plugin, params::kMasterGain, *minusOne), "-1.0 dB");
    EXPECT_EQ(TypeParam::valueOf(*plugin, params::kAttack, "loud"), std::nullopt);
    EXPECT_EQ(TypeParam::valueOf(*plugin, params::kAttack, "96"), std::nullopt);  // 0.9.0's number, out of range
    // Running, the Delay's text gives its samples at the rate, and reads them.
    ASSERT_TRUE(plugin->activate(48000, 4096));
    EXPECT_EQ(TypeParam::text(*plugin, params::kDelay, 27), "2.47 ms (118 samples)");
    EXPECT_NEAR(*TypeParam::valueOf(*plugin, params::kDelay, "118 samples"), 27, 1e-9);
    EXPECT_EQ(TypeParam::valueOf(*plugin, plugin::kLiftId, "3"), std::nullopt);
    // A value that is no number has no text, a meter's ("+nan dB") as little
    // as a parameter's.
    for (std::uint32_t id : {std::uint32_t(params::kAttack), plugin::kLiftId, plugin::kCutId})
        for (double v : {NAN, INFINITY, -INFINITY})
            EXPECT_FALSE(TypeParam::givesText(*plugin, id, v)) << id << " " << v;
}

// Each call sends the host the gains the machine applied, as the meters'
// values, which the plugin shows from then on.
TYPED_TEST_P(PluginFormat, MetersReportTheGainsAppliedAsReadOnlyValues)
{
    using plugin::kCutId;
    using plugin::kLiftId;
    const auto plugin = TypeParam::make(*TypeParam::variants().front());
    ASSERT_TRUE(plugin->activate(44100, 1024));
    EXPECT_EQ(TypeParam::shown(*plugin, kLiftId), 0.0);
    Channels in = drumChannels(2, 44100), out = in;
    double liftSeen = 0, cutSeen = 0;
    for (std::uint32_t at = 0; at + 1024 <= in[0].size(); at += 1024) {
        TypeParam::process(*plugin, in, out, at, 1024,
                           at ? std::vector<ParamEvent>{}
                              : std::vector<ParamEvent>{{0, params::kAttack, 120}, {0, params::kRelease, 10}});
        const std::vector<ParamEvent> sent = TypeParam::sent(*plugin);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].id, kLiftId);
        EXPECT_EQ(sent[1].id, kCutId);
        EXPECT_EQ(sent[0].value, TypeParam::shown(*plugin, kLiftId));
        EXPECT_EQ(sent[1].value, TypeParam::shown(*plugin, kCutId));
        liftSeen = std::max(liftSeen, sent[0].value);
        cutSeen = std::min(cutSeen, sent[1].value);
    }
    EXPECT_GT(liftSeen, 3.0);
    EXPECT_LT(cutSeen, -3.0);
}

const std::vector<ParamEvent> kSavedSettings = {{0, params::kAttack, 100},
                                                {0, params::kDelay, 3},
                                                {0, params::kBypass, 1},
                                                {0, params::kSlowReleaseSmoothing, 128},
                                                {0, plugin::pluginParameter(plugin::kMix).id, 40},
                                                {0, plugin::pluginParameter(plugin::kStereoMode).id, 2},
                                                {0, plugin::pluginParameter(plugin::kDetectorLowPass).id, 0}};

// A new instance, running or not, takes the settings another one saved, and
// says nothing of it.
TYPED_TEST_P(PluginFormat, SavesAndRestoresItsSettings)
{
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        const auto saved = TypeParam::make(*TypeParam::variants().front());
        TypeParam::set(*saved, kSavedSettings);
        const std::vector<std::uint8_t> blob = TypeParam::save(*saved);
        EXPECT_EQ(blob.size(), TypeParam::kStateSize);
        const auto restored = TypeParam::make(*TypeParam::variants().front());
        if (active) {
            ASSERT_TRUE(restored->activate(44100));
        }
        const std::vector<std::string> said =
            TypeParam::said(*restored, [&] { EXPECT_TRUE(TypeParam::load(*restored, blob)); });
        EXPECT_EQ(TypeParam::settings(*restored), TypeParam::settings(*saved));
        EXPECT_TRUE(said.empty()) << said.front();
    }
}

// Master Gain keeps a value between its steps (-1.0 dB, not its nearest
// step's -1.125 dB) from the host's set through the value the plugin gives
// back and its text, its state and an instance that loads it, whose output
// is the processor's at that value.
TYPED_TEST_P(PluginFormat, KeepsMasterGainBetweenItsStepsThroughItsState)
{
    const auto* v = TypeParam::variants().front();
    const struct {
        double db;
        const char* text;
    } gains[] = {{-1.0, "-1.0 dB"}, {0.1, "+0.1 dB"}, {-23.9, "-23.9 dB"}, {-1.125, "-1.125 dB"},  // a step's own
                 {-24, "-24.0 dB"}, {24, "+24.0 dB"}};
    const Channels in = drumChannels(v->channels, 4096);
    for (const auto& g : gains) {
        SCOPED_TRACE(g.text);
        const double value = params::kMasterGainUnity + g.db / params::kMasterGainStepDb;
        const auto set = TypeParam::make(*v);
        TypeParam::set(*set, {{0, params::kMasterGain, value}});
        EXPECT_EQ(float(TypeParam::setting(*set, params::kMasterGain)), float(value));
        EXPECT_EQ(TypeParam::text(*set, params::kMasterGain, TypeParam::setting(*set, params::kMasterGain)), g.text);
        const std::vector<std::uint8_t> blob = TypeParam::save(*set);
        const auto loaded = TypeParam::make(*v);
        ASSERT_TRUE(TypeParam::load(*loaded, blob));
        EXPECT_EQ(float(TypeParam::setting(*loaded, params::kMasterGain)), float(value));
        EXPECT_EQ(TypeParam::save(*loaded), blob);
        ASSERT_TRUE(loaded->activate(44100, 512));
        EXPECT_TRUE(
            sameBits(pluginOutput<TypeParam>(*loaded, in, callsOf(512, 4096, {}), false),
                     processorOutput(v->channels, 44100, in, callsOf(512, 4096, {{0, params::kMasterGain, value}}))));
    }
}

// A state 0.9.0 saved (version 1: the machine's bytes alone) loads to 0.9.0's
// sound, the plugins' own controls at their defaults: the machine's output
// at those bytes, bit for bit, whether it loads before activation or after.
TYPED_TEST_P(PluginFormat, AStateTheReleasedPluginSavedLoadsToItsSound)
{
    constexpr params::ParameterBytes kReleased = {70, 0, 100, 30, 95, 0, 128, 64, 3, 110, 40};
    constexpr std::uint32_t kFrames = 12000;
    for (const auto* v : TypeParam::variants())
        for (bool active : {false, true}) {
            SCOPED_TRACE(::testing::Message() << v->name << (active ? ", loaded while active" : ""));
            const auto plugin = TypeParam::make(*v);
            if (active) {
                ASSERT_TRUE(plugin->activate(44100, 256));
            }
            ASSERT_TRUE(TypeParam::load(*plugin, morvane::testing::releasedState(kReleased)));
            if (!active) {
                ASSERT_TRUE(plugin->activate(44100, 256));
            }
            const Channels in = drumChannels(v->channels, int(kFrames));
            EXPECT_TRUE(sameBits(pluginOutput<TypeParam>(*plugin, in, callsOf(256, kFrames, {}), false),
                                 morvane::testing::machineOutput(v->channels, 44100, in, kReleased, 256)));
        }
}

// A blob that is not a state of this plugin leaves the settings as they are
// and says why in the host's log.
TYPED_TEST_P(PluginFormat, RefusesBadStateAndKeepsItsSettings)
{
    for (const auto* v : TypeParam::variants()) {
        const auto good = TypeParam::make(*v);
        TypeParam::set(*good, {{0, params::kRelease, 7}});
        for (const morvane::testing::BadState& c : morvane::testing::badStates(TypeParam::save(*good)))
            for (bool active : {false, true}) {
                SCOPED_TRACE(::testing::Message() << v->name << ", " << c.what << (active ? ", active" : ""));
                const auto plugin = TypeParam::make(*v);
                if (active) {
                    ASSERT_TRUE(plugin->activate(44100));
                }
                TypeParam::set(*plugin, {{0, params::kAttack, 99}, {0, params::kDelay, 50}});
                const auto before = TypeParam::settings(*plugin);
                const std::vector<std::string> said =
                    TypeParam::said(*plugin, [&] { EXPECT_FALSE(TypeParam::load(*plugin, c.blob)); });
                EXPECT_EQ(TypeParam::settings(*plugin), before);
                ASSERT_EQ(said.size(), 1u);
                EXPECT_NE(said[0].find("settings kept"), std::string::npos) << said[0];
            }
    }
}

// A state loaded on the host's main thread while its audio thread plays is
// taken whole at the audio thread's next call, and the threads share nothing
// unguarded (the native-tsan preset runs this under ThreadSanitizer). However
// the two interleave, the last state loaded is the one in force after them.
TYPED_TEST_P(PluginFormat, TakesAStateLoadedWhilePlayingAtItsNextCall)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows compilers' thread model has no std::thread: the Linux builds run this";
#elif defined(MORVANE_TESTS_UNDER_EMULATION)
    GTEST_SKIP() << "hangs under qemu-user's emulation of two threads: the native builds run this";
#else
    const auto* v = TypeParam::variants().front();
    const auto saved = TypeParam::make(*v);
    TypeParam::set(*saved, kSavedSettings);
    const std::vector<std::uint8_t> blob = TypeParam::save(*saved);
    const auto plugin = TypeParam::make(*v);
    ASSERT_TRUE(plugin->activate(44100, 64));
    const std::vector<std::uint8_t> defaults = TypeParam::save(*plugin);
    constexpr std::uint32_t kFrames = 64, kCalls = 100;
    Channels in = drumChannels(v->channels, int(kFrames * kCalls)), out = in;
    // The audio thread's calls are counted, not ended by a flag, so that no
    // thread waits on another being scheduled (qemu's emulation starved one).
    std::thread audio([&] {
        for (std::uint32_t call = 0; call < 4 * kCalls; ++call)
            TypeParam::process(*plugin, in, out, (call % kCalls) * kFrames, kFrames, {});
    });
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(TypeParam::load(*plugin, i % 2 ? blob : defaults));
        EXPECT_EQ(TypeParam::save(*plugin).size(), blob.size());  // a host saving meanwhile
    }
    EXPECT_TRUE(TypeParam::load(*plugin, blob));
    audio.join();
    EXPECT_EQ(TypeParam::settings(*plugin), TypeParam::settings(*saved));
    TypeParam::process(*plugin, in, out, 0, kFrames, {});
    EXPECT_EQ(TypeParam::settings(*plugin), TypeParam::settings(*saved));
#endif
}

// The meters a host shows on its main thread while the audio thread plays
// are read with nothing unguarded (for ThreadSanitizer: nothing else passes
// between the threads here that could order the two).
TYPED_TEST_P(PluginFormat, MetersReadWhilePlayingShareNothingUnguarded)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows compilers' thread model has no std::thread: the Linux builds run this";
#elif defined(MORVANE_TESTS_UNDER_EMULATION)
    GTEST_SKIP() << "hangs under qemu-user's emulation of two threads: the native builds run this";
#else
    const auto* v = TypeParam::variants().front();
    const auto plugin = TypeParam::make(*v);
    TypeParam::set(*plugin, {{0, params::kAttack, 120}});  // shaping, so that the meters move
    ASSERT_TRUE(plugin->activate(44100, 64));
    constexpr std::uint32_t kFrames = 64, kCalls = 100;
    Channels in = drumChannels(v->channels, int(kFrames * kCalls)), out = in;
    std::thread audio([&] {
        for (std::uint32_t call = 0; call < 4 * kCalls; ++call)
            TypeParam::process(*plugin, in, out, (call % kCalls) * kFrames, kFrames, {});
    });
    for (int i = 0; i < 200; ++i) {
        EXPECT_GE(TypeParam::shown(*plugin, plugin::kLiftId), 0.0);
        EXPECT_LE(TypeParam::shown(*plugin, plugin::kCutId), 0.0);
    }
    audio.join();
#endif
}

REGISTER_TYPED_TEST_SUITE_P(PluginFormat, GivesTheMachinesOutputCutAtTheHostsCallsAndChanges,
                            CutsTheCallOnlyWhereAByteChanges, TakesCallsLongerThanAnnouncedAndCallsOfNoFrames,
                            TakesNaNAndInfiniteAudio, RefusesRatesTheMachineCannotRunAt, ValueTextsGoBothWays,
                            MetersReportTheGainsAppliedAsReadOnlyValues, SavesAndRestoresItsSettings,
                            KeepsMasterGainBetweenItsStepsThroughItsState, RefusesBadStateAndKeepsItsSettings,
                            TakesAStateLoadedWhilePlayingAtItsNextCall, MetersReadWhilePlayingShareNothingUnguarded,
                            AStateTheReleasedPluginSavedLoadsToItsSound);

}  // namespace
