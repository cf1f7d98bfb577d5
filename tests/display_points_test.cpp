// The display points the audio thread hands the editor: the drum loop through
// a tapped machine in host calls of N frames, its points drained while it
// plays, against the render tool's trace of the same loop, settings and calls;
// and the tap leaves the audio as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "engine/gain_meters.h"
#include "render_tool_fixture.h"
#include "tests/display_fixture.h"
#include "tools/drum_loop.h"

namespace {

using namespace morvane;
using display_testing::Planar;
using display_testing::planar;
using display_testing::TappedMachine;

struct TraceRow {
    double input, output, lift, cut;
};

std::vector<TraceRow> readTrace(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);  // the header
    std::vector<TraceRow> rows;
    while (std::getline(file, line)) {
        TraceRow r{};
        // time, input, output, change (NaN where not shown), lift, cut
        if (std::sscanf(line.c_str(), "%*f,%lf,%lf,%*[^,],%lf,%lf", &r.input, &r.output, &r.lift, &r.cut) == 4)
            rows.push_back(r);
    }
    return rows;
}

double dbfs(float peak) { return peak > 0.0f ? std::max(-120.0, 20.0 * std::log10(peak)) : -120.0; }

// The loop, then the latency's frames of silence that bring out its tail.
std::vector<plugin::DisplayPoint> playLoop(TappedMachine& machine, const tools::DrumLoop& loop,
                                           std::uint32_t callFrames)
{
    Planar audio = planar(loop.samples);
    audio.left.resize(audio.left.size() + machine.latency());
    audio.right.resize(audio.left.size());
    std::vector<plugin::DisplayPoint> points;
    plugin::DisplayPoint drained[64];
    for (std::size_t done = 0; done < audio.left.size(); done += callFrames) {
        const auto n = std::uint32_t(std::min<std::size_t>(callFrames, audio.left.size() - done));
        machine.call(audio.left.data() + done, audio.right.data() + done, n);
        while (const std::size_t got = machine.ring().pop(drained, std::size(drained)))
            points.insert(points.end(), drained, drained + got);
    }
    return points;
}

// A setting as the render tool is given it, and the byte it stands for.
struct Setting {
    const char* spelled;
    int param;
    std::uint8_t byte;
};

constexpr Setting kLifting = {"Attack=+46", params::kAttack, 110}, kCutting = {"Release=-44", params::kRelease, 20};

struct Case {
    std::vector<Setting> settings;
    std::uint32_t callFrames;
};

class DisplayPoints : public render_testing::RenderTool, public ::testing::WithParamInterface<Case> {};

TEST_P(DisplayPoints, EqualTheRenderToolsTrace)
{
    const Case& c = GetParam();
    std::vector<std::string> args = {"--demo", "--block", std::to_string(c.callFrames), "--trace", "trace.csv"};
    params::ParameterBytes bytes = {64, 0, 64, 64, 86, 120, 83, 64, 56, 99, 27};
    for (const Setting& s : c.settings) {
        args.insert(args.end(), {"--set", s.spelled});
        bytes[s.param] = s.byte;
    }
    args.push_back("loop.wav");
    const render_testing::ToolRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<TraceRow> trace = readTrace(at("trace.csv"));

    const tools::DrumLoop loop = tools::makeDrumLoop();
    auto machine = std::make_unique<TappedMachine>(tools::DrumLoop::kSampleRate, bytes);
    const std::vector<plugin::DisplayPoint> points = playLoop(*machine, loop, c.callFrames);
    ASSERT_GE(points.size() + 1, trace.size());
    ASSERT_LE(points.size(), trace.size());

    // The trace's values have two decimals.
    constexpr double kPrinted = 0.005 + 1e-9;
    bool lifted = false, cut = false;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const plugin::DisplayPoint& p = points[k];
        SCOPED_TRACE("point " + std::to_string(k));
        EXPECT_NEAR(dbfs(p.inputPeak), trace[k].input, kPrinted);
        EXPECT_NEAR(dbfs(p.outputPeak), trace[k].output, kPrinted);
        EXPECT_NEAR(engine::liftDb(p.gains), trace[k].lift, kPrinted);
        EXPECT_NEAR(engine::cutDb(p.gains), trace[k].cut, kPrinted);
        lifted |= trace[k].lift > 1.0;
        cut |= trace[k].cut < -1.0;
    }
    EXPECT_TRUE(lifted && cut) << "the loop shows both lift and cut at these settings";
}

