// morvane-render: an offline host for the shaper. It shapes audio files (or
// its built-in drum loop) as the plugins do with their controls held still,
// writes the results and shows what the shaping did.
#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "morvane_version.h"
#include "params/parameter_block.h"
#include "params/parameter_values.h"
#include "plugin/parameter_table.h"
#include "plugin/parameter_texts.h"
#include "tools/drum_loop.h"
#include "tools/render/audio_files.h"
#include "tools/render/hit_report.h"
#include "tools/render/level_plot.h"
#include "tools/render/level_trace.h"
#include "tools/render/output_formats.h"
#include "tools/render/parameter_settings.h"
#include "tools/render/render_options.h"
#include "tools/render/render_session.h"
#include "tools/render/safe_output.h"
#include "tools/render/tool_error.h"

namespace morvane::tools {
namespace {

namespace fs = std::filesystem;

// Frames read from the file at a time: whole host calls, so that every call
// but the stream's last has the requested size.
constexpr std::int64_t kReadFrames = 1 << 16;
constexpr double kLongEnoughForProgress = 5.0;  // seconds of audio

// A bar on stderr for the work done in every part, drawn only for a
// terminal; lines printed meanwhile go on their own lines above it. The last
// line clears it for good.
class Progress {
public:
    Progress(bool shown, std::size_t parts) : shown_(shown && ::isatty(STDERR_FILENO)), done_(parts, 0.0) {}
    ~Progress() { clear(); }

    void set(std::size_t part, double fraction)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[part] = fraction;
        draw(false);
    }
    // Prints `line` (nothing when it is empty), made printable, above the bar.
    void print(std::FILE* to, const std::string& line)
    {
        if (line.empty()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
        std::fputs(printableLine(line).c_str(), to);
        std::fflush(to);
        draw(true);
    }
    // Prints `line` where the bar was; no bar is drawn after it.
    void finish(std::FILE* to, const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
        shown_ = false;
        std::fputs(printableLine(line).c_str(), to);
        std::fflush(to);
    }

private:
    void clear()
    {
        if (shown_ && percent_ >= 0) std::fputs("\r\033[K", stderr);
        percent_ = -1;
    }
    void draw(bool again)
    {
        if (!shown_) return;
        double sum = 0.0;
        for (double d : done_) sum += d;
        const int percent = int(100.0 * sum / double(done_.size()));
        if (percent == percent_ && !again) return;
        percent_ = percent;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", filled, kBar, kWidth - filled, "", percent);
    }

    static constexpr int kWidth = 40;
    static constexpr const char* kBar = "########################################";
    bool shown_;
    std::vector<double> done_;
    int percent_ = -1;
    std::mutex mutex_;
};

std::string describe(const AudioFormat& format, std::int64_t frames, const std::string& encoding)
{
    char text[200];
    std::snprintf(text, sizeof text, "%.1f s, %s, %d Hz, %s", double(frames) / format.sampleRate,
                  format.channels == 2 ? "stereo" : "mono", format.sampleRate, encoding.c_str());
    return text;
}

struct NamedFile {
    std::string label;  // "OUTPUT file"
    std::string given;  // empty: none
    Dash dash;          // what "-" is for it
};

// Every file is another, compared by what it is. Two outputs that both are
// standard output are left to oneOnStandardOutput, which says so.
void requireDistinct(const std::vector<NamedFile>& files)
{
    const FileIdentity standardOutput = identityOf("-", Dash::kStandardOutput);
    std::vector<FileIdentity> identities;
    for (const NamedFile& file : files)
        identities.push_back(file.given.empty() ? FileIdentity{} : identityOf(file.given, file.dash));
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            if (files[i].given.empty() || files[j].given.empty() || !(identities[i] == identities[j])) continue;
            const bool bothOutputs = files[i].dash == Dash::kStandardOutput && files[j].dash == Dash::kStandardOutput;
            if (bothOutputs && identities[i] == standardOutput) continue;
            throw fileError(files[j].label + " " + files[j].given + " is the " + files[i].label +
                            " too; refusing to write over it");
        }
}

// True when one of `outputs` goes to standard output; two that do would mix
// their bytes, and are refused.
bool oneOnStandardOutput(const std::vector<std::pair<std::string, const OutputTarget*>>& outputs)
{
    const std::pair<std::string, const OutputTarget*>* first = nullptr;
    for (const auto& output : outputs) {
        if (!output.second || !output.second->sharesStandardOutput) continue;
        if (first)
            throw fileError(output.first + " " + output.second->given + " goes to standard output, as the " +
                            first->first + " " + first->second->given + " does; refusing to mix them");
        first = &output;
    }
    return first != nullptr;
}

struct Rendered {
    LevelTrace trace;
    std::int64_t frames = 0;  // written
    std::int64_t latency = 0;
    std::int64_t clipped = 0;
    float loudest = 0.0f;  // before any clipping
    bool clips = false;    // an integer encoding
    std::string encoding;
};

// The host's stream of the source followed by `latency` frames of silence,
// in calls of `callFrames` throughout. The file gets its frames from
// `latency` on (aligned) or its first frames (--keep-latency), as many as the
// source has; the output level is metered aligned either way.
class AlignedRender {
public:
    AlignedRender(const AudioFormat& format, std::int64_t latency, bool keepLatency, AudioWriter& writer)
        : channels_(format.channels),
          frames_(format.frames),
          latency_(latency),
          keepLatency_(keepLatency),
          writer_(writer),
          output_(pointFramesAt(format.sampleRate), format.channels, 0)
    {}
    std::int64_t total() const { return frames_ + latency_; }

