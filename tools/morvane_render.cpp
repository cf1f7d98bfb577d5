// morvane-render: an offline host for the machine. It shapes audio files (or
// its built-in drum loop) with the machine driven exactly as a host drives
// it, writes the results and shows what the shaping did.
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

#include "tools/audio_files.h"
#include "tools/drum_loop.h"
#include "tools/hit_report.h"
#include "tools/level_plot.h"
#include "tools/level_trace.h"
#include "tools/offline_host.h"
#include "tools/output_formats.h"
#include "tools/parameter_settings.h"
#include "tools/render_options.h"
#include "tools/safe_output.h"
#include "tools/tool_error.h"

namespace morvane::tools {
namespace {

namespace fs = std::filesystem;

// Frames read from the file at a time: whole host calls, so that every call
// but the stream's last has the requested size.
constexpr std::int64_t kReadFrames = 1 << 16;
// The comparison is strict: at 44100 Hz, 220500 frames draw no bar and 220501 do.
constexpr double kLongEnoughForProgress = 5.0;  // seconds of audio
// The value texts do not depend on the rate; --list sets the machine up at
// the common one.
constexpr std::int32_t kListingRate = 44100;

// A bar on stderr for the work done in every part, drawn only for a
// terminal; lines printed meanwhile go above it.
class Progress {
public:
    // `parts` fixes how many pieces of work share the bar; each starts at 0.0, and set() may only
    // name an index below it.
    Progress(bool shown, std::size_t parts) : shown_(shown && ::isatty(STDERR_FILENO)), done_(parts, 0.0) {}
    // Ends the bar's line, so that what the terminal shows next starts on a fresh one. Nothing is
    // printed if the bar was never drawn. No lock is taken: the threads that use the object must
    // be done with it by now.
    ~Progress()
    {
        if (shown_ && percent_ >= 0) std::fputs("\n", stderr);
    }

    // `fraction` is the part's whole progress from 0 to 1, not an increment. Workers call this at
    // the same time, so the mutex guards both the table and the drawing.
    void set(std::size_t part, double fraction)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[part] = fraction;
        draw(false);
    }
    // Wipes the bar, writes the line where it stood and draws the bar again below. `line` must end
    // in a newline, or the redrawn bar would start by returning over it.
    void print(std::FILE* to, const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown_ && percent_ >= 0) std::fputs("\r\033[K", stderr);
        std::fputs(line.c_str(), to);
        // `to` may be buffered separately from stderr; without the flush the line could come out
        // after the bar that is meant to follow it.
        std::fflush(to);
        // The percentage has usually not changed since the bar was wiped, so the redraw has to be
        // forced.
        draw(true);
    }

private:
    // The caller holds `mutex_`. The bar shows the plain average of the parts, long files counting
    // no more than short ones: parts at 1.0 and 0.5 give 75%, which fills 75 * 40 / 100 = 30 of
    // the 40 places.
    void draw(bool again)
    {
        if (!shown_) return;
        double sum = 0.0;
        for (double d : done_) sum += d;
        const int percent = int(100.0 * sum / double(done_.size()));
        // A render reports after every chunk; the terminal is written to only when the whole
        // percentage moves.
        if (percent == percent_ && !again) return;
        percent_ = percent;
        const int filled = percent * kWidth / 100;
        // The first field prints the leading `filled` characters of kBar, the second pads an empty
        // string to the remaining width, so the bar keeps its length and the carriage return
        // overwrites the last one exactly.
        std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", filled, kBar, kWidth - filled, "", percent);
    }

    static constexpr int kWidth = 40;
    static constexpr const char* kBar = "########################################";
    bool shown_;
    std::vector<double> done_;
    // -1 until the first drawing, which also tells the destructor and print() that there is no bar
    // to end or wipe.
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

// Compares every pair of labelled paths and throws on the first two that are one file. The message
// blames the later entry, so callers list the input first. An empty path is an option not given,
// and "-" is left to oneOnStandardOutput.
void requireDistinct(const std::vector<std::pair<std::string, std::string>>& files)
{
    auto named = [](const std::string& path) { return !path.empty() && path != "-"; };
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = i + 1; j < files.size(); ++j)
            if (named(files[i].second) && named(files[j].second) && sameFile(files[i].second, files[j].second))
                throw fileError(files[j].first + " " + files[j].second + " is the " + files[i].first +
                                " too; refusing to write over it");
}

