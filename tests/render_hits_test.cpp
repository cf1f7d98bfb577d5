// The render tool's hit report on recorded drums: stems and a room loop
// built here from the samples of one of Debian's hydrogen-drumkits, whose
// hits are counted by construction; the built-in loop's figures are the
// README's (scripts/sweep).
#include "render_tool_fixture.h"

namespace {

using namespace morvane::render_testing;

const fs::path kKit = "/usr/share/hydrogen/data/drumkits/ColomboAcousticDrumkit";

struct Placed {
    const char* sample;
    double seconds;
    float gain;
};

// The samples mixed at their places into a stereo 44.1 kHz WAV of
// `seconds`, with noise at `noiseDbfs` under all of it (none below -150).
void writeMix(const std::string& path, const std::vector<Placed>& hits, double seconds, double noiseDbfs)
{
    const int rate = 44100;
    std::vector<float> mix(std::size_t(seconds * rate) * 2, 0.0f);
    if (noiseDbfs > -150.0) {
        const std::vector<float> noise =
            morvane::testing::noise(int(mix.size()), float(std::pow(10.0, noiseDbfs / 20.0)), 5);
        std::copy(noise.begin(), noise.end(), mix.begin());
    }
    for (const Placed& p : hits) {
        const Audio sample = readAudio((kKit / p.sample).string());
        ASSERT_EQ(sample.info.samplerate, rate);
        const int channels = sample.info.channels;
        const std::size_t start = std::size_t(p.seconds * rate);
        for (std::size_t f = 0; f * channels < sample.samples.size() && start + f < mix.size() / 2; ++f)
            for (int ch = 0; ch < 2; ++ch)
                mix[(start + f) * 2 + ch] += p.gain * sample.samples[f * channels + ch % channels];
    }
    writeAudio(path, mix, 2, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

struct HitRow {
    int hits = 0;
    double attack = NAN;  // dB
};

// The report's row of found hits.
HitRow hitRow(const std::string& report)
{
    HitRow row;
    const std::size_t at = report.find("\nhits ");
    if (at != std::string::npos) std::sscanf(report.c_str() + at, "\nhits %d %lf", &row.hits, &row.attack);
    return row;
}

TEST_F(RenderTool, HitsOfRecordedDrumsAreCountedAsPlayed)
{
    if (!fs::exists(kKit)) GTEST_SKIP() << kKit << " is missing (scripts/setup installs hydrogen-drumkits)";
    const char* kick = "bassdrum-4mics-br-stereo-normal3.flac";
    const char* snare = "snare-opaque-normal-mic-normal_shot2.flac";
    const char* hat = "hihat-closed-1.flac";
    std::vector<Placed> kicks, snares, room;
    // Sixteen kicks, every other one softer, then two seconds of room
    // noise 70 dB down: a quiet tail of no hits.
    for (int i = 0; i < 16; ++i) kicks.push_back({kick, 0.5 * i, i % 2 ? 0.7f : 1.0f});
    // Twelve snares, loud, half and ghost (-12 dB) in turn.
    for (int i = 0; i < 12; ++i) snares.push_back({snare, 0.6 * i, i % 3 == 0 ? 1.0f : i % 3 == 1 ? 0.5f : 0.25f});
    // Two bars at 120 BPM: a hat on every eighth, the kick on 1 and 3, the
    // snare on 2 and 4; the kick and the snare land on hats, so sixteen
    // onsets.
    for (int eighth = 0; eighth < 16; ++eighth) {
        const double t = 0.25 * eighth;
        room.push_back({hat, t, eighth % 2 ? 0.5f : 0.7f});
        if (eighth % 4 == 0) room.push_back({kick, t, 1.0f});
        if (eighth % 4 == 2) room.push_back({snare, t, 0.8f});
    }
    writeMix(at("kicks.wav"), kicks, 10.0, -70.0);
    writeMix(at("snares.wav"), snares, 8.0, -200.0);
    writeMix(at("room.wav"), room, 5.0, -60.0);
    struct Case {
        const char* input;
        const char* setting;
        int hits;
        double attack, tolerance;  // the change of the attacks, in dB
    };
    const Case cases[] = {
        // Release leaves the attacks as they are, and so do the hits found.
        {"kicks.wav", "Release=-64", 16, 0.0, 0.3},
        {"kicks.wav", "Release=+64", 16, 0.0, 0.3},
        {"snares.wav", "Release=-64", 12, 0.0, 0.3},
        // A closed hat has decayed by part of its first 20 ms, which Release -64 cuts.
        {"room.wav", "Release=-64", 16, 0.0, 2.0},
        // The neutral setting changes nothing.
        {"room.wav", "Attack=+0", 16, 0.0, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.setting);
        const ToolRun r = run({"--quiet", "--set", c.setting, c.input, "out.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        const HitRow row = hitRow(r.out);
        EXPECT_EQ(row.hits, c.hits) << r.out;
        EXPECT_NEAR(row.attack, c.attack, c.tolerance) << r.out;
        EXPECT_EQ(r.out.find("too few"), std::string::npos) << r.out;
    }
    // Attack lifts the attacks of every stem.
    for (const char* input : {"kicks.wav", "snares.wav", "room.wav"}) {
        const ToolRun r = run({"--quiet", "--set", "Attack=+48", input, "out.wav"});
        EXPECT_GT(hitRow(r.out).attack, 3.0) << input << ": " << r.out;
    }
}

// Too few hits to judge by, said so; rates so low that a point outlasts the
// tails' windows measure what they can.
TEST_F(RenderTool, TooFewHitsAreSaidToBeTooFew)
{
    struct Case {
        int rate;
        int frames;
        const char* says;
    };
    const Case cases[] = {
        {1, 40, ""},
        {2, 40, ""},
        {7, 40, ""},
        {44100, 44100, "only 1 hit found: too few to judge the shaping by"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<float> one(std::size_t(c.frames), 0.0f);
        for (int i = 0; i < c.frames / 4; ++i)
            one[std::size_t(c.frames / 2 + i)] = 0.5f * std::exp(-8.0f * i / c.frames);
        writeAudio(at("in.wav"), one, 1, c.rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const ToolRun r = run({"--quiet", "in.wav", "out.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

// The built-in loop's report is what the README's tables come from: its
// hits are the loop's own, by kind, every one of them.
TEST_F(RenderTool, TheBuiltInLoopReportsTheReadmesFigures)
{
    struct Case {
        const char* setting;
        const char* row;
    };
    const Case cases[] = {
        {"Attack=-64", "kick               8   -12.6 dB"},
        {"Attack=+48", "snare              8   +6.7 dB"},
        {"Release=-64", "kick               8   +0.0 dB                -"},
        {"Release=-32", "snare              8   +0.0 dB                -4.7 dB          -15.6 dB"},
        {"Release=+64", "snare              8   +0.0 dB                +2.4 dB          +7.8 dB"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run({"--quiet", "--demo", "--set", c.setting, "loop.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.row), std::string::npos) << c.setting << ":\n" << r.out;
        EXPECT_EQ(r.out.find("too few"), std::string::npos) << r.out;
    }
}

}  // namespace
