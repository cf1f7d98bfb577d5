// The engine's stages beside the machine's shaping: at their defaults the
// machine's output; each stage's defining property, bit for bit where it is
// exact (Mix 0 and 1, the stereo modes as two mono machines, the detector
// filter as the core hearing the filtered input); the ceiling over hostile
// input; the filter measured on a kick and a bass; and no switch stepping
// further than the signals do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "dsp/detector_filter.h"
#include "dsp/mid_side.h"
#include "engine/gliding_engine.h"
#include "testing/bit_compare.h"
#include "testing/drum_kit.h"
#include "testing/parameter_bytes.h"
#include "testing/test_signals.h"

namespace {

namespace dsp = morvane::dsp;
namespace engine = morvane::engine;
namespace params = morvane::params;
namespace mt = morvane::testing;
using engine::Stages;
using engine::StereoMode;

constexpr int kRate = 44100;
constexpr std::int32_t kCall = 256;

// The engine as a plugin starts it: every byte and the stages at once, then
// calls of at most kCall frames over interleaved audio.
struct Engine {
    Engine(int channels, const params::ParameterBytes& bytes, const Stages& stages, int rate = kRate)
        : e(channels), channels_(channels)
    {
        e.prepareRate(rate);
        e.lookForOverFullScale(true);
        params::ParameterBlock all;
        std::copy(bytes.begin(), bytes.end(), all.bytes);
        e.setTargets(all);
        e.setStages(stages);
    }

    // Frames from .. from + frames of x, in place.
    void run(std::vector<float>& x, std::size_t from, std::size_t frames, std::int32_t call = kCall)
    {
        const int width = channels();
        for (std::size_t done = 0; done < frames; done += std::size_t(call)) {
            const auto n = std::int32_t(std::min<std::size_t>(std::size_t(call), frames - done));
            e.process(x.data() + width * (from + done), n);
            overs.push_back(e.overFullScale());
            acted |= e.ceilingActed();
        }
    }
    std::vector<float> output(std::vector<float> x)
    {
        run(x, 0, x.size() / channels());
        return x;
    }
    int channels() const { return channels_; }