// True when one of `outputs` goes to standard output; two that do would mix
// their bytes, and are refused.
bool oneOnStandardOutput(const std::vector<std::pair<std::string, const OutputTarget*>>& outputs)
{
    const std::pair<std::string, const OutputTarget*>* first = nullptr;
    for (const auto& output : outputs) {
        // A null target stands for an option that was not given.
        if (!output.second || !output.second->sharesStandardOutput) continue;
        if (first)
            throw fileError(output.first + " " + output.second->given + " goes to standard output, as the " +
                            first->first + " " + first->second->given + " does; refusing to mix them");
        first = &output;
    }
    return first != nullptr;
}

// What shape() hands back for the report: the metered levels and the facts of the file it
// committed.
struct Rendered {
    LevelTrace trace;
    std::int64_t frames = 0;  // written
    std::int64_t latency = 0;
    std::int64_t clipped = 0;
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
    // The machine's output lags by the latency, so that many more frames must be pushed through
    // before the source's last one comes out: 1000 frames at a latency of 100 take 1100.
    std::int64_t total() const { return frames_ + latency_; }

    // Takes the stream's blocks in order, without gaps. Either way the writer receives exactly
    // `frames_` frames by the end of the stream, which AudioWriter::finish insists on.
    void take(const float* samples, std::int64_t frames)
    {
        // The part of this block that still belongs to the latency. With a latency of 100 and
        // blocks of 64, the first block is skipped whole (64), the second from its frame 36 on
        // gives 28 frames, and later ones are taken entire.
        const std::int64_t alignedFrom = std::clamp<std::int64_t>(latency_ - streamed_, 0, frames);
        const float* aligned = samples + alignedFrom * channels_;
        output_.add(aligned, frames - alignedFrom);
        // The unaligned output stops once it is as long as the source: near the end `raw` shrinks,
        // then falls to zero or below, and the rest of the stream is metered but not written.
        if (!keepLatency_)
            writer_.write(aligned, frames - alignedFrom);
        else if (const std::int64_t raw = std::min(frames, frames_ - streamed_); raw > 0)
            writer_.write(samples, raw);
        // Moved on last, since both offsets above are measured from the start of this block.
        streamed_ += frames;
    }
    std::vector<double> levels() const { return output_.levels(); }

private:
    int channels_;
    std::int64_t frames_;
    std::int64_t latency_;
    bool keepLatency_;
    // Borrowed from the caller, which finishes it after the stream.
    AudioWriter& writer_;
    PeakMeter output_;
    std::int64_t streamed_ = 0;
};

// Reads the whole source through the machine into the writer, metering both.
LevelTrace renderThrough(AudioSource& source, MachineSession& session, AudioWriter& writer, const RenderOptions& o,
                         std::int64_t latency, const std::function<void(double)>& progress)
{
    const AudioFormat& format = source.format();
    const std::int64_t pointFrames = pointFramesAt(format.sampleRate);
    PeakMeter input(pointFrames, format.channels, 0);
    AlignedRender output(format, latency, o.keepLatency, writer);
    GainMeter gains(pointFrames, latency);
    // The largest multiple of the call size within kReadFrames, or one call where the call is
    // larger: 512 gives 65536, 1000 gives 65000, 100000 stays 100000. Any other size would put a
    // short call at the end of every chunk.
    const std::int64_t chunk = o.callFrames * std::max<std::int64_t>(1, kReadFrames / o.callFrames);
    // One chunk of interleaved samples, used for the input and, as the machine works in place, for
    // its output too.
    std::vector<float> buffer(std::size_t(chunk) * format.channels);
    std::int64_t read = 0;
    // `done` counts frames of the stream, the trailing silence included; `read` counts only frames
    // of the source.
    for (std::int64_t done = 0; done < output.total();) {
        const std::int64_t frames = std::min(chunk, output.total() - done);
        std::int64_t got = 0;
        // A source may return fewer frames than asked, so the chunk is filled in several reads. A
        // file that ends before its stated length throws from read(), so this loop does not spin
        // on zeros.
        while (got < frames && read < format.frames) {
            const std::int64_t n = source.read(buffer.data() + got * format.channels, frames - got);
            got += n;
            read += n;
        }
        // The input has to be metered before process() overwrites it.
        input.add(buffer.data(), got);
        // Past the source's end the buffer still holds the previous chunk's output, which would be
        // fed back into the machine if it were not silenced. With a long latency a chunk can be
        // silence throughout.
        std::fill(buffer.begin() + got * format.channels, buffer.begin() + frames * format.channels, 0.0f);
        session.process(buffer.data(), frames, format.channels, o.callFrames, &gains);
        output.take(buffer.data(), frames);
        done += frames;
        progress(double(done) / double(output.total()));
    }
    return {format.sampleRate, pointFrames, input.levels(), output.levels(), gains.points()};
}

