// The LV2 plugin as a host loads it: its descriptors, the latency it reports
// against the delay its audio has, how control values become parameter
// bytes, and that its output is the machine's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/gain_meters.h"
#include "host/in_process_host.h"
#include "lv2_plugin_host.h"
#include "params/parameter_values.h"
#include "testing/bit_compare.h"
#include "testing/plugin_reference.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;
using morvane::testing::PluginInstance;
using plugin::Variant;
using Channels = std::vector<std::vector<float>>;

// The frames of delay that Delay byte v gives at `rate`, by the machine's own rule.
int delayFrames(int v, std::int32_t rate = 44100) { return int(*params::compensationDelayFrames(v, rate)); }
constexpr int kDefaultDelay = morvane::testing::kDefaultBytes[params::kDelay];

TEST(Lv2Plugin, OffersTheStereoAndTheMonoPlugin)
{
    ASSERT_NE(morvane::testing::pluginDescriptor(0), nullptr);
    ASSERT_NE(morvane::testing::pluginDescriptor(1), nullptr);
    EXPECT_STREQ(morvane::testing::pluginDescriptor(0)->URI, "urn:kv:morvane2");
    EXPECT_STREQ(morvane::testing::pluginDescriptor(1)->URI, "urn:kv:morvane2:mono");
    EXPECT_EQ(morvane::testing::pluginDescriptor(2), nullptr);
}

TEST(Lv2Plugin, RefusesRatesTheMachineCannotRunAt)
{
    const LV2_Descriptor* d = morvane::testing::pluginDescriptor(0);
    for (double rate : {0.0, -44100.0, 0.4, std::numeric_limits<double>::quiet_NaN(), 3e9})
        EXPECT_EQ(d->instantiate(d, rate, "", nullptr), nullptr) << rate;
}

// The host's rate rounds to the nearest whole Hz; the plugin takes it where
// that is a rate the machine takes, 1 to 2147483647 Hz, as the library and
// the render tool do.
TEST(Lv2Plugin, TakesEveryRateThatRoundsToOneTheMachineTakes)
{
    const LV2_Descriptor* d = morvane::testing::pluginDescriptor(0);
    const struct {
        double rate;
        bool taken;
    } cases[] = {
        {0.49, false},        {0.5, true},          {1.0, true},          {44100.4, true},
        {2147483646.6, true}, {2147483647.0, true}, {2147483647.4, true}, {2147483647.5, false},
    };
    for (const auto& c : cases) {
        LV2_Handle handle = d->instantiate(d, c.rate, "", nullptr);
        EXPECT_EQ(handle != nullptr, c.taken) << std::fixed << c.rate;
        if (handle) d->cleanup(handle);
    }
}

// Frames from the start of `in` to its first non-zero sample, for each
// channel that has one.
int firstSoundAt(const std::vector<float>& x)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f) return int(i);
    return -1;
}

Channels impulses(const Variant& v, int frames, int at)
{
    Channels in(v.channels, std::vector<float>(frames, 0.0f));
    for (auto& ch : in) ch[at] = 0.5f;
    in.back()[at] = -0.5f;
    return in;
}

// With both amounts at 0 and the gain at 0 dB the machine only delays, so an
// impulse shows the delay the audio has; the plugin must report exactly that.
TEST(Lv2Plugin, ReportsTheDelayItsAudioHas)
{
    const struct {
        const Variant& variant;
        double rate;
        float delay;
        float bypass;
        int frames;
    } cases[] = {
        {plugin::kMono, 44100, kDefaultDelay, 0, delayFrames(kDefaultDelay)},  // not the 120 the rate preparation sets
        {plugin::kStereo, 44100, kDefaultDelay, 0, delayFrames(kDefaultDelay)},
        {plugin::kStereo, 48000, 27, 0, 118},
        {plugin::kMono, 48000, 0, 0, 1},
        {plugin::kMono, 44100, 128, 0, 513},
        {plugin::kStereo, 192000, 128, 0, 2048},  // the ring's length bounds it
        {plugin::kMono, 44100, 27, 1, 109},       // bypassed audio keeps the latency
        {plugin::kStereo, 96000, 100, 1, 871},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.variant.lv2Uri << " at " << c.rate << " Delay " << c.delay << " Bypass " << c.bypass);
        PluginInstance plugin(c.variant, c.rate);
        plugin.control(params::kDelay) = c.delay;
        plugin.control(params::kBypass) = c.bypass;
        const int at = 10;
        const Channels out = plugin.process(impulses(c.variant, 2200, at), 64);
        EXPECT_EQ(plugin.latency, float(c.frames));
        for (const auto& ch : out) EXPECT_EQ(firstSoundAt(ch) - at, c.frames);
    }
}