    engine::GlidingEngine e;
    int channels_;
    std::vector<bool> overs;
    bool acted = false;
};

std::vector<float> interleaved(const mt::Channels& c) { return mt::interleave(c[0], c[1]); }

std::vector<float> channelOf(const std::vector<float>& x, int ch)
{
    std::vector<float> c(x.size() / 2);
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = x[2 * i + ch];
    return c;
}

// Real drums, in stereo: kicks, a snare and hats over two seconds.
const std::vector<float>& drums()
{
    using mt::kHat, mt::kKick, mt::kSnare;
    static const std::vector<float> loop = interleaved(mt::drumLoop(
        88200, {{kKick, 0}, {kHat, 11025}, {kSnare, 22050}, {kHat, 33075}, {kKick, 44100}, {kSnare, 66150}}));
    return loop;
}

// A core prepared as the engine's, fed in calls of `call`; `detect` what its
// detectors hear (the samples themselves where it is null).
std::vector<float> coreOutput(bool stereo, std::vector<float> x, const std::vector<float>* detect,
                              const params::ParameterBytes& bytes, std::int32_t call = kCall)
{
    mt::PreparedCore prepared(bytes);
    const int width = stereo ? 2 : 1;
    const std::size_t frames = x.size() / width;
    for (std::size_t done = 0; done < frames; done += std::size_t(call)) {
        const auto n = std::int32_t(std::min<std::size_t>(std::size_t(call), frames - done));
        float* at = x.data() + width * done;
        const float* heard = detect ? detect->data() + width * done : at;
        stereo ? prepared.core.processStereo(at, heard, n) : prepared.core.processMono(at, heard, n);
    }
    return x;
}

TEST(Stages, AtTheirDefaultsTheOutputIsTheMachines)
{
    const std::vector<float> stereo = drums();
    const std::vector<float> mono = channelOf(stereo, 0);
    for (const auto* bytes : {&mt::kDefaultBytes, &mt::kShapingBytes})
        for (const std::int32_t call : {kCall, 1, 77, 4096}) {
            SCOPED_TRACE(::testing::Message() << "calls of " << call);
            Engine s(2, *bytes, Stages{});
            Engine m(1, *bytes, Stages{});
            std::vector<float> ys = stereo, ym = mono;
            s.run(ys, 0, ys.size() / 2, call);
            m.run(ym, 0, ym.size(), call);
            EXPECT_TRUE(mt::sameBits(ys, coreOutput(true, stereo, nullptr, *bytes, call)));
            EXPECT_TRUE(mt::sameBits(ym, coreOutput(false, mono, nullptr, *bytes, call)));
        }
}

// Each stage against the machines it is made of: the stereo modes two mono
// cores on the channels or on mid and side, the filter the core hearing a
// filter's output; at Mix 0 the delayed input.
TEST(Stages, AreTheMachinesTheyAreMadeOf)
{
    struct Case {
        const char* name;
        StereoMode mode;
        double highPass;
        double lowPass;
    };
    const Case cases[] = {{"Linked, filtered", StereoMode::kLinked, 150, 4000},
                          {"Unlinked", StereoMode::kUnlinked, 0, 0},
                          {"Unlinked, high-passed", StereoMode::kUnlinked, 150, 0},
                          {"Mid/Side", StereoMode::kMidSide, 0, 0},
                          {"Mid/Side, low-passed", StereoMode::kMidSide, 0, 3000}};
    const std::vector<float>& in = drums();
    const params::ParameterBytes& bytes = mt::kShapingBytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stages stages;
        stages.stereoMode = c.mode;
        stages.detectorHighPassHz = c.highPass;
        stages.detectorLowPassHz = c.lowPass;
        const std::vector<float> out = Engine(2, bytes, stages).output(in);

        std::vector<float> heard = in;
        if (c.highPass > 0 || c.lowPass > 0) {
            dsp::StereoDetectorFilter filter;
            if (c.highPass > 0) filter.setHighPass(c.highPass, kRate);
            if (c.lowPass > 0) filter.setLowPass(c.lowPass, kRate);
            filter.run(in.data(), heard.data(), int(in.size() / 2));
        }
        std::vector<float> expected;
        if (c.mode == StereoMode::kLinked) {
            expected = coreOutput(true, in, &heard, bytes);
        } else {
            std::vector<float> x = in;
            if (c.mode == StereoMode::kMidSide) {
                dsp::encodeMidSide(x.data(), x.data(), int(x.size() / 2));
                dsp::encodeMidSide(heard.data(), heard.data(), int(x.size() / 2));
            }
            const std::vector<float> h0 = channelOf(heard, 0), h1 = channelOf(heard, 1);
            expected = mt::interleave(coreOutput(false, channelOf(x, 0), &h0, bytes),
                                      coreOutput(false, channelOf(x, 1), &h1, bytes));
            if (c.mode == StereoMode::kMidSide)
                dsp::decodeMidSide(expected.data(), expected.data(), int(expected.size() / 2));
        }
        EXPECT_TRUE(mt::sameBits(out, expected));

        // At Mix 0, whatever the stages, the input delayed. The recording's
        // 16-bit grid keeps Mid/Side's round trip exact.
        stages.mix = 0.0;
        Engine dry(2, bytes, stages);
        const std::vector<float> delayed = dry.output(in);
        const std::size_t latency = std::size_t(dry.e.latencyFrames());
        std::vector<float> expectedDry(in.size(), 0.0f);
        std::copy(in.begin(), in.end() - 2 * latency, expectedDry.begin() + 2 * latency);
        EXPECT_TRUE(mt::sameBits(delayed, expectedDry));
    }
}

