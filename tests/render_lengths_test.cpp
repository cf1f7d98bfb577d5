// How long the render tool takes an input to be, and what it does when an
// output cannot be written whole: lengths come from decoding, not from what
// a header or an estimate says; a short write on any container, to a file,
// a device or through the temporary folder, is an error that leaves no file.
#include "render_tool_fixture.h"

namespace {

using namespace morvane::render_testing;

// Frames as the tool reports them ("input   NAME: 5.0 s" is too coarse):
// the frames of the WAV it writes, which holds every input frame.
std::int64_t framesRendered(const Audio& out) { return std::int64_t(out.samples.size()) / out.info.channels; }

// MP3s as encoders write them: sox writes an info frame (Xing, with LAME's
// delay and padding) for variable bitrate into a file, none for constant
// bitrate, and none into a pipe. With an info frame the length is exact;
// without one it is every frame that decodes: the audio, LAME's delay of 576
// frames and padding up to a frame of 1152, and the decoder's delay of 529.
TEST_F(RenderTool, Mp3sAreReadToTheirEndWithOrWithoutAnInfoFrame)
{
    struct Case {
        const char* name;
        const char* sox;  // writes NAME; sox synthesises `seconds` of pink noise
        int rate;
        double seconds;
        bool infoFrame;
    };
    const Case cases[] = {
        {"vbr-info.mp3", "sox -n -r 48000 -c 1 -C -4.2 vbr-info.mp3 synth 22 pinknoise vol 0.5", 48000, 22, true},
        {"vbr-info-44k.mp3", "sox -n -r 44100 -c 2 -C -2 vbr-info-44k.mp3 synth 5 pinknoise", 44100, 5, true},
        {"vbr-piped.mp3", "sox -n -r 48000 -c 1 -C -4.2 -t mp3 - synth 22 pinknoise vol 0.5 | cat > vbr-piped.mp3",
         48000, 22, false},
        {"cbr-44k-stereo.mp3", "sox -n -r 44100 -c 2 cbr-44k-stereo.mp3 synth 5 pinknoise", 44100, 5, false},
        {"cbr-44k-mono.mp3", "sox -n -r 44100 -c 1 -t mp3 - synth 1 pinknoise | cat > cbr-44k-mono.mp3", 44100, 1,
         false},
        {"cbr-44k-30s.mp3", "sox -n -r 44100 -c 2 cbr-44k-30s.mp3 synth 30 pinknoise", 44100, 30, false},
        {"cbr-48k.mp3", "sox -n -r 48000 -c 2 -t mp3 - synth 5 pinknoise | cat > cbr-48k.mp3", 48000, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(shell(std::string(c.sox) + " 2>/dev/null; test -s " + c.name).status, 0);
        const std::string head = contentsOf(work_ / c.name).substr(0, 200);
        ASSERT_EQ(head.find("Xing") != std::string::npos || head.find("Info") != std::string::npos, c.infoFrame);
        const ToolRun r = run({"--quiet", c.name, "out.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Audio out = readAudio(at("out.wav"));
        const std::int64_t audio = std::llround(c.seconds * c.rate), frames = framesRendered(out);
        if (c.infoFrame)
            EXPECT_EQ(frames, audio);
        else {
            EXPECT_GE(frames, audio);
            EXPECT_LE(frames, audio + 576 + 1152 + 529);
        }
    }
    // Cut short, an info frame tells; without one nothing can.
    const std::string whole = contentsOf(work_ / "vbr-info.mp3");
    std::ofstream(at("cut.mp3"), std::ios::binary) << whole.substr(0, whole.size() / 3);
    std::ofstream(at("out.wav")) << "an earlier render, to be kept";
    const auto before = snapshot();
    const ToolRun cut = run({"--quiet", "cut.mp3", "out.wav"});
    EXPECT_EQ(cut.status, 1);
    expectOneErrorLine(cut, "cut.mp3: its info frame says 1056000 frames, but ");
    EXPECT_EQ(snapshot(), before);
}

// Encodings in blocks pad the last block: the fact chunk says how many of
// its frames are audio (sox's 3 s at 8 kHz here).
TEST_F(RenderTool, ABlockEncodedWavIsAsLongAsItsFactChunkSays)
{
    for (const char* encoding : {"gsm-full-rate", "ima-adpcm", "ms-adpcm"}) {
        SCOPED_TRACE(encoding);
        ASSERT_EQ(shell(std::string("sox -n -r 8000 -c 1 -e ") + encoding + " in.wav synth 3 sine 440").status, 0);
        const ToolRun r = run({"--quiet", "in.wav", "out.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readAudio(at("out.wav")).samples.size(), 24000u);
        // Kept in its encoding, it is written as a plain WAV (libsndfile's RF64 holds no blocks).
        const ToolRun same = run({"--quiet", "--same-format", "in.wav", "same.wav"});
        ASSERT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(readAudio(at("same.wav")).info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    }
}

// Endless bytes that are no audio are refused from their first ones: with
// $TMPDIR missing, a tool that began to copy them would say it cannot. "-"
// is a pipe of text.
TEST_F(RenderTool, NonAudioStreamsAreRefusedBeforeAnythingIsCopied)
{
    std::ofstream(at("notes.txt")) << std::string(100000, 'x') << "\n";
    const std::string message =
        "cannot read it as audio: it is in no audio format the tool knows (from its first bytes)";
    for (const std::string input : {"/dev/zero", "/dev/urandom", "- < /dev/zero", "-"}) {
        SCOPED_TRACE(input);
        const ToolRun r = shell("cat notes.txt | TMPDIR=" + (work_ / "missing").string() +
                                " timeout 20 \"$MORVANE_RENDER\" --quiet " + input + " out.wav");
        EXPECT_EQ(r.status, 1);
        expectOneErrorLine(r, message);
        EXPECT_FALSE(fs::exists(work_ / "out.wav"));
    }
}

// A write that fails part way, on every container: to a file past `ulimit
// -f` (SIGXFSZ ignored, so that the write fails as on a full disk), to
// /dev/full, and to a pipe through a temporary copy in $TMPDIR past the same
// limit (FLAC and MP3). Each is one error line, exit 1; no file is left
// under the output's name and an earlier output stays. The limit is half the
// output's size, whatever the container makes of the audio.
TEST_F(RenderTool, AShortWriteOnAnyContainerIsAnErrorAndLeavesNoFile)
{
    writeAudio(at("in.wav"), testAudio(2, 5 * 48000), 2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    struct Case {
        const char* type;
        bool throughTemporary;  // to a pipe
    };
    const Case cases[] = {{"wav", false}, {"w64", false}, {"rf64", false}, {"flac", true}, {"aiff", false},
                          {"caf", false}, {"ogg", false}, {"opus", false}, {"mp3", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string output = std::string("out.") + c.type;
        ASSERT_EQ(run({"--quiet", "in.wav", output}).status, 0);
        const std::uintmax_t size = fs::file_size(work_ / output);
        const std::string limited =
            "(trap '' XFSZ; ulimit -f " + std::to_string(size / 2 / 512) + "; exec \"$MORVANE_RENDER\" --quiet ";
        std::ofstream(at(output)) << "an earlier render, to be kept";
        const auto before = snapshot();

        const ToolRun file = shell(limited + "in.wav " + output + ")");
        EXPECT_EQ(file.status, 1);
        expectOneErrorLine(file, output + ": write failed (File too large)");
        EXPECT_EQ(snapshot(), before);

        const ToolRun full = run({"--quiet", "--type", c.type, "in.wav", "/dev/full"});
        EXPECT_EQ(full.status, 1);
        expectOneErrorLine(full, "/dev/full: write failed (No space left on device)");

        if (!c.throughTemporary) continue;
        // The report goes to stderr, before the error.
        const ToolRun piped = shell(limited + "--type " + c.type + " in.wav -) | wc -c");
        EXPECT_EQ(piped.out, "0\n");
        EXPECT_NE(piped.err.find("\nmorvane-render: -: cannot write its temporary copy in "), std::string::npos)
            << piped.err;
        EXPECT_NE(piped.err.find("(File too large)\n"), std::string::npos) << piped.err;
    }
    // A temporary folder on a full disk, where root may mount one.
    if (runningAsRoot()) {
        const ToolRun tmpfs = inOwnMounts(
            "mkdir -p full && mount -t tmpfs -o size=100k none full && "
            "TMPDIR=full \"$MORVANE_RENDER\" --quiet --type mp3 in.wav - 2>err | wc -c; tail -1 err");
        EXPECT_EQ(tmpfs.out,
                  "0\nmorvane-render: -: cannot write its temporary copy in full (No space left on device)\n");
    }
    // The input through a pipe is copied into $TMPDIR first.
    const ToolRun copied =
        shell("cat in.wav | (trap '' XFSZ; ulimit -f 100; exec \"$MORVANE_RENDER\" --quiet - out.wav)");
    EXPECT_EQ(copied.status, 1);
    expectOneErrorLine(copied, "-: cannot copy it into ");
}

// AIFF states its sizes in 32 bits: more samples than they can say are
// refused before any work, naming the containers that hold them. The input,
// 3.1 hours of 16-bit stereo, is a sparse file; its float output would be
// 4.3 GB.
TEST_F(RenderTool, AnAiffPastFourGibibytesIsRefusedBeforeAnyWork)
{
    writeSilentWav((logs_ / "long.wav").string(), 537'000'000);
    std::ofstream(at("out.aiff")) << "an earlier render, to be kept";
    const auto before = snapshot();
    const ToolRun r = run({"--quiet", (logs_ / "long.wav").string(), "out.aiff"});
    EXPECT_EQ(r.status, 1);
    expectOneErrorLine(r,
                       "out.aiff: 4296000000 bytes of samples are more than AIFF can say the size of; write .wav "
                       "(RF64 past 4 GiB), .w64, .rf64 or .caf");
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