// Control values round to the nearest byte (halves away from zero) and stay
// within the parameter's range; a value that is not a number is the default.
TEST(Lv2Plugin, TurnsControlValuesIntoTheNearestByteInRange)
{
    const struct {
        float delay;
        float bypass;
        float latency;  // Delay byte v at 44.1 kHz: 4 v + 1 frames
        bool bypassed;  // the output is the input delayed, unshaped
    } cases[] = {
        {26.6f, 0, 109, false}, {26.4f, 0, 105, false},
        {26.5f, 0, 109, false}, {500.0f, 0, 513, false},
        {-3.0f, 0, 1, false},   {std::numeric_limits<float>::quiet_NaN(), 0, float(delayFrames(kDefaultDelay)), false},
        {27, 0.4f, 109, false}, {27, 0.6f, 109, true},
        {27, 7.0f, 109, true},  {27, -1.0f, 109, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Delay " << c.delay << " Bypass " << c.bypass);
        PluginInstance plugin(plugin::kMono, 44100);
        plugin.control(params::kDelay) = c.delay;
        plugin.control(params::kBypass) = c.bypass;
        plugin.control(params::kMasterGain) = 96;
        const int at = 10;
        const Channels out = plugin.process(impulses(plugin::kMono, 1024, at), 64);
        EXPECT_EQ(plugin.latency, c.latency);
        EXPECT_EQ(std::abs(out[0][at + int(c.latency)]) == 0.5f, c.bypassed);
    }
}

// What the plugin's host does through the machine's own interface: the rate
// prepared, every byte applied, a byte applied again where it changes, one
// processing call per run.
Channels drumChannels(const Variant& v, int frames)
{
    Channels in{morvane::testing::drumLike(frames)};
    if (v.channels == 2) in.push_back(morvane::testing::drumLike(frames, 7000, 3));
    return in;
}

// LV2 hosts change controls between runs: a change takes effect where the
// run after it begins.
TEST(Lv2Plugin, GivesTheProcessorsOutputWhateverTheHostsCallSizes)
{
    constexpr params::ParameterBytes bytes = {70, 0, 110, 30, 90, 110, 80, 70, 50, 90, 40};
    // The plugins' own controls, each off its default: Mix 60 %, Unlinked,
    // the detector high-passed, the ceiling on at -3.0 dB.
    const std::pair<int, float> kOwnControls[] = {{plugin::kMix, 60},
                                                  {plugin::kStereoMode, 1},
                                                  {plugin::kDetectorHighPass, 40},
                                                  {plugin::kCeiling, 1},
                                                  {plugin::kCeilingLevel, 210}};
    constexpr std::uint32_t kAttackDownAt = 30000;
    const int length = 44100;
    for (const Variant* v : plugin::kVariants)
        for (std::uint32_t frames : {1u, 31u, 32u, 33u, 300u, 1000u, 4096u})
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << v->lv2Uri << ", " << frames << " frames a call" << (inPlace ? ", in place" : ""));
                PluginInstance plugin(*v, 48000);
                std::vector<morvane::testing::ParamEvent> events;
                for (int i = 0; i < params::kParameterCount; ++i) {
                    plugin.control(i) = bytes[i];
                    events.push_back({0, std::uint32_t(i), double(bytes[i])});
                }
                for (const auto& [param, value] : kOwnControls) {
                    plugin.control(param) = value;
                    events.push_back({0, plugin::pluginParameter(param).id, value});
                }
                events.push_back({kAttackDownAt / frames * frames, params::kAttack, 20});
                Channels in = drumChannels(*v, length);
                Channels out(v->channels, std::vector<float>(length));
                Channels& target = inPlace ? in : out;
                for (std::size_t done = 0; done < std::size_t(length); done += frames) {
                    if (done <= kAttackDownAt && kAttackDownAt < done + frames) plugin.control(params::kAttack) = 20;
                    plugin.run(in, target, done, std::uint32_t(std::min<std::size_t>(frames, length - done)));
                }
                EXPECT_TRUE(morvane::testing::sameBits(
                    target, morvane::testing::processorOutput(v->channels, 48000, drumChannels(*v, length),
                                                              morvane::testing::callsOf(frames, length, events))));
            }
}

