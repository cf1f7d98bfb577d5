// The plugins' controls glide: no change makes the gain jump between two
// frames by more than about 1 dB beyond what the static settings do there;
// bypass and Delay crossfade with no step beyond the signal's own and no
// latency change; with the controls still, the output is the machine's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "params/parameter_block.h"
#include "plugin/plugin_processor.h"
#include "testing/bit_compare.h"
#include "testing/drum_kit.h"
#include "testing/parameter_bytes.h"
#include "testing/plugin_reference.h"

namespace {

namespace params = morvane::params;
namespace plugin = morvane::plugin;
using morvane::testing::Channels;

constexpr int kRate = 44100;

// The processor as a host drives it, its controls set between runs.
struct Host {
    explicit Host(int channels) : processor(channels, kRate)
    {
        for (int i = 0; i < plugin::kPluginParameterCount; ++i) {
            values[i] = morvane::testing::pluginValues(morvane::testing::kDefaultBytes)[i];
            controls[i] = &values[i];
        }
        processor.activate();
    }

    void set(int param, float value) { values[param] = value; }

    // Frames `from` .. `from + frames` of `in` into `out`, in calls of `call`.
    void run(const Channels& in, Channels& out, std::size_t from, std::size_t frames, std::size_t call = 256)
    {
        for (std::size_t done = 0; done < frames; done += call) {
            const auto n = std::uint32_t(std::min(call, frames - done));
            const float* x[2] = {in[0].data() + from + done, in.back().data() + from + done};
            float* y[2] = {out[0].data() + from + done, out.back().data() + from + done};
            processor.applyControls(controls);
            processor.run(x, y, n);
            processor.publishMeters();
        }
    }

    float values[plugin::kPluginParameterCount];
    const float* controls[plugin::kPluginParameterCount];
    plugin::PluginProcessor processor;
};

struct Setting {
    int param;
    float value;
};

// The stereo processor's output for `in` at `settings`, `param` going to
// `to` at frame `at` (no change for an `at` past the end).
Channels shaped(const Channels& in, const std::vector<Setting>& settings, int param, float to, std::size_t at)
{
    Host host(2);
    for (const Setting& s : settings) host.set(s.param, s.value);
    Channels out = in;
    const std::size_t length = in[0].size();
    const std::size_t first = std::min(at, length);
    host.run(in, out, 0, first);
    host.set(param, to);
    host.run(in, out, first, length - first);
    return out;
}

double gainDb(const Channels& in, const Channels& out, std::size_t n, int latency)
{
    return 20.0 * std::log10(std::abs(double(out[0][n]) / double(in[0][n - latency])));
}

// The largest step of the gain from one frame to the next over frames
// from .. to, beyond the largest step that the static outputs at the
// settings on the glide's way take there; only where the delayed input
// sounds, so that the gain is known.
double excessGainStepDb(const Channels& in, const Channels& glided, const std::vector<Channels>& statics, int latency,
                        std::size_t from, std::size_t to)
{
    double worst = 0.0;
    for (std::size_t n = from; n + 1 < to; ++n) {
        if (std::abs(in[0][n - latency]) < 1e-4f || std::abs(in[0][n + 1 - latency]) < 1e-4f) continue;
        auto step = [&](const Channels& y) {
            return std::abs(gainDb(in, y, n + 1, latency) - gainDb(in, y, n, latency));
        };
        double staticStep = 0.0;
        for (const Channels& y : statics) staticStep = std::max(staticStep, step(y));
        worst = std::max(worst, step(glided) - staticStep);
    }
    return worst;
}

// The largest step of a signal from one frame to the next.
float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float worst = 0.0f;
    for (std::size_t n = from; n + 1 < to; ++n) worst = std::max(worst, std::abs(x[n + 1] - x[n]));
    return worst;
}

Channels sine(std::size_t frames, double hz, float amplitude)
{
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate));
    return {x, x};
}

// A kick at 0 and 1 s, a snare at 0.5 s, hats between.
const Channels& drums()
{
    using morvane::testing::kHat, morvane::testing::kKick, morvane::testing::kSnare;
    static const Channels loop =
        morvane::testing::drumLoop(66150, {{kKick, 0}, {kHat, 11025}, {kSnare, 22050}, {kHat, 33075}, {kKick, 44100}});
    return loop;
}

constexpr std::size_t kKickAt = 44100;
constexpr int kDefaultLatency = 109;  // Delay 27 at 44.1 kHz

// Every control swung end to end, each way, 2 ms into the second kick (its
// attack) and 150 ms into it (its tail), with shaping strong enough that
// the detector's settings are heard. A glide passes through the settings
// between its ends, whose own gains may move faster than the ends' do.
TEST(Glides, NoControlChangeMakesTheGainJumpBeyondTheStaticSettings)
{
    const std::vector<Setting> strong = {{params::kAttack, 128}, {params::kRelease, 0}};
    const int swung[] = {params::kMasterGain,
                         params::kAttack,
                         params::kRelease,
                         params::kFastAttackSmoothing,
                         params::kFastReleaseSmoothing,
                         params::kSlowAttackSmoothing,
                         params::kSlowReleaseSmoothing,
                         params::kAttackDetectorDecay,
                         params::kReleaseDetectorDecay};
    const Channels& in = drums();
    for (const int param : swung)
        for (const std::size_t at : {kKickAt + 88, kKickAt + 6615})
            for (const auto& [from, to] : {std::pair{0.0f, 128.0f}, std::pair{128.0f, 0.0f}}) {
                SCOPED_TRACE(::testing::Message()
                             << "parameter " << param << " from " << from << " to " << to << " at frame " << at);
                std::vector<Setting> settings = strong;
                std::erase_if(settings, [&](const Setting& s) { return s.param == param; });
                settings.push_back({param, from});
                const Channels glided = shaped(in, settings, param, to, at);
                std::vector<Channels> statics;
                for (float passed = 0; passed <= 128; passed += 8) {
                    settings.back().value = passed;
                    statics.push_back(shaped(in, settings, param, passed, 0));
                }
                const double excess = excessGainStepDb(in, glided, statics, kDefaultLatency, at, at + 4410);
                EXPECT_LT(excess, 1.0);
            }
}