// An explicit --type wins over the file's extension; standard output has no extension and falls
// back to WAV.
const Container& containerFor(const RenderOptions& o, const std::string& output)
{
    if (!o.type.empty()) return containerOfType(o.type);
    return output == "-" ? containerOfType("wav") : containerOfPath(output);
}

// Shapes `source` into `target` and commits it.
Rendered shape(AudioSource& source, MachineSession& session, const OutputTarget& target, const OutputFormat& format,
               const RenderOptions& o, const std::function<void(double)>& progress)
{
    const AudioFormat& in = source.format();
    Rendered rendered;
    rendered.latency = session.latency(in.channels);
    // Declared before the writer, which keeps a reference to it and must be destroyed first.
    PendingFile audio(target);
    AudioWriter writer(audio, format, in.frames);
    rendered.trace = renderThrough(source, session, writer, o, rendered.latency, progress);
    // Finishing closes the encoder, completes the file and throws if it is not whole; only then
    // may it be committed. An exception anywhere above skips the commit.
    writer.finish();
    audio.commit();
    rendered.frames = in.frames;
    rendered.clipped = writer.clippedSamples();
    rendered.encoding = format.describe();
    return rendered;
}

// Names both files by their last path component and lists the settings that differ from the
// defaults.
std::string plotTitle(const RenderOptions& o, MachineSession& session)
{
    const std::string from = o.demo ? "built-in drum loop" : fs::path(o.input).filename().string();
    return "kv morvane2:  " + from + "  ->  " + fs::path(o.output).filename().string() + "   (" +
           changedSettings(session, o.bytes) + ")";
}

// Needs the opened file's duration, but runs before the render so that a bad --from costs no work.
// The end itself is already outside: 5 s of audio accept --from 4.9 and refuse 5. No --from always
// passes.
void requireWindowInside(const RenderOptions& o, const AudioFormat& format)
{
    const double duration = double(format.frames) / format.sampleRate;
    if (!o.from || *o.from < duration) return;
    char message[96];
    std::snprintf(message, sizeof message, "--from %g is past the end of the audio (%.1f s)", *o.from, duration);
    throw usageError(message);
}

// A warning only: the file stays and the exit status does not change.
void warnOfClipping(std::int64_t clipped, const std::string& file)
{
    if (clipped > 0)
        std::fprintf(stderr,
                     "morvane-render: warning: %s: %" PRId64
                     " samples above full scale were clipped; lower MasterGain\n",
                     file.c_str(), clipped);
}

// The audio is committed first: a picture that fails loses no render.
void drawAfterwards(const RenderOptions& o, const Rendered& rendered, MachineSession& session,
                    const std::optional<OutputTarget>& plotTarget, const std::optional<OutputTarget>& traceTarget,
                    std::FILE* report)
{
    // Without --from and --to the window is the whole trace.
    const PointRange window = pointsBetween(rendered.trace, o.from.value_or(0.0), o.to.value_or(HUGE_VAL));
    // Only --from was checked before the render, so a window that holds no point can still turn up
    // here.
    if (window.first == window.last) throw fileError("nothing to plot or trace between --from and --to");
    // The trace is committed before the plot is begun, so a failing plot leaves it in place.
    if (traceTarget) {
        PendingFile trace(*traceTarget);
        trace.write(std::string(kTraceHeader) + traceRows(rendered.trace, window));
        trace.commit();
        std::fprintf(report, "wrote   %s\n", o.trace.c_str());
    }
    if (plotTarget) {
        PendingFile plot(*plotTarget);
        plotLevels(plot, rendered.trace, window, plotTitle(o, session));
        plot.commit();
        std::fprintf(report, "wrote   %s\n", o.plot.c_str());
    }
}

