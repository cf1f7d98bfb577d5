/*
 * Reads the command line in one pass and then checks that the options fit together. The pass
 * applies options as they come, so --preset and --set build on what stands before them, while file
 * names are only collected. checkConsistent has to wait for the end, because --list, --demo and
 * --out-dir may stand anywhere and decide how many files are wanted. Only after it are the names
 * dealt out as input, output or list of inputs. Whatever is refused leaves as an exception, so the
 * caller never sees half-read options.
 */
#include "tools/render/render_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "tools/render/level_plot.h"
#include "tools/render/output_formats.h"
#include "tools/render/parameter_settings.h"
#include "tools/render/tool_error.h"

namespace morvane::tools {

// The figures are typed in by hand: 1..65536 repeats kLargestCall and 256 the default of
// RenderOptions::callFrames, so a change to either needs one here too.
const char* const kUsage =
    "usage: morvane-render [options] INPUT OUTPUT\n"
    "       morvane-render [options] --out-dir DIR INPUT...\n"
    "       morvane-render [options] --demo OUTPUT\n"
    "       morvane-render --list [--preset NAME] [--set NAME=VALUE ...]\n"
    "\n"
    "Shapes INPUT (mono or stereo, any rate and format libsndfile reads) with\n"
    "kv morvane2 as its plugins run it, its controls held still, and writes OUTPUT\n"
    "in the container its extension names: .wav (RF64 past 4 GiB), .w64, .rf64,\n"
    ".flac, .aif/.aiff, .caf, .ogg/.oga (Vorbis), .opus, .mp3; WAV where it has\n"
    "none. INPUT may be a pipe, a FIFO or - (standard input); OUTPUT a FIFO, a\n"
    "device or - (standard output). The output lines up with the input: the\n"
    "shaper's delay is taken off its start and its tail flushed.\n"
    "\n"
    "  --set NAME=VALUE  set a parameter as --list shows it (names and words in\n"
    "                    any case): Attack=+32, Release=-24, MasterGain=-3dB,\n"
    "                    TC1a=104Hz, Ra=4.66ms, Delay=2.47ms, Bypass=on, Mix=50%,\n"
    "                    Ceiling=on, CeilingLevel=-1dB, StereoMode=unlinked (or\n"
    "                    linked, mid/side), DetectorHP=150Hz, DetectorLP=off,\n"
    "                    DetectorListen=on, DeltaListen=on\n"
    "  --preset NAME     start from one of the plugins' factory presets, by name\n"
    "                    (punchier-attacks), every parameter of it; a --set after\n"
    "                    it changes it\n"
    "  --block N         frames per host call, 1..65536 (default 256)\n"
    "  --type NAME       the output container, whatever its name says\n"
    "  --same-format     keep the input's encoding (default 32-bit float, or the\n"
    "                    container's best: 24-bit FLAC, Vorbis, Opus)\n"
    "  --keep-latency    write the host's stream as it comes, delayed by the machine\n"
    "  --out-dir DIR     shape every INPUT into DIR under its own name\n"
    "  -j N, --jobs N    with --out-dir, N files at once (default: one per core)\n"
    "  --plot FILE       draw input and output level and their difference\n"
    "                    (FILE.png or FILE.svg)\n"
    "  --trace FILE.csv  write the same levels as data\n"
    "  --from S --to S   limit the plot and the trace to seconds S..S\n"
    "  --demo            shape a built-in synthetic drum loop instead of INPUT\n"
    "  --list            list the parameters with range, default and value\n"
    "  --quiet           do not print the settings\n"
    "  --version         show the release number\n"
    "  --help            show this text\n";

namespace {

constexpr std::int32_t kLargestCall = 65536;

// Hands out the arguments one at a time, as views into argv, whose strings must outlive it.
class Arguments {
public:
    // The program's name is skipped, which needs argc to be at least 1.
    Arguments(int argc, const char* const* argv) : args_(argv + 1, argv + argc) {}

    bool done() const { return next_ >= args_.size(); }
    // Call this only while done() is false, as the index is not checked here.
    std::string_view take() { return args_[next_++]; }
    // The next argument is taken as the value whatever it looks like, so "--block -5" brings "-5"
    // to parseCallFrames, which refuses it with its range.
    std::string_view valueOf(std::string_view option)
    {
        if (done()) throw usageError(std::string(option) + " needs a value");
        return take();
    }
    std::string fileNameOf(std::string_view option)
    {
        const std::string_view name = valueOf(option);
        // In RenderOptions an empty name means that the option was not given, so an empty one let
        // through here would silently switch the option off.
        if (name.empty()) throw usageError(std::string(option) + " needs a file name, not an empty one");
        return std::string(name);
    }

private:
    std::vector<std::string_view> args_;
    std::size_t next_ = 0;
};

std::int32_t parseCallFrames(std::string_view text)
{
    std::int32_t frames = 0;
    // from_chars stops at the first character it cannot use, so end must have reached the end of
    // the text: "256x" is refused for its rest, an empty text and a number too large for 32 bits
    // by the error code.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frames);
    if (error != std::errc() || end != text.data() + text.size() || frames < 1 || frames > kLargestCall)
        throw usageError("--block " + std::string(text) + ": give a whole number of frames in 1.." +
                         std::to_string(kLargestCall));
    return frames;
}

int parseJobs(std::string_view text)
{
    int jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    // Zero is refused because RenderOptions::jobs keeps it for "not given", on which
    // checkConsistent relies to tell whether -j was used.
    if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > kMostJobs)
        throw usageError("-j " + std::string(text) + ": give a whole number of files in 1.." +
                         std::to_string(kMostJobs));
    return jobs;
}

double parseSeconds(std::string_view option, std::string_view text)
{
    double seconds = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars also reads "inf" and "nan" as numbers, which isfinite turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0.0)
        throw usageError(std::string(option) + " " + std::string(text) + ": give a time in seconds, 0 or more");
    return seconds;
}

