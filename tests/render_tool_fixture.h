// The render tool as its users run it: a separate process with a command
// line, audio files in and out, in a fresh folder for each test. Its renders
// are compared with the same audio pushed through the in-process host here.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/in_process_host.h"
#include "plugin/plugin_processor.h"
#include "testing/bit_compare.h"
#include "testing/test_signals.h"

extern char** environ;

namespace morvane::render_testing {

namespace fs = std::filesystem;
using morvane::testing::sameBits;

using Bytes = std::vector<std::uint8_t>;
inline const Bytes kDefaults(std::begin(morvane::testing::kDefaultBytes), std::end(morvane::testing::kDefaultBytes));

struct Audio {
    SF_INFO info{};
    std::vector<float> samples;
};

// Writes `samples` as `format`; false (with a test failure) when libsndfile cannot.
inline void writeAudio(const std::string& path, const std::vector<float>& samples, int channels, int rate, int format)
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

// A 16-bit stereo WAV of `frames` frames of silence at 48 kHz, as a sparse
// file: long audio that takes no room on the disk.
inline void writeSilentWav(const std::string& path, std::uint64_t frames)
{
    auto le = [](std::uint64_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xff);
        return out;
    };
    {
        std::ofstream in(path, std::ios::binary);
        in << "RIFF" << le(36 + frames * 4, 4) << "WAVEfmt " << le(16, 4) << le(1, 2) << le(2, 2) << le(48000, 4)
           << le(48000 * 4, 4) << le(4, 2) << le(16, 2) << "data" << le(frames * 4, 4);
    }
    std::filesystem::resize_file(path, 44 + frames * 4);
}

inline Audio readAudio(const std::string& path)
{
    Audio audio;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &audio.info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!file) return audio;
    // Read to the end: a stream written to a pipe may not say its length.
    std::vector<float> chunk(std::size_t(4096) * audio.info.channels);
    while (const sf_count_t got = sf_readf_float(file, chunk.data(), 4096))
        audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.begin() + got * audio.info.channels);
    sf_close(file);
    return audio;
}

// The samples as libsndfile's 32-bit integers: exact for every integer encoding.
inline std::vector<int> readIntegers(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    std::vector<int> samples(std::size_t(info.frames) * info.channels);
    if (file) sf_readf_int(file, samples.data(), info.frames), sf_close(file);
    return samples;
}

inline std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `samples` pushed through the in-process host in calls of `callFrames`,
// after PrepareRate and ApplyParameters with `bytes`.
inline std::vector<float> throughMachine(std::vector<float> samples, int channels, int rate, const Bytes& bytes,
                                         int callFrames)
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