int renderOne(const RenderOptions& o)
{
    // Everything that can refuse the outputs does so before any work.
    requireDistinct(
        {{"INPUT file", o.input}, {"OUTPUT file", o.output}, {"--plot file", o.plot}, {"--trace file", o.trace}});
    const OutputTarget audioTarget = resolveOutput(o.output);
    requireAudioFromItsStart(audioTarget);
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

    // Kept for the whole function: its samples are moved into the source below, but its hits are
    // needed for the report at the end.
    DrumLoop loop;
    if (o.demo) loop = makeDrumLoop();
    const std::unique_ptr<AudioSource> source =
        o.demo ? memoryAudio(std::move(loop.samples), DrumLoop::kSampleRate, DrumLoop::kChannels)
               : openAudioFile(o.input);
    const AudioFormat& in = source->format();
    requireWindowInside(o, in);
    const OutputFormat format = outputFormat(container, in.subtype, o.sameFormat, in.sampleRate, in.channels, o.output);

    // One machine serves the table, the render and the plot's title, set up at the file's own
    // rate.
    MachineSession session(in.sampleRate, o.bytes);
    std::fprintf(report, "input   %s: %s\n", o.demo ? "built-in drum loop" : o.input.c_str(),
                 describe(in, in.frames, encodingName(in.subtype)).c_str());
    if (!o.quiet) std::fprintf(report, "%s", settingsTable(session, o.bytes, false).c_str());
    // Shows the report so far before the render starts, even where the stream is buffered.
    std::fflush(report);

    Progress progress(in.frames > kLongEnoughForProgress * in.sampleRate, 1);
    const Rendered rendered =
        shape(*source, session, audioTarget, format, o, [&](double done) { progress.set(0, done); });
    progress.print(report, "wrote   " + o.output + ": " + describe(in, rendered.frames, rendered.encoding) + "\n");
    warnOfClipping(rendered.clipped, o.output);
    if (plotTarget || traceTarget) drawAfterwards(o, rendered, session, plotTarget, traceTarget, report);
    std::fprintf(
        report, "latency %" PRId64 " frames, %s\n", rendered.latency,
        o.keepLatency ? "kept in the output, left out of the comparison below" : "taken off the output's start");
    // The built-in loop knows where its hits are; for a file they have to be found in the trace.
    std::fprintf(report, "%s", hitReport(rendered.trace, o.demo ? loop.hits : findHits(rendered.trace)).c_str());
    return kExitOk;
}

// DIR/NAME of the input, with the extension of --type where it is given.
std::string outputInFolder(const RenderOptions& o, const std::string& input)
{
    // Only the name is kept, so a/kick.wav and b/kick.wav both map to DIR/kick.wav; renderInBatch
    // refuses the second.
    fs::path name = fs::path(input).filename();
    // Replaces the last extension alone: with --type flac, kick.take2.wav becomes kick.take2.flac.
    if (!o.type.empty()) name.replace_extension(o.type);
    return (fs::path(o.outDir) / name).string();
}

// renderInBatch tells entries apart by address, so they must stay in one vector that no longer
// grows once the workers run.
struct BatchFile {
    std::string input;
    std::string output;
};

