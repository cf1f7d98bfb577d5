// Where the render tool's output goes: every kind of target, as `cp` treats
// it, and what a signal or a full disk leaves behind.
#include "render_tool_fixture.h"

#include <sys/sysmacros.h>

#include <csignal>
#include <functional>
#include <thread>

namespace {

using namespace morvane::render_testing;

constexpr int kFrames = 4000;

// True when no hidden temporary file is left in `folder`.
bool nothingHiddenIn(const fs::path& folder)
{
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.path().filename().string()[0] == '.') return false;
    return true;
}

// Reads a FIFO to its end on a thread of its own, as a program reading it would.
class FifoReader {
public:
    explicit FifoReader(const fs::path& fifo) : thread_([this, fifo] { bytes_ = contentsOf(fifo); }) {}
    std::string bytes()
    {
        thread_.join();
        return bytes_;
    }

private:
    std::string bytes_;
    std::thread thread_;
};

TEST_F(RenderTool, EveryKindOfOutputIsWrittenAsCpWritesItOrRefusedBeforeAnyWork)
{
    const std::vector<float> input = testAudio(1, kFrames);
    writeAudio(at("in.wav"), input, 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string rendered = [&] {
        EXPECT_EQ(run({"in.wav", "reference.wav"}).status, 0);
        const std::string bytes = contentsOf(work_ / "reference.wav");
        fs::remove(work_ / "reference.wav");
        return bytes;
    }();
    // Another filesystem for the symlink across filesystems.
    const fs::path elsewhere = fs::path("/dev/shm") / work_.filename();
    fs::create_directories(elsewhere);
    struct stat here {
    }, there{};
    ::stat(work_.c_str(), &here);
    ::stat(elsewhere.c_str(), &there);
    const std::string longName = std::string(255 - 4, 'n') + ".wav";
    std::optional<FifoReader> reader;

    struct Case {
        const char* kind;
        std::string output;
        std::function<void()> prepare;
        int status;
        const char* message;               // for a refusal
        std::function<void()> expectLeft;  // what is on disk afterwards
    };
    auto same = [](const fs::path& path, const std::string& bytes) { EXPECT_EQ(contentsOf(path), bytes) << path; };
    auto modeOf = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    const Case cases[] = {
        {"new file", "new.wav", [] {}, 0, "",
         [&] {
             same(work_ / "new.wav", rendered);
             const mode_t mask = ::umask(0);
             ::umask(mask);
             EXPECT_EQ(modeOf(work_ / "new.wav"), fs::perms(0666 & ~mask));
         }},
        // Root gives the file back to its owner, as writing into it would.
        {"existing file, mode 600", "private.wav",
         [&] {
             std::ofstream(at("private.wav")) << "old";
             fs::permissions(work_ / "private.wav", fs::perms(0600));
             if (runningAsRoot()) {
                 ASSERT_EQ(::chown(at("private.wav").c_str(), 65534, 65534), 0);
             }
         },
         0, "",
         [&] {
             same(work_ / "private.wav", rendered);
             EXPECT_EQ(modeOf(work_ / "private.wav"), fs::perms(0600));
             struct stat st {};
             ::stat(at("private.wav").c_str(), &st);
             if (runningAsRoot()) {
                 EXPECT_EQ(st.st_uid, 65534u);
             }
         }},
        // Root may write a file of mode 444, and cp writes it; the refusal
        // for a user who may not is in the test below.
        {"read-only file", "readonly.wav",
         [&] {
             std::ofstream(at("readonly.wav")) << "old";
             fs::permissions(work_ / "readonly.wav", fs::perms(0444));
         },
         runningAsRoot() ? 0 : 1, "readonly.wav: not writable; refusing to replace it (Permission denied)",
         [&] {
             same(work_ / "readonly.wav", runningAsRoot() ? rendered : "old");
             EXPECT_EQ(modeOf(work_ / "readonly.wav"), fs::perms(0444));
         }},
        {"symlink, same filesystem", "link.wav",
         [&] {
             fs::create_directory(work_ / "real");
             std::ofstream(at("real/target.wav")) << "old";
             fs::create_symlink("real/target.wav", work_ / "link.wav");
         },
         0, "",
         [&] {
             EXPECT_EQ(fs::read_symlink(work_ / "link.wav"), "real/target.wav");
             same(work_ / "real/target.wav", rendered);
             EXPECT_TRUE(nothingHiddenIn(work_ / "real"));
         }},
        {"symlink to another filesystem", "far.wav",
         [&] {
             std::ofstream(elsewhere / "target.wav") << "old";
             fs::create_symlink(elsewhere / "target.wav", work_ / "far.wav");
             EXPECT_NE(here.st_dev, there.st_dev) << "/dev/shm is on the work folder's filesystem";
         },
         0, "",
         [&] {
             EXPECT_EQ(fs::read_symlink(work_ / "far.wav"), elsewhere / "target.wav");
             same(elsewhere / "target.wav", rendered);
             EXPECT_TRUE(nothingHiddenIn(elsewhere));
         }},
        {"dangling symlink", "dangling.wav", [&] { fs::create_symlink("made.wav", work_ / "dangling.wav"); }, 0, "",
         [&] {
             EXPECT_TRUE(fs::is_symlink(work_ / "dangling.wav"));
             same(work_ / "made.wav", rendered);
         }},
        // A pipe cannot seek back to a WAV header: the header goes first,
        // for the frames the input holds.
        {"FIFO read by a reader", "fifo",
         [&] {
             ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
             reader.emplace(work_ / "fifo");
         },
         0, "",
         [&] {
             EXPECT_TRUE(fs::is_fifo(work_ / "fifo"));
             std::ofstream(logs_ / "from-fifo.wav", std::ios::binary) << reader->bytes();
             const Audio got = readAudio((logs_ / "from-fifo.wav").string());
             EXPECT_TRUE(sameBits(got.samples, readAudio(at("in.wav")).samples.size() == got.samples.size()
                                                   ? alignedThroughMachine(input, 1, 44100, kDefaults, 256)
                                                   : std::vector<float>{}));
         }},
        {"character device (a null device of the test's own)", "null",
         [&] { ASSERT_EQ(::mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno); }, 0,
         "",
         [&] {
             struct stat st {};
             ::stat(at("null").c_str(), &st);
             EXPECT_TRUE(S_ISCHR(st.st_mode));
             EXPECT_EQ(st.st_rdev, makedev(1, 3));
         }},
        {"folder", "sub", [&] { fs::create_directory(work_ / "sub"); }, 1, "sub: is a folder, not a file", [] {}},
        {"missing folder", "nowhere/out.wav", [] {}, 1, "nowhere/out.wav: the folder nowhere does not exist", [] {}},
        {"the input by its name", "./in.wav", [] {}, 1, "OUTPUT file ./in.wav is the INPUT file too", [] {}},
        {"the input through a symlink", "alias.wav", [&] { fs::create_symlink("in.wav", work_ / "alias.wav"); }, 1,
         "OUTPUT file alias.wav is the INPUT file too", [] {}},
        {"the input through a hard link", "hard.wav",
         [&] { fs::create_hard_link(work_ / "in.wav", work_ / "hard.wav"); }, 1,
         "OUTPUT file hard.wav is the INPUT file too", [] {}},
        {"a name of 255 bytes", longName, [] {}, 0, "", [&] { same(work_ / longName, rendered); }},
    };
    const bool mayMakeDevices = runningAsRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.output == "null" && !mayMakeDevices) continue;
        c.prepare();
        const auto before = snapshot();
        const ToolRun r = run({"--quiet", "in.wav", c.output});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            expectOneErrorLine(r, c.message);
            EXPECT_EQ(snapshot(), before);
        } else {
            EXPECT_EQ(r.err, "");
        }
        c.expectLeft();
        EXPECT_TRUE(nothingHiddenIn(work_));
    }
    fs::remove_all(elsewhere);
}