// The mix and the delta are sums of the shaped output Y and the delayed
// input d: mix Y + (1 - mix) d, less d with the delta; each within a few
// roundings of the larger.
TEST(Stages, MixAndDeltaAreSumsOfTheShapedAndTheDelayedInput)
{
    const std::vector<float>& in = drums();
    const params::ParameterBytes& bytes = mt::kShapingBytes;
    const std::vector<float> shaped = Engine(2, bytes, Stages{}).output(in);
    Stages dryStages;
    dryStages.mix = 0.0;
    const std::vector<float> delayed = Engine(2, bytes, dryStages).output(in);
    for (const double mix : {1.0, 0.5, 0.25})
        for (const bool delta : {false, true}) {
            if (mix == 1.0 && !delta) continue;
            SCOPED_TRACE(::testing::Message() << "mix " << mix << (delta ? ", delta" : ""));
            Stages stages;
            stages.mix = mix;
            stages.deltaListen = delta;
            const std::vector<float> out = Engine(2, bytes, stages).output(in);
            double worst = 0.0;
            for (std::size_t i = 0; i < in.size(); ++i) {
                const double expected = mix * shaped[i] + (1.0 - mix) * delayed[i] - (delta ? delayed[i] : 0.0);
                const double scale = std::max(std::abs(shaped[i]), std::abs(delayed[i]));
                worst = std::max(worst, std::abs(out[i] - expected) - 4e-7 * scale);
            }
            EXPECT_LE(worst, 0.0);
        }
}

// Bypassed, the output is the delayed input whatever the stages do.
TEST(Stages, BypassGivesTheDelayedInputWhateverTheStages)
{
    const std::vector<float>& in = drums();
    Stages stages;
    stages.mix = 0.5;
    stages.deltaListen = true;
    stages.ceilingOn = true;
    stages.ceilingDb = -12;
    stages.detectorHighPassHz = 200;
    for (const StereoMode mode : {StereoMode::kLinked, StereoMode::kUnlinked, StereoMode::kMidSide})
        for (const bool listen : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << (listen ? ", listening" : ""));
            stages.stereoMode = mode;
            stages.detectorListen = listen;
            Engine e(2, mt::changed(mt::kShapingBytes, {{params::kBypass, 1}}), stages);
            const std::vector<float> out = e.output(in);
            const std::size_t latency = std::size_t(e.e.latencyFrames());
            std::vector<float> expected(in.size(), 0.0f);
            std::copy(in.begin(), in.end() - 2 * latency, expected.begin() + 2 * latency);
            EXPECT_TRUE(mt::sameBits(out, expected));
        }
}

// A pad on the right, a kick on the left alone: Unlinked, the pad comes out
// as it does without the kick, bit for bit; Linked, the kick moves it.
TEST(Stages, AHardLeftKickMovesARightPadByNothingUnlinked)
{
    const mt::Channels kick = mt::drumLoop(88200, {{mt::kKick, 11025}, {mt::kKick, 55125}});
    std::vector<float> pad(88200);
    for (std::size_t i = 0; i < pad.size(); ++i) {
        const double t = double(i) / kRate;
        pad[i] = float(0.1 * (std::sin(2 * std::numbers::pi * 220 * t) + std::sin(2 * std::numbers::pi * 277.2 * t)));
    }
    const std::vector<float> silence(pad.size(), 0.0f);
    const std::vector<float> withKick = mt::interleave(kick[0], pad);
    const std::vector<float> alone = mt::interleave(silence, pad);
    const params::ParameterBytes bytes =
        mt::changed(mt::kDefaultBytes, {{params::kAttack, 96}, {params::kRelease, 28}});
    double linkedMoveDb = 0.0;
    for (const StereoMode mode : {StereoMode::kUnlinked, StereoMode::kLinked}) {
        Stages stages;
        stages.stereoMode = mode;
        const std::vector<float> a = channelOf(Engine(2, bytes, stages).output(withKick), 1);
        const std::vector<float> b = channelOf(Engine(2, bytes, stages).output(alone), 1);
        if (mode == StereoMode::kUnlinked) {
            EXPECT_TRUE(mt::sameBits(a, b));
            continue;
        }
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::abs(b[i]) > 0.02f)
                linkedMoveDb = std::max(linkedMoveDb, std::abs(20 * std::log10(double(a[i]) / b[i])));
    }
    std::printf("a hard-left kick moves the right pad by up to %.2f dB Linked, 0 Unlinked\n", linkedMoveDb);
    EXPECT_GT(linkedMoveDb, 0.5);
}