TEST(Lv2Plugin, StartsAfreshOnEveryActivation)
{
    for (const Variant* v : plugin::kVariants) {
        SCOPED_TRACE(v->lv2Uri);
        PluginInstance fresh(*v, 44100);
        PluginInstance reused(*v, 44100);
        fresh.control(params::kAttack) = reused.control(params::kAttack) = 120;
        reused.process(drumChannels(*v, 20000), 512);
        reused.activate();
        const Channels again = reused.process(drumChannels(*v, 20000), 512);
        EXPECT_TRUE(morvane::testing::sameBits(again, fresh.process(drumChannels(*v, 20000), 512)));
        EXPECT_EQ(reused.latency, float(delayFrames(kDefaultDelay)));
    }
}

// A quiet noise floor (-100 dBFS) with one loud hit half a second in, its
// tail dying away: every frame of the delayed input is non-zero, so output
// over delayed input shows the gain of every frame past the latency.
Channels hitOverQuietFloor(const Variant& v, int frames)
{
    Channels in;
    for (int ch = 0; ch < v.channels; ++ch) {
        std::vector<float> x = morvane::testing::noise(frames, 1e-5f, 11 + ch);
        const std::vector<float> hit = morvane::testing::drumLike(frames / 2, frames, 3 + ch);
        for (std::size_t i = 0; i < hit.size(); ++i) x[frames / 2 + i] += hit[i] / float(ch + 1);
        in.push_back(std::move(x));
    }
    return in;
}

Channels silence(const Variant& v, int frames) { return Channels(v.channels, std::vector<float>(frames, 0.0f)); }

// Lift and cut in dB of the gains output / input `latency` frames earlier
// over frames [from, to) of every channel.
std::pair<double, double> metersOfRatios(const Channels& in, const Channels& out, int latency, int from, int to)
{
    double lowest = 1.0, highest = 1.0;  // a gain of 1 is neither lift nor cut
    for (std::size_t ch = 0; ch < in.size(); ++ch)
        for (int n = from; n < to; ++n) {
            const double gain = double(out[ch][n]) / in[ch][n - latency];
            lowest = std::min(lowest, gain);
            highest = std::max(highest, gain);
        }
    return {20.0 * std::log10(highest), 20.0 * std::log10(lowest)};
}

