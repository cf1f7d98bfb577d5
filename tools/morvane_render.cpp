// morvane-render: an offline host for the machine. It shapes an audio file
// (or its built-in drum loop) with the machine driven exactly as a host
// drives it, writes the result as WAV and shows what the shaping did.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include "tools/audio_files.h"
#include "tools/drum_loop.h"
#include "tools/hit_report.h"
#include "tools/level_plot.h"
#include "tools/level_trace.h"
#include "tools/offline_host.h"
#include "tools/parameter_settings.h"
#include "tools/render_options.h"
#include "tools/safe_output.h"
#include "tools/tool_error.h"

namespace morvane::tools {
namespace {

// Frames read from the file at a time: whole host calls, so that every call
// but the file's last has the requested size.
constexpr std::int64_t kReadFrames = 1 << 16;
constexpr double kLongEnoughForProgress = 5.0;  // seconds of audio
// The value texts do not depend on the rate; --list sets the machine up at
// the common one.
constexpr std::int32_t kListingRate = 44100;

// A bar on stderr, drawn only for a terminal and a file long enough to wait for.
class Progress {
public:
    Progress(std::int64_t totalFrames, std::int32_t sampleRate)
        : total_(totalFrames), shown_(::isatty(STDERR_FILENO) && totalFrames > kLongEnoughForProgress * sampleRate)
    {
    }
    void update(std::int64_t done)
    {
        if (!shown_) return;
        const int percent = int(100 * std::min(done, total_) / total_);
        if (percent == percent_) return;
        percent_ = percent;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", filled, kBar, kWidth - filled, "", percent);
    }
    ~Progress()
    {
        if (shown_) std::fputs("\n", stderr);
    }

private:
    static constexpr int kWidth = 40;
    static constexpr const char* kBar = "########################################";
    std::int64_t total_;
    bool shown_;
    int percent_ = -1;
};

std::string encodingName(int subtype)
{
    SF_FORMAT_INFO info{};
    info.format = subtype;
    return sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 ? info.name : "unknown encoding";
}

std::string describe(const AudioFormat& format, std::int64_t frames)
{
    char text[160];
    std::snprintf(text, sizeof text, "%.1f s, %s, %d Hz, %s", double(frames) / format.sampleRate,
                  format.channels == 2 ? "stereo" : "mono", format.sampleRate, encodingName(format.subtype).c_str());
    return text;
}

void requireDistinct(const std::vector<std::pair<std::string, std::string>>& files)
{
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = i + 1; j < files.size(); ++j)
            if (!files[i].second.empty() && !files[j].second.empty() && sameFile(files[i].second, files[j].second))
                throw fileError(files[j].first + " " + files[j].second + " is the " + files[i].first + " too; refusing to write over it");
}

struct Rendered {
    LevelTrace trace;
    std::int64_t frames = 0;
};

// Reads the whole source through the machine into the writer, metering both.
Rendered renderThrough(AudioSource& source, MachineSession& session, WavWriter& writer, std::int32_t callFrames,
                       std::int64_t latency)
{
    const AudioFormat& format = source.format();
    const std::int64_t pointFrames = pointFramesAt(format.sampleRate);
    PeakMeter input(pointFrames, format.channels, 0);
    PeakMeter output(pointFrames, format.channels, latency);
    GainMeter gains(pointFrames, latency);
    const std::int64_t chunk = callFrames * std::max<std::int64_t>(1, kReadFrames / callFrames);
    std::vector<float> buffer(std::size_t(chunk) * format.channels);
    Progress progress(format.frames, format.sampleRate);
    Rendered rendered;
    while (const std::int64_t frames = source.read(buffer.data(), chunk)) {
        input.add(buffer.data(), frames);
        session.process(buffer.data(), frames, format.channels, callFrames, &gains);
        output.add(buffer.data(), frames);
        writer.write(buffer.data(), frames);
        rendered.frames += frames;
        progress.update(rendered.frames);
    }
    rendered.trace = {format.sampleRate, pointFrames, input.levels(), output.levels(), gains.points()};
    return rendered;
}

std::string plotTitle(const RenderOptions& o, MachineSession& session)
{
    const std::string from = o.demo ? "built-in drum loop" : std::filesystem::path(o.input).filename().string();
    return "kv morvane2:  " + from + "  ->  " + std::filesystem::path(o.output).filename().string() + "   (" +
           changedSettings(session, o.bytes) + ")";
}

void requireWindowInside(const RenderOptions& o, const AudioFormat& format)
{
    const double duration = double(format.frames) / format.sampleRate;
    if (!o.from || *o.from < duration) return;
    char message[96];
    std::snprintf(message, sizeof message, "--from %g is past the end of the audio (%.1f s)", *o.from, duration);
    throw usageError(message);
}

int render(const RenderOptions& o)
{
    DrumLoop loop;
    if (o.demo) loop = makeDrumLoop();
    const std::unique_ptr<AudioSource> source =
        o.demo ? memoryAudio(std::move(loop.samples), DrumLoop::kSampleRate, DrumLoop::kChannels) : openAudioFile(o.input);
    const AudioFormat& format = source->format();
    requireDistinct({{"INPUT file", o.input}, {"OUTPUT file", o.output}, {"--plot file", o.plot}, {"--trace file", o.trace}});
    if (!o.plot.empty() && !gnuplotAvailable()) throw fileError("--plot needs gnuplot (Debian's gnuplot-nox)");
    requireWindowInside(o, format);

    PendingFile audio(o.output);
    std::optional<PendingFile> plot, trace;
    if (!o.plot.empty()) plot.emplace(o.plot);
    if (!o.trace.empty()) trace.emplace(o.trace);
    AudioFormat written = format;
    if (!o.sameFormat) written.subtype = SF_FORMAT_FLOAT;
    WavWriter writer(audio, written);

    MachineSession session(format.sampleRate, o.bytes);
    std::printf("input   %s: %s\n", o.demo ? "built-in drum loop" : o.input.c_str(), describe(format, format.frames).c_str());
    if (!o.quiet) std::printf("%s", settingsTable(session, o.bytes, false).c_str());
    std::fflush(stdout);

    const std::int64_t latency = measureLatency(format.sampleRate, o.bytes, format.channels);
    const Rendered rendered = renderThrough(*source, session, writer, o.callFrames, latency);
    writer.finish();
    if (plot || trace) {
        const PointRange window = pointsBetween(rendered.trace, o.from.value_or(0.0), o.to.value_or(HUGE_VAL));
        if (window.first == window.last)
            throw fileError("nothing to plot or trace: the audio ends within the machine's latency of " +
                            std::to_string(latency) + " frames");
        if (trace) trace->write(std::string(kTraceHeader) + traceRows(rendered.trace, window));
        if (plot) plotLevels(*plot, rendered.trace, window, plotTitle(o, session));
    }

    audio.commit();
    std::printf("wrote   %s: %s\n", o.output.c_str(), describe(written, rendered.frames).c_str());
    for (std::optional<PendingFile>* extra : {&trace, &plot}) {
        if (!*extra) continue;
        (*extra)->commit();
        std::printf("wrote   %s\n", (*extra)->target().c_str());
    }
    if (writer.clippedSamples() > 0)
        std::fprintf(stderr, "morvane-render: warning: %lld samples above full scale were clipped; lower MasterGain\n",
                     static_cast<long long>(writer.clippedSamples()));
    std::printf("latency %lld frames, measured and left out of the comparison below\n", static_cast<long long>(latency));
    std::printf("%s", hitReport(rendered.trace, o.demo ? loop.hits : findHits(rendered.trace)).c_str());
    return kExitOk;
}

int run(int argc, const char* const* argv)
{
    const RenderOptions o = parseOptions(argc, argv);
    if (o.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (o.list) {
        MachineSession session(kListingRate, o.bytes);
        std::fputs(settingsTable(session, o.bytes, true).c_str(), stdout);
        return kExitOk;
    }
    removeTemporariesOnInterrupt();
    std::signal(SIGPIPE, SIG_IGN);
    return render(o);
}

}  // namespace
}  // namespace morvane::tools

int main(int argc, char** argv)
{
    try {
        return morvane::tools::run(argc, argv);
    } catch (const morvane::tools::ToolError& e) {
        std::fprintf(stderr, "morvane-render: %s\n", e.what());
        return e.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvane-render: %s\n", e.what());
        return morvane::tools::kExitFileError;
    }
}