std::vector<float> square(std::size_t frames, double hz, int rate)
{
    std::vector<float> x(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = std::fmod(double(i) * hz / rate, 1.0) < 0.5 ? 1.0f : -1.0f;
        x[2 * i] = v;
        x[2 * i + 1] = -v;
    }
    return x;
}

// Full-scale squares, drums lifted 12 dB, noise at full scale, with Attack
// at its most and the gain up, at several rates and in every mode: no
// sample above the ceiling; the over-full-scale flag says each call's truth.
TEST(Stages, TheCeilingIsNeverExceeded)
{
    const params::ParameterBytes bytes =
        mt::changed(mt::kDefaultBytes, {{params::kAttack, 128}, {params::kMasterGain, 100}});
    for (const int rate : {11025, 44100, 96000, 192000}) {
        const std::size_t frames = std::size_t(rate) / 2;
        std::vector<float> loud = drums();
        loud.resize(2 * frames);
        for (float& v : loud) v *= 4.0f;
        const std::vector<float> noisy =
            mt::interleave(mt::noise(int(frames), 1.0f, 3), mt::noise(int(frames), 1.0f, 5));
        const std::vector<float> inputs[] = {square(frames, 50, rate), square(frames, 1000, rate), loud, noisy};
        for (const std::vector<float>& in : inputs)
            for (const StereoMode mode : {StereoMode::kLinked, StereoMode::kUnlinked, StereoMode::kMidSide})
                for (const double db : {0.0, -6.0, -0.1, 3.0}) {
                    SCOPED_TRACE(::testing::Message() << rate << " Hz, input " << (&in - inputs) << ", mode "
                                                      << int(mode) << ", ceiling " << db << " dBFS");
                    Stages stages;
                    stages.stereoMode = mode;
                    stages.ceilingOn = true;
                    stages.ceilingDb = db;
                    Engine e(2, bytes, stages, rate);
                    const std::vector<float> out = e.output(in);
                    const float ceiling = float(std::pow(10.0, db / 20.0));
                    float peak = 0.0f;
                    for (const float v : out) peak = std::max(peak, std::abs(v));
                    EXPECT_LE(peak, ceiling);
                    EXPECT_TRUE(e.acted);
                    for (std::size_t call = 0; call < e.overs.size(); ++call) {
                        bool over = false;
                        for (std::size_t i = call * 2 * kCall; i < std::min(out.size(), (call + 1) * 2 * kCall); ++i)
                            over |= std::abs(out[i]) > 1.0f;
                        ASSERT_EQ(e.overs[call], over) << "call " << call;
                    }
                }
    }
}

}  // namespace

namespace {

std::vector<float> sines(std::size_t frames)
{
    std::vector<float> x(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        x[2 * i] = float(0.25 * std::sin(2 * std::numbers::pi * 441 * t));
        x[2 * i + 1] =
            float(0.1 * std::sin(2 * std::numbers::pi * 331 * t) + 0.1 * std::sin(2 * std::numbers::pi * 441 * t));
    }
    return x;
}

float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float worst = 0.0f;
    for (std::size_t n = from; n + 1 < to; ++n)
        for (int ch = 0; ch < 2; ++ch) worst = std::max(worst, std::abs(x[2 * (n + 1) + ch] - x[2 * n + ch]));
    return worst;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to)
{
    float worst = 0.0f;
    for (std::size_t i = 2 * from; i < 2 * to; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i) sum += double(x[i]) * x[i];
    return 10.0 * std::log10(sum / double(2 * (to - from)));
}

}  // namespace