INSTANTIATE_TEST_SUITE_P(LoopAndCalls, DisplayPoints,
                         ::testing::Values(Case{{kLifting, kCutting}, 64}, Case{{kLifting, kCutting}, 256},
                                           Case{{kLifting, kCutting}, 1000},
                                           Case{{{"Attack=-44", params::kAttack, 20},
                                                 {"Release=+46", params::kRelease, 110},
                                                 {"Delay=9.09ms", params::kDelay, 100}},
                                                2048},
                                           Case{{{"Attack=+56", params::kAttack, 120},
                                                 {"Release=-64", params::kRelease, 0},
                                                 {"Delay=0.02ms", params::kDelay, 0}},
                                                37}));

// The display only reads: the audio that comes out is the same as without
// it, in calls longer than the display's pieces too.
TEST(DisplayTap, LeavesTheAudioAsItIs)
{
    const tools::DrumLoop loop = tools::makeDrumLoop();
    const params::ParameterBytes bytes = {64, 0, 110, 20, 86, 120, 83, 64, 56, 99, 27};
    for (std::uint32_t callFrames : {64u, 5000u}) {
        std::vector<Planar> outputs;
        for (bool shown : {false, true}) {
            auto machine = std::make_unique<TappedMachine>(tools::DrumLoop::kSampleRate, bytes, shown);
            Planar audio = planar(loop.samples);
            for (std::size_t done = 0; done < audio.left.size(); done += callFrames)
                machine->call(audio.left.data() + done, audio.right.data() + done,
                              std::uint32_t(std::min<std::size_t>(callFrames, audio.left.size() - done)));
            outputs.push_back(audio);
        }
        EXPECT_TRUE(render_testing::sameBits(outputs[0].left, outputs[1].left) &&
                    render_testing::sameBits(outputs[0].right, outputs[1].right))
            << callFrames << "-frame calls";
    }
}

// The peaks of every point are exactly those of its frames, mono and
// stereo, in calls that end points anywhere within the copies' vector steps
// and calls longer than the display's pieces: the input's frames [kP,
// (k+1)P) and the output's L frames later, over every channel.
TEST(DisplayTap, PeaksAreThoseOfEachPointsFrames)
{
    const tools::DrumLoop loop = tools::makeDrumLoop();
    const Planar audio = planar(loop.samples);
    const params::ParameterBytes bytes = {64, 0, 110, 20, 86, 120, 83, 64, 56, 99, 27};
    const auto pointFrames = std::size_t(plugin::pointFramesAt(tools::DrumLoop::kSampleRate));
    const auto peakOf = [&](const std::vector<std::vector<float>>& channels, std::size_t from) {
        float peak = 0.0f;
        for (const std::vector<float>& x : channels)
            for (std::size_t i = from; i < from + pointFrames; ++i) peak = std::max(peak, std::fabs(x[i]));
        return peak;
    };
    for (int channels : {1, 2})
        for (std::uint32_t callFrames : {37u, 256u, 5000u}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(callFrames) + "-frame calls");
            plugin::DisplayRing ring;
            ring.watched = true;
            auto machine = std::make_unique<plugin::PluginProcessor>(channels, tools::DrumLoop::kSampleRate, &ring);
            const morvane::testing::HostControls host(bytes);
            machine->activate();
            machine->applyControls(host.controls);
            const std::size_t latency = std::size_t(machine->latencyFrames());
            std::vector<std::vector<float>> in = {audio.left, audio.right};
            in.resize(std::size_t(channels));
            std::vector<std::vector<float>> out = in;
            std::vector<plugin::DisplayPoint> points;
            plugin::DisplayPoint drained[64];
            for (std::size_t done = 0; done < out[0].size(); done += callFrames) {
                const auto n = std::uint32_t(std::min<std::size_t>(callFrames, out[0].size() - done));
                float* buffers[2] = {out[0].data() + done, out[channels - 1].data() + done};
                machine->run(buffers, buffers, n);
                machine->publishMeters();
                while (const std::size_t got = ring.pop(drained, std::size(drained)))
                    points.insert(points.end(), drained, drained + got);
            }
            ASSERT_EQ(points.size(), (out[0].size() - latency) / pointFrames);
            for (std::size_t k = 0; k < points.size(); ++k) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(points[k].inputPeak),
                          std::bit_cast<std::uint32_t>(peakOf(in, k * pointFrames)))
                    << "input point " << k;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(points[k].outputPeak),
                          std::bit_cast<std::uint32_t>(peakOf(out, latency + k * pointFrames)))
                    << "output point " << k;
            }
        }
}