void checkConsistent(const RenderOptions& o, const std::vector<std::string>& operands)
{
    if (o.list) {
        if (!operands.empty()) throw usageError("--list takes no files");
        return;
    }
    // The parsing loop passes empty arguments on as operands, and this is where they are refused.
    if (std::count(operands.begin(), operands.end(), "") > 0) throw usageError("an empty file name names no file");
    if (!o.outDir.empty()) {
        if (o.demo || !o.plot.empty() || !o.trace.empty())
            throw usageError("--out-dir takes neither --demo, --plot nor --trace");
        if (operands.empty()) throw usageError("--out-dir needs at least one INPUT file");
        if (std::count(operands.begin(), operands.end(), "-") > 0)
            throw usageError("--out-dir takes files: standard input (-) has no name to write it under");
        return;
    }
    if (o.jobs != 0) throw usageError("-j applies to --out-dir");
    // This count makes it certain that back() below, and front() and back() in parseOptions, have
    // an element to return.
    const std::size_t wanted = o.demo ? 1 : 2;
    if (operands.size() != wanted)
        throw usageError(o.demo ? "--demo takes one file, the OUTPUT"
                                : "give an INPUT and an OUTPUT file (see --help)");
    if ((o.from || o.to) && o.plot.empty() && o.trace.empty())
        throw usageError("--from and --to apply to --plot and --trace");
    // Equal times are refused too, since --from 2 --to 2 would leave no span; either option may
    // stand alone.
    if (o.from && o.to && *o.from >= *o.to) throw usageError("--from must come before --to");
    // Called only for its exception, so that an unknown extension is reported while the command
    // line is read. The output is the last operand with --demo and without it. With --type the
    // extension does not matter, and "-" is standard output.
    if (o.type.empty() && operands.back() != "-") containerOfPath(operands.back());
}

}  // namespace

RenderOptions parseOptions(int argc, const char* const* argv)
{
    RenderOptions o;
    // RenderOptions starts with all bytes zero, so the defaults must be in place before the first
    // --set, which changes a single parameter.
    o.bytes = defaultBytes();
    std::vector<std::string> operands;
    Arguments args(argc, argv);
    bool optionsEnded = false;
    while (!args.done()) {
        // Empty arguments are sorted out before arg[0] is looked at. A lone "-" is a file operand,
        // and after "--" everything is, so "-- -take.wav" can name a file that begins with a dash.
        // --type stores the table's main name, so "oga" is kept as "ogg".
        const std::string_view arg = args.take();
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-")
            operands.emplace_back(arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--version")
            o.version = true;
        else if (arg == "--list")
            o.list = true;
        else if (arg == "--demo")
            o.demo = true;
        else if (arg == "--same-format")
            o.sameFormat = true;
        else if (arg == "--quiet" || arg == "-q")
            o.quiet = true;
        else if (arg == "--set")
            applySetting(o.bytes, args.valueOf(arg));
        else if (arg == "--preset")
            applyPreset(o.bytes, args.valueOf(arg));
        else if (arg == "--block")
            o.callFrames = parseCallFrames(args.valueOf(arg));
        else if (arg == "--keep-latency")
            o.keepLatency = true;
        else if (arg == "--type")
            o.type = containerOfType(args.valueOf(arg)).type;
        else if (arg == "--out-dir")
            o.outDir = args.fileNameOf(arg);
        else if (arg == "-j" || arg == "--jobs")
            o.jobs = parseJobs(args.valueOf(arg));
        else if (arg == "--plot")
            pictureOf(o.plot = args.fileNameOf(arg));
        else if (arg == "--trace")
            o.trace = args.fileNameOf(arg);
        else if (arg == "--from")
            o.from = parseSeconds(arg, args.valueOf(arg));
        else if (arg == "--to")
            o.to = parseSeconds(arg, args.valueOf(arg));
        else
            throw usageError("unknown option " + std::string(arg) + " (see --help)");
    }
    // Returning before the check lets --help and --version work without files. An option refused
    // in the loop still throws, even where --help came first.
    if (o.help || o.version) return o;
    checkConsistent(o, operands);
    if (!o.outDir.empty())
        o.inputs = operands;
    else if (!o.list) {
        // With --list neither name is set, and with --demo the single operand is the output, so
        // input stays empty.
        o.output = operands.back();
        if (!o.demo) o.input = operands.front();
    }
    return o;
}

}  // namespace morvane::tools