// Every switch while stereo sines play, shaped hard: the output steps no
// further than the outputs at either setting and the delayed input do, but
// for what a crossfade of two of them over the switches' fade adds (their
// difference over its frames); and after a stereo mode's switch the output
// is the new mode's, never silent.
TEST(Stages, NoSwitchStepsFurtherThanTheSignalsDo)
{
    auto with = [](auto set) {
        Stages s;
        set(s);
        return s;
    };
    struct Switch {
        const char* name;
        Stages from;
        Stages to;
    };
    const Stages linked;
    const Stages unlinked = with([](Stages& s) { s.stereoMode = StereoMode::kUnlinked; });
    const Stages midSide = with([](Stages& s) { s.stereoMode = StereoMode::kMidSide; });
    const Stages filtered = with([](Stages& s) { s.detectorHighPassHz = 300; });
    const Switch switches[] = {
        {"Linked to Unlinked", linked, unlinked},
        {"Unlinked to Mid/Side", unlinked, midSide},
        {"Mid/Side to Linked", midSide, linked},
        {"Linked to Mid/Side", linked, midSide},
        {"Mid/Side to Unlinked", midSide, unlinked},
        {"delta on", linked, with([](Stages& s) { s.deltaListen = true; })},
        {"delta off", with([](Stages& s) { s.deltaListen = true; }), linked},
        {"listen on", filtered, with([](Stages& s) { s.detectorHighPassHz = 300, s.detectorListen = true; })},
        {"listen off", with([](Stages& s) { s.detectorHighPassHz = 300, s.detectorListen = true; }), filtered},
        {"ceiling on", linked, with([](Stages& s) { s.ceilingOn = true, s.ceilingDb = -12; })},
        {"ceiling off", with([](Stages& s) { s.ceilingOn = true, s.ceilingDb = -12; }), linked},
        {"ceiling's level", with([](Stages& s) { s.ceilingOn = true, s.ceilingDb = -12; }),
         with([](Stages& s) { s.ceilingOn = true, s.ceilingDb = -3; })},
        {"high-pass on", linked, filtered},
        {"high-pass off", filtered, linked},
        {"low-pass on", linked, with([](Stages& s) { s.detectorLowPassHz = 500; })},
        {"mix down", linked, with([](Stages& s) { s.mix = 0.3; })},
    };
    const params::ParameterBytes bytes = mt::changed(mt::kShapingBytes, {{params::kMasterGain, 90}});
    constexpr std::size_t kFrames = 44100, kAt = 22050 + 13;
    const std::vector<float> in = sines(kFrames);
    Stages dryStages;
    dryStages.mix = 0.0;
    const std::vector<float> delayed = Engine(2, bytes, dryStages).output(in);
    const std::size_t fade = std::size_t(std::lround(engine::kSwitchFadeMs * kRate / 1000));
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.name);
        const std::vector<float> before = Engine(2, bytes, s.from).output(in);
        const std::vector<float> after = Engine(2, bytes, s.to).output(in);
        Engine e(2, bytes, s.from);
        std::vector<float> out = in;
        e.run(out, 0, kAt);
        e.e.setStages(s.to);
        e.run(out, kAt, kFrames - kAt);
        const std::size_t from = kAt - 10, to = kAt + 4410;
        const float own =
            std::max({largestStep(before, from, to), largestStep(after, from, to), largestStep(delayed, from, to)});
        const float crossfaded =
            std::max({largestDifference(before, after, from, to), largestDifference(before, delayed, from, to),
                      largestDifference(after, delayed, from, to)}) /
            float(fade);
        EXPECT_LE(largestStep(out, from, to), own + crossfaded);
        // The handed-over detectors start near the new mode's and follow it
        // from there (the slow smoothers take a second or so): never the
        // silence of an empty ring.
        if (s.from.stereoMode != s.to.stereoMode)
            for (const std::size_t later : {4 * fade, std::size_t(11025)}) {
                const std::size_t at = kAt + later;
                const double off = rmsDb(out, at, at + 2205) - rmsDb(after, at, at + 2205);
                std::printf("%s: %+.2f dB beside the new mode's output %zu ms on\n", s.name, off, later * 1000 / kRate);
                EXPECT_NEAR(off, 0.0, 3.5);
            }
    }
}