// One line for the file, "wrote ..."; throws a ToolError when it fails.
std::string renderInBatch(const RenderOptions& o, const BatchFile& file, const std::vector<BatchFile>& all,
                          const std::function<void(double)>& progress)
{
    // The file's own entry is included, so shaping a file onto itself is refused as well.
    for (const BatchFile& other : all) {
        // An output that does not exist yet is no input; one that does is
        // compared by what it is, through any link.
        std::error_code error;
        if (fs::equivalent(other.input, file.output, error))
            throw fileError(file.output + ": is the input " + other.input + "; refusing to write over it");
        // Looks at earlier entries only: of two files with the same output the first is written
        // and the later refused, whichever thread gets there first. The paths are compared as text
        // because the output may not exist yet.
        if (&other < &file && other.output == file.output)
            throw fileError(file.output + ": is the output of " + other.input + " too; refusing to write over it");
    }
    const OutputTarget target = resolveOutput(file.output);
    const Container& container = containerFor(o, file.output);
    const std::unique_ptr<AudioSource> source = openAudioFile(file.input);
    const AudioFormat& in = source->format();
    const OutputFormat format =
        outputFormat(container, in.subtype, o.sameFormat, in.sampleRate, in.channels, file.output);
    // Each file gets a machine of its own, at its own rate, so workers share none.
    MachineSession session(in.sampleRate, o.bytes);
    const Rendered rendered = shape(*source, session, target, format, o, progress);
    warnOfClipping(rendered.clipped, file.output);
    return "wrote   " + file.output + ": " + describe(in, rendered.frames, rendered.encoding) + "\n";
}

// Threads that leave every signal to the main thread, whose handler removes
// the hidden files of all of them.
class SignalsToMainThread {
public:
    // A new thread inherits the signal mask of the one that creates it. Blocking everything here
    // while the workers are started is therefore enough; the destructor gives the main thread its
    // former mask back.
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
    if (::stat(o.outDir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw fileError(o.outDir + ": the folder does not exist");
    std::vector<BatchFile> files;
    for (const std::string& input : o.inputs) files.push_back({input, outputInFolder(o, input)});

    Progress progress(true, files.size());
    // Handing out indices by an atomic increment gives each file to exactly one worker; a worker
    // stops when its index is past the end.
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < files.size();) {
            // An exception that left a thread's function would end the whole program. Caught here,
            // it costs one file, and the worker goes on to the next.
            try {
                progress.print(stdout, renderInBatch(o, files[i], files, [&](double done) { progress.set(i, done); }));
            } catch (const std::exception& e) {
                ++failed;
                progress.print(stderr, std::string("morvane-render: ") + e.what() + "\n");
            }
            // A failed file counts as done too, or the bar could not reach 100%.
            progress.set(i, 1.0);
        }
    };
    // hardware_concurrency() may return 0 when it cannot tell.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // There are never more threads than files: --jobs 4 with 3 files starts 3. An explicit --jobs
    // is not held to kMostJobs here, the automatic choice is.
    const std::size_t jobs =
        std::min<std::size_t>(files.size(), o.jobs > 0 ? o.jobs : std::min<unsigned>(cores, kMostJobs));
    std::vector<std::thread> workers;
    {
        // The inner block ends the masking before the joins: the main thread must be able to take
        // signals while it waits, since no worker will.
        SignalsToMainThread mask;
        for (std::size_t j = 0; j < jobs; ++j) workers.emplace_back(work);
    }
    // The workers use `files`, `progress` and the counters of this frame, and `failed` is final
    // only after the last of them ends.
    for (std::thread& w : workers) w.join();
    char summary[120];
    std::snprintf(summary, sizeof summary, "%zu files: %zu written, %d failed\n", files.size(), files.size() - failed,
                  failed.load());
    progress.print(stdout, summary);
    // One failure is enough for a failing status, even if the other files were written.
    return failed > 0 ? kExitFileError : kExitOk;
}

int run(int argc, const char* const* argv)
{
    const RenderOptions o = parseOptions(argc, argv);
    if (o.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (o.list) {
        // The value column shows the bytes of this command line, not just the defaults.
        MachineSession session(kListingRate, o.bytes);
        std::fputs(settingsTable(session, o.bytes, true).c_str(), stdout);
        return kExitOk;
    }
    // Installed before any output is begun, in the main thread, for single and batch renders
    // alike.
    removeTemporariesOnSignals();
    // Writing to a pipe whose reader has gone then fails with an error that can be reported,
    // instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    return o.outDir.empty() ? renderOne(o) : renderBatch(o);
}

}  // namespace
}  // namespace morvane::tools

int main(int argc, char** argv)
{
    // A ToolError brings its own exit status. Anything else, such as a failed allocation, ends as
    // a file error. Failures of single files in a batch are handled in its workers and do not
    // arrive here.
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