// Before an editor watches the ring the tap takes no points; from the call
// at which one starts to, it takes those a display watched all along takes
// from then on, bit for bit. So too where the Delay changes at that call
// (the latency with it): a display watched all along starts afresh there, as
// the host hears the audio anew.
class DisplayFromACall : public ::testing::TestWithParam<int> {};

TEST_P(DisplayFromACall, EqualsOneOpenedThere)
{
    const tools::DrumLoop loop = tools::makeDrumLoop();
    const params::ParameterBytes bytes = {64, 0, 110, 20, 86, 120, 83, 64, 56, 99, 27};
    const int delayFrom = GetParam();
    const auto pointFrames = std::uint32_t(plugin::pointFramesAt(tools::DrumLoop::kSampleRate));
    constexpr std::size_t kOpenedAt = 300;  // points, one call each
    auto always = std::make_unique<TappedMachine>(tools::DrumLoop::kSampleRate, bytes);
    auto opened = std::make_unique<TappedMachine>(tools::DrumLoop::kSampleRate, bytes);
    opened->ring().watched = false;
    Planar a = planar(loop.samples), b = a;
    std::vector<plugin::DisplayPoint> allAlong, sinceOpening;
    const auto drain = [](TappedMachine& m, std::vector<plugin::DisplayPoint>& into) {
        plugin::DisplayPoint drained[64];
        while (const std::size_t got = m.ring().pop(drained, std::size(drained)))
            into.insert(into.end(), drained, drained + got);
    };
    for (std::size_t k = 0; (k + 1) * pointFrames <= a.left.size(); ++k) {
        if (k == kOpenedAt) {
            opened->ring().watched = true;
            always->set(params::kDelay, float(delayFrom));
            opened->set(params::kDelay, float(delayFrom));
        }
        const std::size_t at = k * pointFrames;
        always->call(a.left.data() + at, a.right.data() + at, pointFrames);
        opened->call(b.left.data() + at, b.right.data() + at, pointFrames);
        drain(*always, allAlong);
        drain(*opened, sinceOpening);
        if (k < kOpenedAt) {
            ASSERT_TRUE(sinceOpening.empty()) << "a point while no editor watched, at call " << k;
        }
    }
    ASSERT_GT(sinceOpening.size(), 100u);
    ASSERT_GE(allAlong.size(), kOpenedAt - 2 + sinceOpening.size());
    allAlong.erase(allAlong.begin(), allAlong.end() - std::ptrdiff_t(sinceOpening.size()));
    for (std::size_t i = 0; i < allAlong.size(); ++i) {
        const plugin::DisplayPoint &x = allAlong[i], &y = sinceOpening[i];
        ASSERT_TRUE(std::bit_cast<std::uint32_t>(x.inputPeak) == std::bit_cast<std::uint32_t>(y.inputPeak) &&
                    std::bit_cast<std::uint32_t>(x.outputPeak) == std::bit_cast<std::uint32_t>(y.outputPeak) &&
                    std::bit_cast<std::uint64_t>(x.gains.lowest) == std::bit_cast<std::uint64_t>(y.gains.lowest) &&
                    std::bit_cast<std::uint64_t>(x.gains.highest) == std::bit_cast<std::uint64_t>(y.gains.highest))
            << "point " << i << " after the opening";
    }
}

// The Delay from the opening on: as before, longer, none.
INSTANTIATE_TEST_SUITE_P(DelayFrom, DisplayFromACall, ::testing::Values(27, 100, 0));

// A second of a 1 kHz sine peaking at 0.1, then a 1 kHz square wave of
// `loud`, in stereo, through the machine at its defaults in host calls of 256 frames,
// the ceiling (at -1 dB, its knee at -7 dB) on or off; the points drained
// as it plays.
std::vector<plugin::DisplayPoint> quietThenLoud(TappedMachine& machine, float loud)
{
    constexpr std::uint32_t kCall = 256;
    const std::size_t second = std::size_t(tools::DrumLoop::kSampleRate);
    Planar audio;
    for (std::size_t i = 0; i < 2 * second; ++i) {
        const float sine = float(std::sin(2 * M_PI * 1000.0 * double(i) / double(second)));
        const float s = i < second ? 0.1f * sine : std::copysign(loud, sine);
        audio.left.push_back(s);
        audio.right.push_back(-s);
    }
    std::vector<plugin::DisplayPoint> points;
    plugin::DisplayPoint drained[64];
    for (std::size_t done = 0; done < audio.left.size(); done += kCall) {
        const auto n = std::uint32_t(std::min<std::size_t>(kCall, audio.left.size() - done));
        machine.call(audio.left.data() + done, audio.right.data() + done, n);
        while (const std::size_t got = machine.ring().pop(drained, std::size(drained)))
            points.insert(points.end(), drained, drained + got);
    }
    return points;
}