namespace {

// A bass line: a note every half second between the kicks, each with an
// attack of its own, the same on both channels.
std::vector<float> bassLine(std::size_t frames)
{
    const double notes[] = {55.0, 73.42, 82.41, 65.41};
    std::vector<float> x(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate + 0.25;
        const int note = int(t / 0.5);
        const double u = t - 0.5 * note;
        const double level = 0.3 * std::min(1.0, u / 0.01) * std::exp(-u / 0.4);
        x[2 * i] = x[2 * i + 1] = float(level * std::sin(2 * std::numbers::pi * notes[note % 4] * u));
    }
    return x;
}

// The gain in dB on the left channel from frame `from` for `frames`, where
// the delayed input sounds: its highest and its lowest.
std::pair<double, double> gainSpanDb(const std::vector<float>& in, const std::vector<float>& out, std::size_t latency,
                                     std::size_t from, std::size_t frames)
{
    double lift = -HUGE_VAL, cut = HUGE_VAL;
    for (std::size_t n = from; n < from + frames; ++n) {
        const float d = in[2 * (n - latency)];
        if (std::abs(d) < 1e-3f) continue;
        const double db = 20 * std::log10(double(out[2 * n]) / d);
        lift = std::max(lift, db);
        cut = std::min(cut, db);
    }
    return {lift, cut};
}

}  // namespace

// The detector's high-pass on a kick and a bass line: measured, for the
// detector works on ratios of its levels, which a filter that takes a
// steady bass down by a steady factor leaves as they are. What it changes
// is the bass's weight beside the kick's.
TEST(Stages, TheDetectorFilterOnAKickAndABass)
{
    constexpr std::size_t kFrames = 4 * 44100;
    std::vector<mt::Hit> hits;
    for (std::size_t at = 0; at < kFrames; at += 22050) hits.push_back({mt::kKick, at});
    const std::vector<float> kick = interleaved(mt::drumLoop(kFrames, hits));
    const std::vector<float> bass = bassLine(kFrames);
    std::vector<float> both = kick;
    for (std::size_t i = 0; i < both.size(); ++i) both[i] += bass[i];
    const params::ParameterBytes& bytes = mt::kShapingBytes;
    struct Measured {
        double kickLift = 0, bassLift = 0, bassCut = 0;
    };
    auto measure = [&](const std::vector<float>& in, double highPass) {
        Stages stages;
        stages.detectorHighPassHz = highPass;
        Engine e(2, bytes, stages);
        const std::vector<float> out = e.output(in);
        const std::size_t latency = std::size_t(e.e.latencyFrames());
        Measured m;
        int kicks = 0, notes = 0;
        // The first second lets the detectors settle.
        for (std::size_t at = 44100; at + 22050 <= kFrames; at += 22050, ++kicks, ++notes) {
            m.kickLift += gainSpanDb(in, out, latency, at + latency, 441).first;
            const auto [lift, cut] = gainSpanDb(in, out, latency, at + 11025 + latency, 10000);
            m.bassLift += lift;
            m.bassCut += cut;
        }
        m.kickLift /= kicks;
        m.bassLift /= notes;
        m.bassCut /= notes;
        return m;
    };
    const Measured kickAlone = measure(kick, 0);
    std::vector<Measured> loop, bassAlone;
    for (const double highPass : {0.0, 120.0, 200.0}) {
        const Measured mixed = loop.emplace_back(measure(both, highPass));
        const Measured alone = bassAlone.emplace_back(measure(bass, highPass));
        std::printf(
            "high-pass %3.0f Hz: kick's attack %+.2f dB (alone %+.2f), over the bass notes in the loop "
            "%+.2f..%+.2f dB, the bass alone %+.2f..%+.2f dB\n",
            highPass, mixed.kickLift, kickAlone.kickLift, mixed.bassCut, mixed.bassLift, alone.bassCut, alone.bassLift);
    }
    // The kick's attack lifted more the less bass the detector hears, the
    // bass notes between the kicks lifted less; the bass alone still lifted.
    EXPECT_GT(loop[1].kickLift, loop[0].kickLift);
    EXPECT_GT(loop[2].kickLift, loop[1].kickLift + 1.0);
    EXPECT_LT(loop[2].bassLift, loop[0].bassLift - 2.0);
    EXPECT_GT(bassAlone[2].bassLift, 1.0);
}