// Bypass on and off on a sine, shaped hard (+12 dB and the attack at its
// most): the output moves between the two no faster than either moves on
// its own, and the latency stays.
TEST(Glides, BypassCrossfadesAtTheSameLatency)
{
    const Channels in = sine(44100, 441.0, 0.25f);
    Host host(2);
    host.set(params::kMasterGain, 96);
    host.set(params::kAttack, 128);
    Channels out = in;
    host.run(in, out, 0, 10000);
    const std::int32_t latency = host.processor.latencyFrames();
    const float shapedStep = largestStep(out[0], 5000, 10000);
    host.set(params::kBypass, 1);
    host.run(in, out, 10000, 10000, 100);
    EXPECT_EQ(host.processor.latencyFrames(), latency);
    for (std::size_t n = 15000; n < 20000; ++n) ASSERT_EQ(out[0][n], in[0][n - latency]) << n;  // exactly the input
    host.set(params::kBypass, 0);
    host.run(in, out, 20000, 24100, 33);
    EXPECT_EQ(host.processor.latencyFrames(), latency);
    EXPECT_LE(largestStep(out[0], 5000, 44100), shapedStep * 1.01f);
}

// A Delay change while a sine plays crossfades from the old delay to the
// new: the output steps no further than the sine does.
TEST(Glides, DelayChangeCrossfades)
{
    const Channels in = sine(30000, 441.0, 0.5f);
    for (const auto& [from, to] : {std::pair{27.0f, 100.0f}, std::pair{100.0f, 3.0f}, std::pair{27.0f, 0.0f}}) {
        SCOPED_TRACE(::testing::Message() << "Delay " << from << " to " << to);
        Host host(2);
        host.set(params::kDelay, from);
        Channels out = in;
        host.run(in, out, 0, 10000);
        host.set(params::kDelay, to);
        host.run(in, out, 10000, 20000, 64);
        // A linear crossfade of two sines of amplitude A over F frames adds
        // at most 2A / F to a step.
        const float fadeFrames = 441.0f;
        EXPECT_LE(largestStep(out[0], 3000, 30000), largestStep(in[0], 0, 30000) + 2 * 0.5f / fadeFrames);
        const auto frames = params::compensationDelayFrames(std::int32_t(to), kRate);
        EXPECT_EQ(host.processor.latencyFrames(), *frames);
        EXPECT_EQ(out[0][25000], in[0][25000 - *frames]);  // after the fade, the new delay alone
    }
}

// While controls glide, a run cut into calls at whole blocks gives what one
// call gives, bit for bit, as with the controls still.
TEST(Glides, CallsCutAtWholeBlocksGiveWhatOneCallGives)
{
    const Channels& in = drums();
    Channels whole = in, cut = in;
    Host one(2), pieces(2);
    for (Host* h : {&one, &pieces}) {
        h->run(in, h == &one ? whole : cut, 0, kKickAt);
        h->set(params::kAttack, 128);
        h->set(params::kMasterGain, 30.5f);
        h->set(params::kFastAttackSmoothing, 10);
        h->set(params::kReleaseDetectorDecay, 0);
    }
    one.run(in, whole, kKickAt, 7000, 70);
    for (std::size_t done = 0; done < 7000; done += 70) {
        pieces.run(in, cut, kKickAt + done, 32, 32);
        pieces.run(in, cut, kKickAt + done + 32, 32, 32);
        pieces.run(in, cut, kKickAt + done + 64, 6, 6);
    }
    EXPECT_TRUE(morvane::testing::sameBits(whole, cut));
}

// With the controls still the plugins give the machine's own output, in any
// host call sizes; bypassed, the input delayed, exactly.
TEST(Glides, StillControlsGiveTheMachinesOutput)
{
    constexpr params::ParameterBytes bytes = {70, 0, 110, 30, 90, 110, 80, 70, 50, 90, 40};
    const Channels& loop = drums();
    for (const int channels : {1, 2})
        for (const std::uint32_t frames : {1u, 7u, 256u, 4096u}) {
            SCOPED_TRACE(::testing::Message() << channels << " channels, calls of " << frames);
            const Channels in(loop.begin(), loop.begin() + channels);
            std::vector<morvane::testing::ParamEvent> atStart;
            for (int i = 0; i < params::kParameterCount; ++i)
                atStart.push_back({0, std::uint32_t(i), double(bytes[i])});
            const auto calls = morvane::testing::callsOf(frames, std::uint32_t(in[0].size()), atStart);
            EXPECT_TRUE(
                morvane::testing::sameBits(morvane::testing::processorOutput(channels, kRate, in, calls),
                                           morvane::testing::machineOutput(channels, kRate, in, bytes, frames)));
        }
}

}  // namespace
