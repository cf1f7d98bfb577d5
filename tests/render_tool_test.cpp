// The render tool as its users run it: a separate process with a command
// line, audio files in and out. Its renders are compared with the same audio
// pushed through the in-process host here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/gain_meters.h"
#include "host/in_process_host.h"
#include "testing/bit_compare.h"
#include "testing/test_signals.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using morvane::testing::sameBits;

using Bytes = std::vector<std::uint8_t>;
const Bytes kDefaults(std::begin(morvane::testing::kDefaultBytes), std::end(morvane::testing::kDefaultBytes));

struct Audio {
    SF_INFO info{};
    std::vector<float> samples;
};

void writeAudio(const std::string& path, const std::vector<float>& samples, int channels, int rate, int format)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    ASSERT_EQ(sf_writef_float(file, samples.data(), samples.size() / channels), sf_count_t(samples.size() / channels));
    sf_close(file);
}

Audio readAudio(const std::string& path)
{
    Audio audio;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &audio.info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!file) return audio;
    audio.samples.resize(std::size_t(audio.info.frames) * audio.info.channels);
    sf_readf_float(file, audio.samples.data(), audio.info.frames);
    sf_close(file);
    return audio;
}

// The samples as libsndfile's 32-bit integers: exact for every integer encoding.
std::vector<int> readIntegers(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    std::vector<int> samples(std::size_t(info.frames) * info.channels);
    if (file) sf_readf_int(file, samples.data(), info.frames), sf_close(file);
    return samples;
}

std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `samples` pushed through the in-process host in calls of `callFrames`,
// after PrepareRate and ApplyParameters with `bytes`.
std::vector<float> throughMachine(std::vector<float> samples, int channels, int rate, const Bytes& bytes, int callFrames)
{
    morvane::host::InProcessHost machine(rate);
    morvane::params::ParameterBytes all;
    std::copy(bytes.begin(), bytes.end(), all.begin());
    machine.start(all);
    const int frames = int(samples.size()) / channels;
    for (int done = 0; done < frames; done += callFrames) {
        const std::int32_t count = std::min(callFrames, frames - done);
        EXPECT_TRUE(machine.process(channels, samples.data() + done * channels, count));
    }
    return samples;
}

// Drum-like audio on the 16-bit grid, so that every encoding holds it exactly.
std::vector<float> testAudio(int channels, int frames)
{
    std::vector<float> x = morvane::testing::drumLike(frames, 7000);
    if (channels == 2) x = morvane::testing::interleave(x, morvane::testing::drumLike(frames, 5000, 11));
    for (float& v : x) v = std::round(v * 0.9f * 32768.0f) / 32768.0f;
    return x;
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (fs::path* dir : {&work_, &logs_}) {
            std::string pattern = (fs::temp_directory_path() / "morvane-render-test.XXXXXX").string();
            ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
            *dir = pattern;
        }
    }
    void TearDown() override
    {
        fs::remove_all(work_);
        fs::remove_all(logs_);
    }

    std::string at(const std::string& name) const { return (work_ / name).string(); }

    // Runs the tool in the work folder, no shell in between.
    ToolRun run(const std::vector<std::string>& args) const
    {
        const std::string out = (logs_ / "stdout").string(), err = (logs_ / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
        std::vector<std::string> argvText = {MORVANE_RENDER};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        ToolRun result;
        const bool started = posix_spawn(&child, MORVANE_RENDER, &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (started && waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
        result.out = contentsOf(out);
        result.err = contentsOf(err);
        return result;
    }

    // Every file in the work folder with its contents.
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(work_))
            files[e.path().lexically_relative(work_).string()] = e.is_regular_file() ? contentsOf(e.path()) : "(folder)";
        return files;
    }

    fs::path work_;
    fs::path logs_;
};