// The system's own /dev/null, in a mount namespace whose /dev is a fresh
// tmpfs holding a null device, so that a tool that replaced it would replace
// only that one; the script reports what /dev/null is afterwards.
TEST_F(RenderTool, DevNullStaysTheNullDevice)
{
    if (!runningAsRoot()) GTEST_SKIP() << "mounting needs root";
    writeAudio(at("in.wav"), testAudio(2, kFrames), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const ToolRun r = inOwnMounts(
        "mount -t tmpfs none /dev && mknod -m 666 /dev/null c 1 3 && "
        "\"$MORVANE_RENDER\" --quiet in.wav /dev/null >/dev/null; echo \"status $?\"; "
        "stat -c '%F %t:%T' /dev/null; ls -A /dev");
    EXPECT_EQ(r.out, "status 0\ncharacter special file 1:3\nnull\n") << r.err;
}

// Standard output, a pipe here: the audio and nothing else; the report goes
// to standard error.
TEST_F(RenderTool, StandardOutputCarriesTheAudioAlone)
{
    const std::vector<float> input = testAudio(2, kFrames);
    writeAudio(at("in.wav"), input, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    for (const std::string command : {"--type wav in.wav -", "--type flac in.wav -", "--type wav in.wav /dev/stdout"}) {
        const std::string type = command.substr(7, 4);
        const ToolRun r = shell("\"$MORVANE_RENDER\" --quiet " + command + " | cat > piped");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(": 0.1 s, stereo"), std::string::npos) << r.err;
        const Audio got = readAudio(at("piped"));
        EXPECT_EQ(got.info.format & SF_FORMAT_TYPEMASK, type == "wav " ? SF_FORMAT_WAVEX : SF_FORMAT_FLAC) << command;
        EXPECT_EQ(got.samples.size(), input.size()) << command;
    }
    // Standard output on a file that is appended to, or past its start:
    // libsndfile would complete the header elsewhere than at the file's start.
    for (const std::string command :
         {": > appended; \"$MORVANE_RENDER\" --quiet --type wav in.wav - >> appended",
          "echo earlier > appended; \"$MORVANE_RENDER\" --quiet --type caf in.wav - >> appended",
          "{ echo earlier; \"$MORVANE_RENDER\" --quiet --type flac in.wav -; } > appended"}) {
        const ToolRun r = shell(command);
        EXPECT_EQ(r.status, 1) << command;
        expectOneErrorLine(r, "-: goes to a file that is appended to or written past its start; name the file instead");
        EXPECT_EQ(contentsOf(work_ / "appended"), command[0] == ':' ? "" : "earlier\n") << command;
    }
    // The trace there, the audio in a file: the trace alone.
    const ToolRun r = shell("\"$MORVANE_RENDER\" --quiet --trace - in.wav out.wav | cat > piped");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream trace(at("piped"));
    std::string header;
    std::getline(trace, header);
    EXPECT_EQ(header, "time_s,input_dbfs,output_dbfs,change_db,lift_db,cut_db");
    EXPECT_NE(r.err.find("wrote   -"), std::string::npos) << r.err;
}

// Two outputs that are one file, or an output that is the input, however
// they are spelled: through a link whose target does not exist yet, through
// /dev/stdout or /dev/fd/N on a file the shell opened for appending or
// past its start, or on the input itself. Refused before any work.
TEST_F(RenderTool, OutputsThatAreOneFileAreRefusedBeforeAnyWork)
{
    writeAudio(at("in.wav"), testAudio(1, kFrames), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    fs::create_directory(work_ / "one");
    fs::create_symlink("y.wav", work_ / "one/x.wav");
    fs::create_symlink("y.png", work_ / "one/z.png");
    std::ofstream(at("log.txt")) << "a log to keep\n";
    struct Case {
        const char* command;  // after "$MORVANE_RENDER" --quiet
        const char* message;
    };
    const Case cases[] = {
        {"in.wav one/x.wav --trace one/y.wav", "--trace file one/y.wav is the OUTPUT file too"},
        {"--type wav in.wav one/y.png --plot one/z.png", "--plot file one/z.png is the OUTPUT file too"},
        {"in.wav /dev/stdout >> log.txt", "/dev/stdout: is open as descriptor 1 for appending (>>) or past its start"},
        {"in.wav /dev/fd/1 >> log.txt", "/dev/fd/1: is open as descriptor 1 for appending (>>) or past its start"},
        {"in.wav /dev/fd/3 3>> log.txt", "/dev/fd/3: is open as descriptor 3 for appending (>>) or past its start"},
        {"--trace /dev/stdout in.wav out.wav >> log.txt", "/dev/stdout: is open as descriptor 1 for appending"},
        {"in.wav - 1<> in.wav", "OUTPUT file - is the INPUT file too"},
        {"in.wav /dev/stdout 1<> in.wav", "OUTPUT file /dev/stdout is the INPUT file too"},
        {"- in.wav < in.wav", "OUTPUT file in.wav is the INPUT file too"},
        {"/dev/stdin out.wav --trace - < in.wav 1<> in.wav", "--trace file - is the INPUT file too"},
    };
    const auto before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun r = shell(std::string("\"$MORVANE_RENDER\" --quiet ") + c.command);
        EXPECT_EQ(r.status, 1);
        expectOneErrorLine(r, c.message);
        EXPECT_EQ(snapshot(), before);
    }
    // In a batch: a link in the output folder makes two inputs one output.
    fs::create_directories(work_ / "in");
    fs::create_directories(work_ / "out");
    writeAudio(at("in/a.wav"), testAudio(1, 3000), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio(at("in/b.wav"), testAudio(1, 2000), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    fs::create_symlink("b.wav", work_ / "out/a.wav");
    const ToolRun batch = run({"--quiet", "-j", "2", "--out-dir", "out", "in/a.wav", "in/b.wav"});
    EXPECT_EQ(batch.status, 1);
    expectOneErrorLine(batch, "out/b.wav: is the output of in/a.wav too; refusing to write over it");
    EXPECT_NE(batch.out.find("2 files: 1 written, 1 failed"), std::string::npos) << batch.out;
    EXPECT_EQ(readAudio(at("out/b.wav")).info.frames, 3000);
}

// Every container the tool writes to a pipe is a stream that decoders other
// than the tool's own read to its end: libsndfile and sox (which count its
// samples; sox knows no RF64), and the reference tools of FLAC, Vorbis and
// Opus. The stream is kept as a file, which sox needs for W64 and CAF.
TEST_F(RenderTool, EveryContainerWrittenToAPipeDecodesOutside)
{
    const int frames = 48000 + 77;
    writeAudio(at("in.wav"), testAudio(2, frames), 2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    auto sox = [](const std::string& type) {
        return "sox -t " + type + " piped -n stat 2>&1 | sed -n 's/^Samples read: *//p'";
    };
    const std::string samples = std::to_string(2 * frames) + "\n";
    struct Case {
        const char* type;
        std::string decoder;   // reads the file "piped"
        std::string expected;  // on its standard output
    };
    const Case cases[] = {
        {"wav", sox("wav"), samples},
        {"w64", sox("w64"), samples},
        {"rf64", "", ""},
        {"aiff", sox("aiff"), samples},
        {"caf", sox("caf"), samples},
        {"flac", "flac -t -s piped && " + sox("flac"), samples},
        {"ogg", "oggdec -Q -o - piped | wc -c", std::to_string(44 + 2 * 2 * frames) + "\n"},
        {"opus", "opusdec --quiet piped - | wc -c", std::to_string(2 * 2 * frames) + "\n"},
        // sox's decoder keeps the encoder's delay and padding: whole frames of 1152 samples.
        {"mp3", "sox -t mp3 piped -n stat 2>&1 | sed -n 's/^Samples read: *//p'", std::to_string(2 * 1152 * 43) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const ToolRun r =
            shell(std::string("\"$MORVANE_RENDER\" --quiet --type ") + c.type + " in.wav - | cat > piped." + c.type +
                  " && mv piped." + c.type + " piped && " + (c.decoder.empty() ? "true" : c.decoder));
        EXPECT_EQ(r.out, c.expected) << r.err;
        EXPECT_EQ(readAudio(at("piped")).samples.size(), std::size_t(2 * frames));
    }
}

// A user who may not write a file is refused, as cp refuses them, even in a
// folder where they could rename over it. Run with the privileges dropped to
// nobody's, which root's tests can do and others' need not.
TEST_F(RenderTool, AFileTheUserMayNotWriteIsRefused)
{
    if (!runningAsRoot()) GTEST_SKIP() << "dropping privileges needs root";
    writeAudio(at("in.wav"), testAudio(1, kFrames), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    fs::permissions(work_, fs::perms(0777));
    fs::permissions(logs_, fs::perms(0777));
    std::ofstream(at("theirs.wav")) << "not yours";
    fs::permissions(work_ / "theirs.wav", fs::perms(0644));
    const auto before = snapshot();
    const ToolRun r = runProgram(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", MORVANE_RENDER, "in.wav", "theirs.wav"});
    EXPECT_EQ(r.status, 1);
    expectOneErrorLine(r, "theirs.wav: not writable; refusing to replace it (Permission denied)");
    EXPECT_EQ(snapshot(), before);
    // The same user may write a file of their own in the same folder.
    const ToolRun own = runProgram(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", MORVANE_RENDER, "in.wav", "mine.wav"});
    EXPECT_EQ(own.status, 0) << own.err;
}

// A signal in the middle of a render leaves the earlier output as it was
// and nothing beside it, SIGKILL included. The input is long (an hour of
// silence in a sparse file, outside the work folder), so the render is under
// way (its unnamed output open) when the signal comes.
TEST_F(RenderTool, NoSignalLeavesAFileBehind)
{
    const std::string slow = (logs_ / "slow.wav").string();
    writeSilentWav(slow, 3600 * 48000);
    std::ofstream(at("out.wav")) << "an earlier render, to be kept";
    const auto before = snapshot();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        const ToolRun r = shell("\"$MORVANE_RENDER\" --quiet " + slow +
                                " out.wav > /dev/null & tool=$!; "
                                "for i in $(seq 500); do ls -l /proc/$tool/fd 2>/dev/null | grep -q '(deleted)' && "
                                "break; sleep 0.01; done; "
                                "kill -" +
                                std::to_string(signal) + " $tool; wait $tool; echo $?");
        EXPECT_EQ(r.out, std::to_string(128 + signal) + "\n") << r.err;
        EXPECT_EQ(snapshot(), before);
    }
}

// Where a filesystem has no unnamed files (a FUSE filesystem, bindfs, in a
// mount namespace of the test's own), the output is written under a short
// hidden name: renamed into place when complete, removed on every signal
// that can be caught. (SIGKILL cannot be caught; there the hidden file stays.)
// FUSE takes a closed file's release in the background: the test waits for
// it before unmounting, as a user's filesystem would stay mounted.
TEST_F(RenderTool, WithoutUnnamedFilesTheHiddenNameGoesOnEveryCatchableSignal)
{
    if (!runningAsRoot()) GTEST_SKIP() << "mounting needs root";
    writeAudio(at("in.wav"), testAudio(2, 10 * 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    fs::create_directory(work_ / "real");
    fs::create_directory(work_ / "fused");
    const std::string mount = "bindfs real fused || exit 1; ";
    const std::string unmount =
        "for i in $(seq 500); do ls -A real | grep -q '^[.]fuse_hidden' || break; sleep 0.01; done; "
        "fusermount -u fused; ls -A real; ";

    const ToolRun whole = inOwnMounts(mount + "\"$MORVANE_RENDER\" --quiet in.wav fused/out.wav >/dev/null; echo $?; " +
                                      "\"$MORVANE_RENDER\" --quiet in.wav fused/" + std::string(251, 'n') +
                                      ".wav >/dev/null; echo $?; " + unmount);
    EXPECT_EQ(whole.out, "0\n0\n" + std::string(251, 'n') + ".wav\nout.wav\n") << whole.err;
    EXPECT_EQ(readAudio(at("real/out.wav")).info.frames, 10 * 44100);
    const std::string rendered = contentsOf(work_ / "real/out.wav");

    const std::string slow = (logs_ / "slow.wav").string();
    writeSilentWav(slow, 3600 * 48000);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(signal));
        const ToolRun r =
            inOwnMounts(mount + "\"$MORVANE_RENDER\" --quiet " + slow + " fused/out.wav > /dev/null & tool=$!; " +
                        "for i in $(seq 500); do ls -A real | grep -q '^[.]morvane-' && break; sleep 0.01; done; " +
                        "kill -" + std::to_string(signal) + " $tool; wait $tool; echo $?; " + unmount);
        EXPECT_EQ(r.out, std::to_string(128 + signal) + "\n" + std::string(251, 'n') + ".wav\nout.wav\n") << r.err;
        EXPECT_EQ(contentsOf(work_ / "real/out.wav"), rendered);
    }
}

// A full filesystem (a small tmpfs of a mount namespace of the test's own):
// the render fails in one line and the earlier output stays; a picture that
// does not fit replaces no earlier picture, while the audio elsewhere is
// written.
TEST_F(RenderTool, AFullDiskKeepsTheEarlierOutputAndPicture)
{
    if (!runningAsRoot()) GTEST_SKIP() << "mounting needs root";
    writeAudio(at("in.wav"), testAudio(2, 44100), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const ToolRun r = inOwnMounts(
        "mkdir full && mount -t tmpfs -o size=160k none full && "
        "echo 'an earlier render' > full/out.wav && echo 'an earlier picture' > full/levels.png && "
        "\"$MORVANE_RENDER\" --quiet in.wav full/out.wav >/dev/null; echo \"audio $?\"; "
        "head -c 120000 /dev/zero > full/filler; "
        "\"$MORVANE_RENDER\" --quiet --plot full/levels.png in.wav here.wav >/dev/null; echo \"picture $?\"; "
        "cat full/out.wav full/levels.png; ls -A full");
    EXPECT_EQ(r.out, "audio 1\npicture 1\nan earlier render\nan earlier picture\nfiller\nlevels.png\nout.wav\n");
    std::istringstream lines(r.err);
    std::string line;
    std::getline(lines, line);
    EXPECT_NE(line.find("morvane-render: full/out.wav: "), std::string::npos) << r.err;
    std::getline(lines, line);
    EXPECT_NE(line.find("morvane-render: full/levels.png: "), std::string::npos) << r.err;
    EXPECT_EQ(readAudio(at("here.wav")).info.frames, 44100);
}

}  // namespace