    void take(float* samples, std::int64_t frames)
    {
        const std::int64_t alignedFrom = std::clamp<std::int64_t>(latency_ - streamed_, 0, frames);
        float* aligned = samples + alignedFrom * channels_;
        // The samples written are conformed to what the file holds before
        // they are metered.
        if (!keepLatency_) {
            writer_.conform(aligned, frames - alignedFrom, streamed_ + alignedFrom - latency_);
            writer_.write(aligned, frames - alignedFrom);
        } else if (const std::int64_t raw = std::min(frames, frames_ - streamed_); raw > 0) {
            writer_.conform(samples, raw, streamed_);
            writer_.write(samples, raw);
        }
        output_.add(aligned, frames - alignedFrom);
        streamed_ += frames;
    }
    std::vector<double> levels() const { return output_.levels(); }

private:
    int channels_;
    std::int64_t frames_;
    std::int64_t latency_;
    bool keepLatency_;
    AudioWriter& writer_;
    PeakMeter output_;
    std::int64_t streamed_ = 0;
};

// Reads the whole source through the machine into the writer, metering both.
LevelTrace renderThrough(AudioSource& source, RenderSession& session, AudioWriter& writer, const RenderOptions& o,
                         std::int64_t latency, const std::function<void(double)>& progress)
{
    const AudioFormat& format = source.format();
    const std::int64_t pointFrames = pointFramesAt(format.sampleRate);
    PeakMeter input(pointFrames, format.channels, 0);
    AlignedRender output(format, latency, o.keepLatency, writer);
    GainMeter gains(pointFrames, latency);
    const std::int64_t chunk = o.callFrames * std::max<std::int64_t>(1, kReadFrames / o.callFrames);
    std::vector<float> buffer(std::size_t(chunk) * format.channels);
    std::int64_t read = 0;
    for (std::int64_t done = 0; done < output.total();) {
        const std::int64_t frames = std::min(chunk, output.total() - done);
        std::int64_t got = 0;
        while (got < frames && read < format.frames) {
            const std::int64_t n = source.read(buffer.data() + got * format.channels, frames - got);
            got += n;
            read += n;
        }
        input.add(buffer.data(), got);
        std::fill(buffer.begin() + got * format.channels, buffer.begin() + frames * format.channels, 0.0f);
        session.process(buffer.data(), frames, o.callFrames, &gains);
        output.take(buffer.data(), frames);
        done += frames;
        progress(double(done) / double(output.total()));
    }
    return {format.sampleRate, pointFrames, input.levels(), output.levels(), gains.points()};
}

const Container& containerFor(const RenderOptions& o, const std::string& output)
{
    if (!o.type.empty()) return containerOfType(o.type);
    return output == "-" ? containerOfType("wav") : containerOfPath(output);
}

// Bypass passes a NaN or an infinity of the input untouched to an encoder
// that cannot hold it: refused before anything is written.
void requireHeldUntouched(AudioSource& source, const std::string& input, const OutputFormat& format,
                          const RenderOptions& o)
{
    const AudioFormat& in = source.format();
    if (o.bytes[params::kBypass] == 0 || holdsNonFinite(format.subtype) || !holdsNonFinite(in.subtype)) return;
    if (const std::optional<NonFinite> at = firstNonFinite(source))
        throw fileError(
            input + ": " + describeNonFinite(*at, in) + "; Bypass passes it untouched, and " + format.container->label +
            " cannot hold it: write a float WAV, W64, RF64, AIFF or CAF, or leave Bypass off; nothing written");
}

// Shapes `source` into `target` and commits it.
Rendered shape(AudioSource& source, RenderSession& session, const OutputTarget& target, const OutputFormat& format,
               const RenderOptions& o, const std::function<void(double)>& progress)
{
    const AudioFormat& in = source.format();
    Rendered rendered;
    rendered.latency = session.latency();
    PendingFile audio(target);
    AudioWriter writer(audio, format, in.frames);
    rendered.trace = renderThrough(source, session, writer, o, rendered.latency, progress);
    writer.finish();
    audio.commit();
    rendered.frames = in.frames;
    rendered.clipped = writer.clippedSamples();
    rendered.loudest = writer.loudest();
    rendered.clips = writer.clips();
    rendered.encoding = format.describe();
    return rendered;
}

// The files on the first line, then the settings that differ from the
// defaults, three to a line.
std::string plotTitle(const RenderOptions& o)
{
    const std::string from = o.demo ? "built-in drum loop" : printable(fs::path(o.input).filename().string());
    std::string title = "kv morvane2:  " + from + "  ->  " + printable(fs::path(o.output).filename().string());
    const std::vector<std::string> settings = changedSettings(o.bytes);
    if (settings.empty()) return title + "\ndefault settings";
    for (std::size_t i = 0; i < settings.size(); ++i) title += (i % 3 == 0 ? "\n" : ",   ") + settings[i];
    return title;
}

// A --from/--to window that holds no point of the audio is a mistake of the
// command line, found before any work.
void requireWindowInside(const RenderOptions& o, const AudioFormat& format)
{
    if (!o.from && !o.to) return;
    const std::int64_t pointFrames = pointFramesAt(format.sampleRate);
    const std::size_t points = std::size_t((format.frames + pointFrames - 1) / pointFrames);
    const PointRange window =
        pointsBetween(points, double(pointFrames) / format.sampleRate, o.from.value_or(0.0), o.to.value_or(HUGE_VAL));
    if (window.first < window.last) return;
    auto seconds = [](const char* format, double value) {
        char text[48];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    std::string options = o.from ? seconds("--from %g", *o.from) : "";
    if (o.to) options += (options.empty() ? "" : " ") + seconds("--to %g", *o.to);
    throw usageError(options + " leaves nothing of the audio (" +
                     seconds("%.1f s", double(format.frames) / format.sampleRate) + ") to plot or trace");
}

// The MasterGain value under the current one that brings a peak of
// `loudest` under full scale, or -1 where none does.
int masterGainUnderFullScale(const PluginBytes& bytes, float loudest)
{
    const std::int32_t current = bytes[params::kMasterGain];
    for (std::int32_t v = current - 1; v >= 0; --v)
        if (loudest * params::masterGainFromValue(v) / params::masterGainFromValue(current) < 1.0) return v;
    return -1;
}

// Whether the output's level follows Master Gain's: not where the output is
// partly the dry input, or what the detector hears, or only the change.
bool scalesWithMasterGain(const PluginBytes& bytes)
{
    return bytes[plugin::kMix] == plugin::defaultBytes()[plugin::kMix] && bytes[plugin::kDetectorListen] == 0 &&
           bytes[plugin::kDeltaListen] == 0;
}

// Empty where the output stays within full scale.
std::string levelWarning(const Rendered& rendered, const PluginBytes& bytes, const std::string& file)
{
    if (rendered.loudest <= 1.0f) return "";
    char text[200];
    const double peak = 20.0 * std::log10(double(rendered.loudest));
    if (rendered.clips)
        std::snprintf(text, sizeof text, "%" PRId64 " samples above full scale (peak %+.1f dBFS) were clipped",
                      rendered.clipped, peak);
    else
        std::snprintf(
            text, sizeof text,
            "its peak is %+.1f dBFS, above full scale (kept as it is; a player or an integer format clips it)", peak);
    const int gain = masterGainUnderFullScale(bytes, rendered.loudest);
    std::string remedy;
    if (bytes[params::kBypass] != 0) {
        remedy = "Bypass passes the input untouched; lower the input's level";
    } else {
        if (scalesWithMasterGain(bytes))
            remedy = gain >= 0 ? "--set " + settingSpelling(params::kMasterGain, gain) + " brings it under full scale"
                               : "even " + settingSpelling(params::kMasterGain, 0) +
                                     " leaves it above full scale; lower the input's level";
        char level[plugin::kParameterTextCapacity];
        plugin::parameterText(plugin::kCeilingLevel, bytes[plugin::kCeilingLevel], level, sizeof level);
        remedy += (remedy.empty() ? "" : ", or ") + ("--set " + settingSpelling(plugin::kCeiling, 1)) +
                  " keeps it under " + level;
    }
    return "morvane-render: warning: " + file + ": " + text + "; " + remedy + "\n";
}

// The audio is committed first: a picture that fails loses no render.
void drawAfterwards(const RenderOptions& o, const Rendered& rendered, const std::optional<OutputTarget>& plotTarget,
                    const std::optional<OutputTarget>& traceTarget, std::FILE* report)
{
    const PointRange window = pointsBetween(rendered.trace, o.from.value_or(0.0), o.to.value_or(HUGE_VAL));
    if (traceTarget) {
        PendingFile trace(*traceTarget);
        trace.write(std::string(kTraceHeader) + traceRows(rendered.trace, window));
        trace.commit();
        std::fprintf(report, "wrote   %s\n", printable(o.trace).c_str());
    }
    if (plotTarget) {
        PendingFile plot(*plotTarget);
        plotLevels(plot, pictureOf(o.plot), rendered.trace, window, plotTitle(o));
        plot.commit();
        std::fprintf(report, "wrote   %s\n", printable(o.plot).c_str());
    }
}

int renderOne(const RenderOptions& o)
{
    // Everything that can refuse the outputs does so before any work.
    requireDistinct({{"INPUT file", o.input, Dash::kStandardInput},
                     {"OUTPUT file", o.output, Dash::kStandardOutput},
                     {"--plot file", o.plot, Dash::kStandardOutput},
                     {"--trace file", o.trace, Dash::kStandardOutput}});
    const OutputTarget audioTarget = resolveOutput(o.output);
    requireStreamFromItsStart(audioTarget);
    std::optional<OutputTarget> plotTarget, traceTarget;
    if (!o.plot.empty()) plotTarget = resolveOutput(o.plot);
    if (!o.trace.empty()) traceTarget = resolveOutput(o.trace);
    if (plotTarget && !gnuplotAvailable()) throw fileError("--plot needs gnuplot (Debian's gnuplot-nox)");
    const Container& container = containerFor(o, o.output);
    // With a file on standard output, the report goes to standard error.
    std::FILE* report = oneOnStandardOutput({{"OUTPUT file", &audioTarget},
                                             {"--plot file", plotTarget ? &*plotTarget : nullptr},
                                             {"--trace file", traceTarget ? &*traceTarget : nullptr}})
                            ? stderr
                            : stdout;

    DrumLoop loop;
    if (o.demo) loop = makeDrumLoop();
    const std::unique_ptr<AudioSource> source =
        o.demo ? memoryAudio(std::move(loop.samples), DrumLoop::kSampleRate, DrumLoop::kChannels)
               : openAudioFile(o.input);
    const AudioFormat& in = source->format();
    requireWindowInside(o, in);
    const OutputFormat format = outputFormat(container, in.subtype, o.sameFormat, in.sampleRate, in.channels, o.output);

    RenderSession session(in.sampleRate, in.channels, o.bytes);
    std::fprintf(report, "input   %s: %s\n", o.demo ? "built-in drum loop" : printable(o.input).c_str(),
                 describe(in, in.frames, encodingName(in.subtype)).c_str());
    if (!o.quiet) std::fprintf(report, "%s", settingsTable(o.bytes, false, in.sampleRate).c_str());
    std::fflush(report);

    Progress progress(in.frames > kLongEnoughForProgress * in.sampleRate, 1);
    requireHeldUntouched(*source, o.demo ? "built-in drum loop" : o.input, format, o);
    const Rendered rendered =
        shape(*source, session, audioTarget, format, o, [&](double done) { progress.set(0, done); });
    progress.finish(report, "wrote   " + o.output + ": " + describe(in, rendered.frames, rendered.encoding) + "\n");
    std::fputs(printableLine(levelWarning(rendered, o.bytes, o.output)).c_str(), stderr);
    if (plotTarget || traceTarget) drawAfterwards(o, rendered, plotTarget, traceTarget, report);
    std::fprintf(
        report, "latency %" PRId64 " frames, %s\n", rendered.latency,
        o.keepLatency ? "kept in the output, left out of the comparison below" : "taken off the output's start");
    const std::vector<Hit> hits = o.demo ? loop.hits : findHits(rendered.trace);
    std::fprintf(report, "%s%s", hitReport(rendered.trace, hits).c_str(), o.demo ? "" : tooFewHits(hits).c_str());
    return kExitOk;
}

// DIR/NAME of the input, with the extension of --type where it is given.
std::string outputInFolder(const RenderOptions& o, const std::string& input)
{
    fs::path name = fs::path(input).filename();
    if (!o.type.empty()) name.replace_extension(o.type);
    return (fs::path(o.outDir) / name).string();
}

struct BatchFile {
    std::string input;
    std::string output;
    std::optional<OutputTarget> target;  // resolved before any work
    std::string refusal;                 // why it is not rendered, found before any work
};

// Every output resolved and compared, by what it is, with every input and
// every earlier output, before any work.
void checkBatch(const RenderOptions& o, std::vector<BatchFile>& files)
{
    std::vector<std::optional<FileIdentity>> inputs;
    for (const BatchFile& file : files) {
        try {
            inputs.push_back(identityOf(file.input, Dash::kStandardInput));
        } catch (const ToolError&) {
            inputs.emplace_back();  // no folder, no file: its own reading says so
        }
    }
    std::vector<std::pair<FileIdentity, const BatchFile*>> outputs;
    for (BatchFile& file : files) {
        try {
            const FileIdentity output = identityOf(file.output, Dash::kStandardOutput);
            for (std::size_t j = 0; j < files.size(); ++j)
                if (inputs[j] == output)
                    throw fileError(file.output + ": is the input " + files[j].input + "; refusing to write over it");
            for (const auto& [earlier, other] : outputs)
                if (earlier == output)
                    throw fileError(file.output + ": is the output of " + other->input +
                                    " too; refusing to write over it");
            file.target = resolveOutput(file.output);
            containerFor(o, file.output);
            outputs.emplace_back(output, &file);
        } catch (const ToolError& e) {
            file.refusal = e.what();
        }
    }
}

// Says "wrote ..." for the file and then any warning, through `say`;
// throws a ToolError when it fails.
void renderInBatch(const RenderOptions& o, const BatchFile& file, const std::function<void(double)>& progress,
                   const std::function<void(std::FILE*, const std::string&)>& say)
{
    if (!file.refusal.empty()) throw fileError(file.refusal);
    const Container& container = containerFor(o, file.output);
    const std::unique_ptr<AudioSource> source = openAudioFile(file.input);
    const AudioFormat& in = source->format();
    const OutputFormat format =
        outputFormat(container, in.subtype, o.sameFormat, in.sampleRate, in.channels, file.output);
    requireHeldUntouched(*source, file.input, format, o);
    RenderSession session(in.sampleRate, in.channels, o.bytes);
    const Rendered rendered = shape(*source, session, *file.target, format, o, progress);
    say(stdout, "wrote   " + file.output + ": " + describe(in, rendered.frames, rendered.encoding) + "\n");
    say(stderr, levelWarning(rendered, o.bytes, file.output));
}

// Threads that leave every signal to the main thread, whose handler removes
// the hidden files of all of them.
class SignalsToMainThread {
public:
    SignalsToMainThread()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsToMainThread() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

int renderBatch(const RenderOptions& o)
{
    struct stat folder {};
    if (::stat(o.outDir.c_str(), &folder) != 0) throw fileError(o.outDir + ": the folder does not exist");
    if (!S_ISDIR(folder.st_mode))
        throw fileError(o.outDir + ": is a file, not a folder; --out-dir names the folder to write into");
    std::vector<BatchFile> files;
    for (const std::string& input : o.inputs) files.push_back({input, outputInFolder(o, input), std::nullopt, ""});
    checkBatch(o, files);

    Progress progress(true, files.size());
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < files.size();) {
            try {
                renderInBatch(
                    o, files[i], [&](double done) { progress.set(i, done); },
                    [&](std::FILE* to, const std::string& line) { progress.print(to, line); });
            } catch (const std::exception& e) {
                ++failed;
                progress.print(stderr, std::string("morvane-render: ") + e.what() + "\n");
            }
            progress.set(i, 1.0);
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t jobs =
        std::min<std::size_t>(files.size(), o.jobs > 0 ? o.jobs : std::min<unsigned>(cores, kMostJobs));
    std::vector<std::thread> workers;
    {
        SignalsToMainThread mask;
        for (std::size_t j = 0; j < jobs; ++j) workers.emplace_back(work);
    }
    for (std::thread& w : workers) w.join();
    char summary[120];
    std::snprintf(summary, sizeof summary, "%zu files: %zu written, %d failed\n", files.size(), files.size() - failed,
                  failed.load());
    progress.finish(stdout, summary);
    return failed > 0 ? kExitFileError : kExitOk;
}

int run(int argc, const char* const* argv)
{
    const RenderOptions o = parseOptions(argc, argv);
    if (o.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (o.version) {
        std::printf("morvane-render (kv morvane2) %s\n", kVersion);
        return kExitOk;
    }
    if (o.list) {
        std::fputs(settingsTable(o.bytes, true).c_str(), stdout);
        return kExitOk;
    }
    removeTemporariesOnSignals();
    std::signal(SIGPIPE, SIG_IGN);
    return o.outDir.empty() ? renderOne(o) : renderBatch(o);
}

}  // namespace
}  // namespace morvane::tools

int main(int argc, char** argv)
{
    try {
        return morvane::tools::run(argc, argv);
    } catch (const morvane::tools::ToolError& e) {
        std::fprintf(stderr, "morvane-render: %s\n", morvane::tools::printable(e.what()).c_str());
        return e.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvane-render: %s\n", morvane::tools::printable(e.what()).c_str());
        return morvane::tools::kExitFileError;
    }
}