TEST_F(RenderTool, RenderEqualsTheMachinePositionsBitForBit)
{
    struct Case {
        int channels;
        int rate;
    };
    // Settings away from the defaults, named in mixed case as a user types them.
    Bytes bytes = kDefaults;
    bytes[morvane::params::kAttack] = 110;
    bytes[morvane::params::kRelease] = 30;
    bytes[morvane::params::kDelay] = 40;
    for (const Case c : {Case{1, 48000}, Case{2, 44100}}) {
        const std::vector<float> input = testAudio(c.channels, 30011);
        writeAudio(at("in.wav"), input, c.channels, c.rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const ToolRun r = run({"--block", "77", "--set", "attack=110", "--set", "RELEASE=30", "--set", "Delay=40", "in.wav", "out.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Audio out = readAudio(at("out.wav"));
        EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(out.info.samplerate, c.rate);
        EXPECT_EQ(out.info.channels, c.channels);
        EXPECT_TRUE(sameBits(out.samples, throughMachine(input, c.channels, c.rate, bytes, 77))) << c.channels << " channels";
    }
}

TEST_F(RenderTool, BadInputFailsWithOneLineAndLeavesEveryFileAsItWas)
{
    writeAudio(at("in.wav"), testAudio(1, 4000), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio(at("three.wav"), std::vector<float>(3 * 4000, 0.25f), 3, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeAudio(at("in.ogg"), testAudio(1, 4000), 1, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    std::ofstream(at("notes.wav")) << "not audio at all\n";
    fs::create_directory(work_ / "sub");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"missing.wav", "out.wav"}, 1, "missing.wav: no such file"},
        {{"notes.wav", "out.wav"}, 1, "notes.wav: cannot read it as audio"},
        {{"three.wav", "out.wav"}, 1, "three.wav: has 3 channels; the machine takes mono or stereo"},
        {{"--set", "Sustain=3", "in.wav", "out.wav"}, 2,
         "unknown parameter 'Sustain'; the parameters are MasterGain, Bypass, Attack, Release, TC1a, TC1r, TC2a, TC2r, Ra, Rr, Delay"},
        {{"--set", "Attack=129", "in.wav", "out.wav"}, 2, "'Attack=129': Attack takes 0..128"},
        {{"--set", "bypass=2", "in.wav", "out.wav"}, 2, "'bypass=2': Bypass takes 0..1"},
        {{"--set", "Ra=-1", "in.wav", "out.wav"}, 2, "'Ra=-1': Ra takes 0..128"},
        {{"in.wav", "in.wav"}, 1, "OUTPUT file in.wav is the INPUT file too; refusing to write over it"},
        {{"in.wav", "sub/../in.wav"}, 1, "OUTPUT file sub/../in.wav is the INPUT file too"},
        {{"in.wav", "out.wav", "--plot", "out.wav"}, 1, "--plot file out.wav is the OUTPUT file too"},
        {{"in.wav", "nowhere/out.wav"}, 1, "nowhere/out.wav: the folder nowhere does not exist"},
        // Found only once the temporary output exists, which must go again.
        {{"--same-format", "in.ogg", "out.wav"}, 1, "out.wav: a WAV file cannot hold the input's encoding"},
    };
    for (const bool outputExists : {false, true}) {
        if (outputExists) std::ofstream(at("out.wav")) << "an earlier render, to be kept";
        for (const Case& c : cases) {
            const auto before = snapshot();
            const ToolRun r = run(c.args);
            const std::string what = c.args[c.args.size() - 2] + " " + c.args.back();
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(r.err.rfind("morvane-render: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.back(), '\n');
            EXPECT_EQ(snapshot(), before) << what << (outputExists ? " with an earlier output" : "");
        }
    }
}

TEST_F(RenderTool, RoundTripsThroughSixteenBitFloatAndFlac)
{
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_FLAC | SF_FORMAT_PCM_16};
    const std::vector<float> input = testAudio(2, 12000);
    for (const int format : formats) {
        const std::string in = format == (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) ? "in.flac" : "in.wav";
        writeAudio(at(in), input, 2, 44100, format);

        // Bypassed in the input's own encoding: every sample back unchanged.
        ASSERT_EQ(run({"--same-format", "--set", "Bypass=1", in, "same.wav"}).status, 0);
        const Audio same = readAudio(at("same.wav"));
        EXPECT_EQ(same.info.format, SF_FORMAT_WAV | (format & SF_FORMAT_SUBMASK)) << std::hex << format;
        EXPECT_EQ(readIntegers(at("same.wav")), readIntegers(at(in))) << std::hex << format;

        // Shaped into float: what the machine makes of the decoded samples.
        ASSERT_EQ(run({in, "float.wav"}).status, 0);
        const Audio shaped = readAudio(at("float.wav"));
        EXPECT_EQ(shaped.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_TRUE(sameBits(shaped.samples, throughMachine(readAudio(at(in)).samples, 2, 44100, kDefaults, 256)))
            << std::hex << format;
    }
}

TEST_F(RenderTool, PlotAndTraceOfAHostileFileNameInjectNothing)
{
    // Quotes, a newline and gnuplot's shell escape in the names.
    const std::string name = "it's \"odd\"\n! touch pwned; system('touch pwned').wav";
    writeAudio(at(name), testAudio(1, 44100), 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const ToolRun r = run({"--plot", "levels 'x'\n.png", "--trace", "levels.csv", "--from", "0.2", "--to", "0.7", name, "out'\n.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(work_ / "pwned"));
    EXPECT_EQ(contentsOf(work_ / "levels 'x'\n.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

    // At the defaults the machine only delays the audio; with that measured
    // latency left out, output and input levels agree point for point.
    std::istringstream trace(contentsOf(work_ / "levels.csv"));
    std::string row;
    std::getline(trace, row);
    EXPECT_EQ(row, "time_s,input_dbfs,output_dbfs,change_db,lift_db,cut_db");
    int rows = 0;
    for (; std::getline(trace, row); ++rows) {
        double time, input, output;
        char change[16];
        ASSERT_EQ(std::sscanf(row.c_str(), "%lf,%lf,%lf,%15[^,]", &time, &input, &output, change), 4) << row;
        EXPECT_GE(time, 0.2 - 0.005);
        EXPECT_LT(time, 0.7);
        EXPECT_EQ(input, output) << row;
        EXPECT_TRUE(std::string(change) == "0.00" || (std::string(change) == "nan" && input < -80.0)) << row;
        EXPECT_EQ(row.substr(row.size() - 10), ",0.00,0.00") << row;  // no gain but 1 at all
    }
    EXPECT_NEAR(rows, 100, 1);  // 0.5 s in points of 5 ms
}

// The numbers of a trace's rows, column by column.
std::vector<std::vector<double>> traceNumbers(const std::string& csv)
{
    std::istringstream lines(csv);
    std::string row;
    std::getline(lines, row);  // the header
    std::vector<std::vector<double>> rows;
    while (std::getline(lines, row)) {
        std::vector<double> numbers;
        std::istringstream fields(row);
        for (std::string field; std::getline(fields, field, ',');) numbers.push_back(std::strtod(field.c_str(), nullptr));
        rows.push_back(numbers);
    }
    return rows;
}

// Lift and cut in dB, on the meters' scales, of the gains output over input
// `latency` frames earlier over the output frames [from, to) of `channels`
// interleaved channels; frames whose input is zero show no gain.
std::pair<double, double> metersOfRatios(const Audio& in, const Audio& out, int channels, int latency, std::int64_t from,
                                         std::int64_t to)
{
    double lowest = 1.0, highest = 1.0;
    for (std::int64_t n = from * channels; n < to * channels; ++n) {
        const float x = in.samples[n - latency * channels];
        if (x == 0.0f) continue;
        lowest = std::min(lowest, double(out.samples[n]) / x);
        highest = std::max(highest, double(out.samples[n]) / x);
    }
    using morvane::host::kCutScale;
    using morvane::host::kLiftScale;
    return {std::clamp(20.0 * std::log10(highest), kLiftScale.minimumDb, kLiftScale.maximumDb),
            std::clamp(20.0 * std::log10(lowest), kCutScale.minimumDb, kCutScale.maximumDb)};
}

// The trace's lift and cut at each point against the gains the output file
// shows for that point's frames. With calls of one frame they are those
// gains; with longer calls a point shows all the calls reaching into it, so
// at least those.
TEST_F(RenderTool, TraceShowsTheGainsAppliedToEachPoint)
{
    const int channels = 2, rate = 44100, latency = 109;
    const std::int64_t pointFrames = std::llround(rate * 0.005);  // the trace's 5 ms
    writeAudio(at("in.wav"), testAudio(channels, rate), channels, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const struct {
        std::vector<std::string> settings;
        const char* block;
    } cases[] = {
        {{"--set", "Attack=110", "--set", "Release=20"}, "1"},
        {{"--set", "Attack=110", "--set", "Release=20"}, "256"},
        {{"--set", "MasterGain=96"}, "256"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.settings;
        args.insert(args.end(), {"--block", c.block, "--trace", "gains.csv", "in.wav", "out.wav"});
        const ToolRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Audio in = readAudio(at("in.wav")), out = readAudio(at("out.wav"));
        const std::vector<std::vector<double>> rows = traceNumbers(contentsOf(work_ / "gains.csv"));
        ASSERT_EQ(rows.size(), std::size_t((rate - latency + pointFrames - 1) / pointFrames));
        double liftSeen = 0.0, cutSeen = 0.0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << c.settings[1] << ", calls of " << c.block << ", point " << k);
            const std::int64_t from = latency + k * pointFrames;
            const auto [lift, cut] = metersOfRatios(in, out, channels, latency, from, std::min<std::int64_t>(from + pointFrames, rate));
            const double traceLift = rows[k][4], traceCut = rows[k][5];
            if (c.settings[1] == "MasterGain=96") {
                ASSERT_EQ(traceLift, 12.0);
                ASSERT_EQ(traceCut, 0.0);
            } else if (std::string(c.block) == "1") {
                ASSERT_NEAR(traceLift, lift, 0.05);
                ASSERT_NEAR(traceCut, cut, 0.05);
            } else {
                ASSERT_GE(traceLift, lift - 0.01);
                ASSERT_LE(traceCut, cut + 0.01);
            }
            liftSeen = std::max(liftSeen, traceLift);
            cutSeen = std::min(cutSeen, traceCut);
        }
        EXPECT_GT(liftSeen - cutSeen, 6.0);  // gains worth looking at
    }
}

TEST_F(RenderTool, ListShowsRangesDefaultsAndTheMachinesTextForTheChosenValue)
{
    const ToolRun r = run({"--list", "--set", "attack=100", "--set", "DELAY=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("MasterGain   0..128        64     64  \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Attack       0..128        64    100  36\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Rr           0..128        99     99  2090.80\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Delay        0..128        27      0  1\n"), std::string::npos) << r.out;
}

TEST_F(RenderTool, DemoRendersTheBuiltInLoop)
{
    const ToolRun r = run({"--demo", "--set", "Bypass=1", "loop.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio loop = readAudio(at("loop.wav"));
    EXPECT_EQ(loop.info.channels, 2);
    EXPECT_EQ(loop.info.samplerate, 44100);
    EXPECT_EQ(loop.info.frames, std::int64_t(10.2 * 44100));
    float peak = 0.0f;
    for (float x : loop.samples) peak = std::max(peak, std::fabs(x));
    EXPECT_NEAR(20.0 * std::log10(peak), -9.0, 0.001);
    EXPECT_NE(r.out.find("snare, ghost"), std::string::npos) << r.out;
}

}  // namespace