// Listening, the output is what the detectors hear, in time with the audio:
// the input through the filter, delayed by the latency (the filter run on
// the delayed input instead, so within its rounding).
TEST(Stages, TheDetectorListenIsWhatTheDetectorsHearAtTheLatency)
{
    const std::vector<float>& in = drums();
    for (const StereoMode mode : {StereoMode::kLinked, StereoMode::kUnlinked, StereoMode::kMidSide}) {
        SCOPED_TRACE(int(mode));
        Stages stages;
        stages.stereoMode = mode;
        stages.detectorHighPassHz = 200;
        stages.detectorLowPassHz = 3000;
        stages.detectorListen = true;
        Engine e(2, mt::kShapingBytes, stages);
        const std::vector<float> out = e.output(in);
        dsp::StereoDetectorFilter filter;
        filter.setHighPass(200, kRate);
        filter.setLowPass(3000, kRate);
        std::vector<float> heard(in.size());
        filter.run(in.data(), heard.data(), int(in.size() / 2));
        const std::size_t latency = std::size_t(e.e.latencyFrames());
        float worst = 0.0f;
        for (std::size_t i = 2 * latency; i < in.size(); ++i)
            worst = std::max(worst, std::abs(out[i] - heard[i - 2 * latency]));
        EXPECT_LT(worst, 1e-6f);
        EXPECT_LT(largestDifference(out, std::vector<float>(out.size(), 0.0f), 0, latency), 1e-30f);
    }
}

namespace {

// Linked, the detector's settings glide end to end; then Unlinked takes up
// the second core. With the same signal on both sides, the two cores have
// the same memories handed over, so the sides come out the same bit for bit
// only if the second core's settings caught up with the glide.
TEST(Stages, AModeTakingUpTheSecondCoreRunsItAtTheSettingsOfTheFirst)
{
    const std::vector<float> mono = channelOf(drums(), 0);
    std::vector<float> x = mt::interleave(mono, mono);
    Engine s(2, mt::kShapingBytes, Stages{});
    const std::size_t frames = x.size() / 2;
    s.run(x, 0, frames / 4);
    params::ParameterBlock moved;
    std::fill(std::begin(moved.bytes), std::end(moved.bytes), params::kNoValue);
    for (int i = params::kFastAttackSmoothing; i <= params::kReleaseDetectorDecay; ++i) moved.bytes[i] = 3;
    s.e.setTargets(moved);
    s.run(x, frames / 4, frames / 4);  // 500 ms: every glide done
    Stages unlinked;
    unlinked.stereoMode = StereoMode::kUnlinked;
    s.e.setStages(unlinked);
    s.run(x, frames / 2, frames - frames / 2);
    EXPECT_TRUE(mt::sameBits(channelOf(x, 0), channelOf(x, 1)));
}

}  // namespace