// Every run's meters against the gains of that run's frames: from output over
// delayed input, or as fixed figures.
TEST(Lv2Plugin, MetersShowTheHighestAndLowestGainOfTheRun)
{
    using Setting = std::pair<params::ParameterIndex, float>;
    constexpr bool kFromRatios = true;
    const struct {
        const char* what;
        std::vector<Setting> settings;
        Channels (*signal)(const Variant&, int);
        bool fromRatios;
        float lift;  // fixed figures, or the least the ratios must reach somewhere
        float cut;
    } cases[] = {
        {"a loud hit, Attack 110", {{params::kAttack, 110}}, hitOverQuietFloor, kFromRatios, 6, 0},
        {"a decaying tail, Release 20", {{params::kRelease, 20}}, hitOverQuietFloor, kFromRatios, 0, -20},
        {"both, beyond the scales",
         {{params::kMasterGain, 128}, {params::kAttack, 128}, {params::kRelease, 0}},
         hitOverQuietFloor,
         kFromRatios,
         float(engine::kLiftScale.maximumDb),
         float(engine::kCutScale.minimumDb)},
        {"neutral settings", {}, drumChannels, !kFromRatios, 0, 0},
        {"bypassed",
         {{params::kBypass, 1}, {params::kAttack, 110}, {params::kRelease, 20}, {params::kMasterGain, 96}},
         drumChannels,
         !kFromRatios,
         0,
         0},
        {"silence", {{params::kAttack, 110}, {params::kRelease, 20}}, silence, !kFromRatios, 0, 0},
        {"MasterGain 64, no shaping", {{params::kMasterGain, 64}}, hitOverQuietFloor, !kFromRatios, 0, 0},
        {"MasterGain 96, no shaping", {{params::kMasterGain, 96}}, drumChannels, !kFromRatios, 12, 0},
        {"MasterGain 32, no shaping", {{params::kMasterGain, 32}}, drumChannels, !kFromRatios, 0, -12},
    };
    const int frames = 44100;
    // Across the plugin's own calls of the machine, and longer than the
    // meters' hold (100 ms, and a quarter of it more at most), so that each
    // run shows its own gains.
    const std::uint32_t runFrames = 6000;
    for (const Variant* v : plugin::kVariants)
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << v->lv2Uri << ", " << c.what);
            PluginInstance plugin(*v, 44100);
            for (const auto& [parameter, value] : c.settings) plugin.control(parameter) = value;
            Channels in = c.signal(*v, frames);
            Channels out(v->channels, std::vector<float>(frames));
            double liftReached = 0.0, cutReached = 0.0;
            for (int at = 0; at + int(runFrames) <= frames; at += runFrames) {
                plugin.run(in, out, at, runFrames);
                if (!c.fromRatios) {
                    ASSERT_NEAR(plugin.lift, c.lift, 1e-4) << "run at " << at;
                    ASSERT_NEAR(plugin.cut, c.cut, 1e-4) << "run at " << at;
                    if (c.lift == 0) {
                        ASSERT_EQ(plugin.lift, 0.0f);  // exactly: no gain at all
                    }
                    if (c.cut == 0) {
                        ASSERT_EQ(plugin.cut, 0.0f);
                    }
                    continue;
                }
                const int latency = int(plugin.latency);
                if (at < latency) continue;  // the ring's first frames hold no input
                const auto [lift, cut] = metersOfRatios(in, out, latency, at, at + runFrames);
                ASSERT_NEAR(plugin.lift, std::min(lift, engine::kLiftScale.maximumDb), 0.1) << "run at " << at;
                ASSERT_NEAR(plugin.cut, std::max(cut, engine::kCutScale.minimumDb), 0.1) << "run at " << at;
                liftReached = std::max(liftReached, lift);
                cutReached = std::min(cutReached, cut);
            }
            if (c.fromRatios) {
                EXPECT_GE(liftReached, c.lift);
                EXPECT_LE(cutReached, c.cut);
            }
        }
}

