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

// On a terminal (a pseudo-terminal of `script`'s), every line of the batch
// goes above the progress bar, at the start of a line of its own; the
// summary clears the bar, which is not drawn again. Names that hold a newline
// or bytes that are not UTF-8 are printed escaped, one line for each file.
TEST_F(RenderTool, BatchLinesStayWholeOnATerminal)
{
    fs::create_directories(work_ / "out");
    const std::string newline = "two\nlines.wav", latin1 = "caf\xe9.wav";
    writeAudio(at(newline), testAudio(2, 3000), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio(at(latin1), testAudio(2, 3000), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::ofstream(at("bad\x01.wav")) << "not audio at all\n";
    const ToolRun r = runProgram({"script", "-qec",
                                  "\"$MORVANE_RENDER\" --quiet --set MasterGain=+24dB -j 1 --out-dir out "
                                  "'two\nlines.wav' 'caf\xe9.wav' 'bad\x01.wav'",
                                  "/dev/null"});
    ASSERT_EQ(r.status, 1) << r.out;
    std::string screen = r.out;  // what the terminal got, with its carriage returns
    for (std::size_t at; (at = screen.find("\r\n")) != std::string::npos;) screen.replace(at, 2, "\n");
    const std::string clear = "\r\033[K";
    for (const std::string line : {"wrote   out/two\\nlines.wav: 0.1 s", "wrote   out/caf\\xe9.wav: 0.1 s",
                                   "morvane-render: warning: out/two\\nlines.wav: its peak is",
                                   "morvane-render: bad\\x01.wav: cannot read it as audio"}) {
        const std::size_t at = screen.find(line);
        ASSERT_NE(at, std::string::npos) << line << " in " << screen;
        EXPECT_TRUE(at == 0 || screen[at - 1] == '\n' || screen.compare(at - clear.size(), clear.size(), clear) == 0)
            << line;
        EXPECT_EQ(screen.find('\n', at), screen.find_first_of("\n\r", at)) << line << ": one line";
    }
    const std::size_t summary = screen.find("3 files: 2 written, 1 failed\n");
    ASSERT_NE(summary, std::string::npos) << screen;
    EXPECT_EQ(screen.compare(summary - clear.size(), clear.size(), clear), 0);
    EXPECT_EQ(screen.substr(summary), "3 files: 2 written, 1 failed\n");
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
