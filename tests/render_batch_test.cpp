// Many files at once: --out-dir with -j, and a batch spread with GNU
// parallel as the README shows it.
#include "render_tool_fixture.h"

namespace {

using namespace morvane::render_testing;

TEST_F(RenderTool, BatchCarriesOnPastABadFile)
{
    fs::create_directories(work_ / "in");
    fs::create_directories(work_ / "out");
    writeAudio(at("in/a.wav"), testAudio(2, 3000), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio(at("in/c.flac"), testAudio(1, 5000), 1, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::ofstream(at("in/b.wav")) << "not audio at all\n";
    const auto inputs = snapshot();
    const ToolRun r = run({"-j", "2", "--out-dir", "out", "in/a.wav", "in/b.wav", "in/c.flac"});
    EXPECT_EQ(r.status, 1);
    expectOneErrorLine(r, "in/b.wav: cannot read it as audio");
    EXPECT_NE(r.out.find("wrote   out/a.wav: 0.1 s, stereo, 44100 Hz, WAV, 32 bit float\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("wrote   out/c.flac: 0.1 s, mono, 48000 Hz, FLAC, Signed 24 bit PCM\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("3 files: 2 written, 1 failed\n"), std::string::npos) << r.out;
    EXPECT_EQ(readAudio(at("out/a.wav")).info.frames, 3000);
    EXPECT_EQ(readAudio(at("out/c.flac")).info.frames, 5000);
    EXPECT_FALSE(fs::exists(work_ / "out/b.wav"));
    const auto after = snapshot();
    for (const auto& [name, digest] : inputs) EXPECT_EQ(after.at(name), digest) << name;
}

TEST_F(RenderTool, BatchNeverWritesOverAnInput)
{
    writeAudio(at("a.wav"), testAudio(1, 3000), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    fs::create_directories(work_ / "other");
    writeAudio(at("other/a.wav"), testAudio(1, 2000), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto before = snapshot();
    // Into the inputs' own folder, and two inputs of one name into one file.
    const ToolRun r = run({"--out-dir", ".", "a.wav"});
    EXPECT_EQ(r.status, 1);
    expectOneErrorLine(r, "./a.wav: is the input a.wav; refusing to write over it");
    fs::create_directories(work_ / "out");
    const ToolRun twice = run({"-j", "1", "--out-dir", "out", "a.wav", "other/a.wav"});
    EXPECT_EQ(twice.status, 1);
    expectOneErrorLine(twice, "out/a.wav: is the output of a.wav too; refusing to write over it");
    EXPECT_EQ(readAudio(at("out/a.wav")).info.frames, 3000);
    const auto after = snapshot();
    for (const auto& [name, digest] : before) EXPECT_EQ(after.at(name), digest) << name;
}

// The README's recipe, with this machine as the only one (":").
TEST_F(RenderTool, GnuParallelSpreadsABatch)
{
    for (const char* name : {"one.wav", "two.wav", "three.wav"})
        writeAudio(at(name), testAudio(2, 2000), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto inputs = snapshot();
    const ToolRun r = shell(
        "parallel --will-cite --sshlogin : --transferfile {} --return out/{/} --cleanup "
        "'mkdir -p out && \"$MORVANE_RENDER\" --quiet --out-dir out {}' ::: *.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
        EXPECT_EQ(readAudio(at(std::string("out/") + name)).info.frames, 2000) << name;
        EXPECT_EQ(snapshot().at(name), inputs.at(name)) << name;
    }
}

}  // namespace