// The machine's delay with `bytes` at `rate`: where a lone impulse comes out.
inline int latencyOf(int rate, const Bytes& bytes)
{
    std::vector<float> impulse(8192, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> out = throughMachine(impulse, 1, rate, bytes, 8192);
    return int(std::max_element(out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
               out.begin());
}

// What a host that lines the track up hears: the input and `latency` frames
// of silence through the machine in calls of `callFrames`, without the first
// `latency` frames.
inline std::vector<float> alignedThroughMachine(std::vector<float> input, int channels, int rate, const Bytes& bytes,
                                                int callFrames)
{
    const int latency = latencyOf(rate, bytes);
    const std::size_t samples = input.size();
    input.resize(samples + std::size_t(latency) * channels, 0.0f);
    const std::vector<float> out = throughMachine(input, channels, rate, bytes, callFrames);
    return {out.begin() + std::ptrdiff_t(latency) * channels, out.end()};
}

// What a host that lines the track up hears from the plugins' processor
// with every control held at `settings` (a byte for each of the plugin
// parameters): `input` (interleaved) and the latency's frames of silence in
// host calls of `callFrames`, without the first latency frames. `latency`
// gets the frames the processor reports.
inline std::vector<float> alignedThroughPlugin(const std::vector<float>& input, int channels, int rate,
                                               const std::vector<std::uint8_t>& settings, int callFrames,
                                               int* latency = nullptr)
{
    morvane::plugin::PluginProcessor processor(channels, rate);
    processor.activate();
    float values[morvane::plugin::kPluginParameterCount];
    const float* controls[morvane::plugin::kPluginParameterCount];
    for (int i = 0; i < morvane::plugin::kPluginParameterCount; ++i) {
        values[i] = settings.at(std::size_t(i));
        controls[i] = &values[i];
    }
    processor.applyControls(controls);
    const int delay = processor.latencyFrames();
    if (latency) *latency = delay;
    const int frames = int(input.size()) / channels + delay;
    std::vector<std::vector<float>> planar(std::size_t(channels), std::vector<float>(std::size_t(frames), 0.0f));
    for (std::size_t i = 0; i < input.size(); ++i) planar[i % channels][i / channels] = input[i];
    for (int done = 0; done < frames; done += callFrames) {
        const float* in[2] = {planar[0].data() + done, planar[std::size_t(channels) - 1].data() + done};
        float* out[2] = {planar[0].data() + done, planar[std::size_t(channels) - 1].data() + done};
        processor.run(in, out, std::uint32_t(std::min(callFrames, frames - done)));
        processor.publishMeters();
    }
    std::vector<float> aligned;
    for (int i = delay; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch) aligned.push_back(planar[std::size_t(ch)][std::size_t(i)]);
    return aligned;
}

// Drum-like audio on the 16-bit grid, so that every encoding holds it exactly.
inline std::vector<float> testAudio(int channels, int frames)
{
    std::vector<float> x = morvane::testing::drumLike(frames, 7000);
    if (channels == 2) x = morvane::testing::interleave(x, morvane::testing::drumLike(frames, 5000, 11));
    for (float& v : x) v = std::round(v * 0.9f * 32768.0f) / 32768.0f;
    return x;
}

struct ToolRun {
    int status = -1;  // the exit status; 128 + the signal for one that ended it
    std::string out;
    std::string err;
};

inline bool runningAsRoot() { return ::geteuid() == 0; }

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (fs::path* dir : {&work_, &logs_}) {
            std::string pattern = (fs::temp_directory_path() / "morvane-render-test.XXXXXX").string();
            ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
            *dir = pattern;
        }
        ::setenv("MORVANE_RENDER", MORVANE_RENDER, 1);
    }
    void TearDown() override
    {
        fs::remove_all(work_);
        fs::remove_all(logs_);
    }

    std::string at(const std::string& name) const { return (work_ / name).string(); }

    // Runs `argv` (a program on the PATH and its arguments) in the work
    // folder, no shell in between unless asked for.
    ToolRun runProgram(std::vector<std::string> argv) const
    {
        const std::string out = (logs_ / "stdout").string(), err = (logs_ / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        pid_t child = 0;
        ToolRun result;
        const bool started = posix_spawnp(&child, pointers[0], &actions, nullptr, pointers.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (started && waitpid(child, &status, 0) == child)
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = contentsOf(out);
        result.err = contentsOf(err);
        return result;
    }
    ToolRun run(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {MORVANE_RENDER};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv);
    }
    // A shell script in the work folder; the tool is "$MORVANE_RENDER".
    ToolRun shell(const std::string& script) const { return runProgram({"sh", "-c", script}); }
    // The same in a mount namespace of its own, where it may mount and
    // replace anything without touching the system's files.
    ToolRun inOwnMounts(const std::string& script) const
    {
        return runProgram({"unshare", "--mount", "--propagation", "private", "sh", "-c", script});
    }

    // Every file in the work folder with its size and a digest of its
    // contents, short enough to show when two differ.
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(work_)) {
            const std::string name = e.path().lexically_relative(work_).string();
            if (e.is_symlink())
                files[name] = "link to " + fs::read_symlink(e.path()).string();
            else if (e.is_directory())
                files[name] = "folder";
            else if (!e.is_regular_file())
                files[name] = "special";
            else {
                const std::string bytes = contentsOf(e.path());
                files[name] =
                    std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
            }
        }
        return files;
    }

    fs::path work_;
    fs::path logs_;
};

// An error as the tool reports one: a single line, with its name in front.
inline void expectOneErrorLine(const ToolRun& r, const std::string& message)
{
    EXPECT_EQ(r.err.rfind("morvane-render: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(r.err.empty() || r.err.back() != '\n') << r.err;
}

}  // namespace morvane::render_testing