// A host that reads the meters 30 times a second (runs of 1470 frames at
// 44.1 kHz) sees every hit: each run's gains stay on the meters for at least
// 100 ms of audio (the two runs after it here), and are gone 125 ms after it
// (by the fourth).
TEST(Lv2Plugin, MetersHoldEachExtremeForAtLeast100ms)
{
    const int frames = 44100;
    const int runFrames = 1470;
    const int holdRuns = 3;  // 4410 frames
    for (const Variant* v : plugin::kVariants) {
        SCOPED_TRACE(v->lv2Uri);
        PluginInstance plugin(*v, 44100);
        plugin.control(params::kAttack) = 110;
        plugin.control(params::kRelease) = 20;
        Channels in = hitOverQuietFloor(*v, frames);
        Channels out(v->channels, std::vector<float>(frames));
        std::vector<std::pair<double, double>> own, shown;  // lift and cut of each run
        for (int at = 0; at + runFrames <= frames; at += runFrames) {
            plugin.run(in, out, at, runFrames);
            const int latency = int(plugin.latency);
            // The ring's first frames hold no input, and count for nothing.
            const auto [lift, cut] = metersOfRatios(in, out, latency, std::max(at, latency), at + runFrames);
            own.emplace_back(std::min(lift, engine::kLiftScale.maximumDb), std::max(cut, engine::kCutScale.minimumDb));
            shown.emplace_back(plugin.lift, plugin.cut);
        }
        int liftShownAtPeak = 0;
        double peak = 0.0;
        for (const auto& o : own) peak = std::max(peak, o.first);
        ASSERT_GT(peak, 3.0);
        for (std::size_t k = 1; k < own.size(); ++k) {
            double liftSince = 0.0, cutSince = 0.0;
            for (std::size_t j = k >= holdRuns ? k - holdRuns : 0; j <= k; ++j) {  // at most
                liftSince = std::max(liftSince, own[j].first);
                cutSince = std::min(cutSince, own[j].second);
            }
            double liftHeld = own[k].first, cutHeld = own[k].second;
            for (std::size_t j = k >= holdRuns - 1 ? k - (holdRuns - 1) : 0; j <= k; ++j) {  // at least
                liftHeld = std::max(liftHeld, own[j].first);
                cutHeld = std::min(cutHeld, own[j].second);
            }
            EXPECT_GE(shown[k].first, liftHeld - 0.1) << "run " << k;
            EXPECT_LE(shown[k].first, liftSince + 0.1) << "run " << k;
            EXPECT_LE(shown[k].second, cutHeld + 0.1) << "run " << k;
            EXPECT_GE(shown[k].second, cutSince - 0.1) << "run " << k;
            liftShownAtPeak += shown[k].first >= peak - 0.1;
        }
        EXPECT_GE(liftShownAtPeak, holdRuns);
    }
}

TEST(Lv2Plugin, OutputIsTheSameWithTheMetersConnectedOrNot)
{
    for (const Variant* v : plugin::kVariants) {
        SCOPED_TRACE(v->lv2Uri);
        PluginInstance metered(*v, 48000, morvane::testing::Meters::connected);
        PluginInstance unmetered(*v, 48000, morvane::testing::Meters::unconnected);
        for (PluginInstance* p : {&metered, &unmetered}) {
            p->control(params::kAttack) = 120;
            p->control(params::kRelease) = 10;
            p->control(params::kMasterGain) = 70;
        }
        const Channels withMeters = metered.process(drumChannels(*v, 30000), 300);
        const Channels without = unmetered.process(drumChannels(*v, 30000), 300);
        EXPECT_TRUE(morvane::testing::sameBits(withMeters, without));
        EXPECT_GE(metered.lift, 0.0f);  // written
        EXPECT_LE(metered.cut, 0.0f);
        EXPECT_EQ(unmetered.lift, -1.0f);  // never written
        EXPECT_EQ(unmetered.cut, 1.0f);
    }
}

// Hosts must connect the latency port; one that does not still gets the
// machine's output.
TEST(Lv2Plugin, RunsWithTheLatencyPortLeftUnconnected)
{
    for (const Variant* v : plugin::kVariants) {
        SCOPED_TRACE(v->lv2Uri);
        PluginInstance connected(*v, 44100);
        PluginInstance unconnected(*v, 44100);
        unconnected.disconnectLatency();
        EXPECT_TRUE(morvane::testing::sameBits(unconnected.process(drumChannels(*v, 5000), 512),
                                               connected.process(drumChannels(*v, 5000), 512)));
    }
}

}  // namespace