// The editor's lights: the ceiling's wherever it changed a sample of the
// point's output, the over's wherever one lay beyond full scale (a sample at
// full scale is not beyond it), and neither elsewhere. A point's lights are
// those of the host calls it reaches into, so the points within a call of
// the loud part's start are not judged.
TEST(DisplayTap, LightsShowWhereTheCeilingActsAndWhereTheOutputIsBeyondFullScale)
{
    const struct {
        const char* what;
        bool ceiling;
        float loud;
        bool acts, over;
    } cases[] = {
        {"the ceiling driven", true, 1.5f, true, false},
        {"the ceiling off, beyond full scale", false, 1.5f, false, true},
        {"the ceiling off, at full scale", false, 1.0f, false, false},
        {"the ceiling on, under its knee", true, 0.4f, false, false},
        {"the ceiling off, quiet", false, 0.4f, false, false},
    };
    const auto pointFrames = std::size_t(plugin::pointFramesAt(tools::DrumLoop::kSampleRate));
    const std::size_t loudFrom = std::size_t(tools::DrumLoop::kSampleRate), callFrames = 256;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto machine = std::make_unique<TappedMachine>(tools::DrumLoop::kSampleRate, morvane::testing::kDefaultBytes);
        machine->set(plugin::kCeiling, c.ceiling ? 1.0f : 0.0f);
        const std::vector<plugin::DisplayPoint> points = quietThenLoud(*machine, c.loud);
        ASSERT_GT(points.size(), 2 * loudFrom / pointFrames - 10);
        std::size_t judged = 0;
        for (std::size_t k = 0; k < points.size(); ++k) {
            // Point k shows the input's frames [kP, (k+1)P), as the host hears them.
            const bool quiet = (k + 1) * pointFrames + callFrames <= loudFrom;
            const bool loud = k * pointFrames >= loudFrom + callFrames;
            if (!quiet && !loud) continue;
            ++judged;
            ASSERT_EQ(points[k].lights.ceilingActed, loud && c.acts) << "point " << k;
            ASSERT_EQ(points[k].lights.overFullScale, loud && c.over) << "point " << k;
        }
        EXPECT_GT(judged, points.size() - 5);
    }
}

// The engine looks for output beyond full scale only while an editor
// watches: before, the output is beyond it and the engine says nothing of it.
TEST(DisplayTap, NothingIsLookedAtWhileNoEditorWatches)
{
    auto machine = std::make_unique<TappedMachine>(tools::DrumLoop::kSampleRate, morvane::testing::kDefaultBytes);
    machine->ring().watched = false;
    std::vector<float> left(256, 1.5f), right(256, -1.5f);
    for (bool watched : {false, true, false}) {
        machine->ring().watched = watched;
        for (int call = 0; call < 200; ++call) {
            std::fill(left.begin(), left.end(), 1.5f);
            std::fill(right.begin(), right.end(), -1.5f);
            machine->call(left.data(), right.data(), 256);
        }
        ASSERT_GT(std::fabs(left.back()), 1.0f) << "the output is beyond full scale";
        EXPECT_EQ(machine->processor().engine().overFullScale(), watched) << (watched ? "watched" : "not watched");
        plugin::DisplayPoint drained[64];
        EXPECT_EQ(machine->ring().pop(drained, std::size(drained)) > 0, watched);
        while (machine->ring().pop(drained, std::size(drained)) > 0) {}
    }
}

TEST(SpscRing, AFullRingDropsTheNewestAndKeepsTheRest)
{
    plugin::SpscRing<int, 4> ring;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ring.push(i));
    EXPECT_FALSE(ring.push(4));
    int got[8];
    ASSERT_EQ(ring.pop(got, 8), 4u);
    EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(ring.push(5));
    ASSERT_EQ(ring.pop(got, 8), 1u);
    EXPECT_EQ(got[0], 5);
}

}  // namespace
