/*
 * Turns the arguments into either the client's Options or an Exit holding finished text and a
 * status. Nothing is printed here: main writes the text and returns the status. Parsing is one
 * pass from left to right over defaults, so a repeated option overwrites its earlier value and an
 * empty command line yields the defaults.
 */
#include "jack/options.h"

#include <string_view>

#include "morvane_version.h"

namespace morvane::jack {

namespace {

constexpr char kUsage[] = "usage: kv-morvane2-jack [--mono] [--preset NAME] [--name CLIENT] [--editor]\n";

std::string helpText(bool withEditor)
{
    std::string text = kUsage;
    text +=
        "\n"
        "Runs the kv morvane2 transient shaper as a JACK client, at the server's rate,\n"
        "until interrupted, with its latency reported on its ports.\n"
        "\n"
        "  --mono           one channel: ports in and out (default stereo: in_l, in_r,\n"
        "                   out_l, out_r)\n"
        "  --preset NAME    start from a factory preset, by name or symbol:\n";
    for (const plugin::Preset& p : plugin::kPresets)
        text += std::string("                     ") + p.name + " (" + p.symbol + ")\n";
    text += "  --name CLIENT    the JACK client's name (default kv-morvane2)\n";
    if (withEditor) text += "  --editor         show the editor; closing it stops the client\n";
    text +=
        "  --help           show this text\n"
        "  --version        show the release\n";
    return text;
}

// The match is exact, case included, and the result points into kPresets itself, so Options can
// hold it without owning it; nullptr when nothing matches.
const plugin::Preset* presetNamed(std::string_view name)
{
    for (const plugin::Preset& p : plugin::kPresets)
        if (name == p.name || name == p.symbol) return &p;
    return nullptr;
}

Exit refused(std::string message) { return {2, "", std::move(message)}; }

// What is wrong with `name` as a JACK client's, or "".
std::string clientNameFault(std::string_view name)
{
    if (name.empty()) return "kv-morvane2-jack: the client's name is empty\n";
    // JACK parts a port's full name at its first ':'.
    if (name.find(':') != name.npos) return "kv-morvane2-jack: a client's name cannot hold ':'\n";
    // Counts bytes, not characters: 63 pass and 64 are refused, and a UTF-8 letter of two bytes
    // counts twice.
    if (name.size() > kMaxClientName)
        return "kv-morvane2-jack: a client's name is at most " + std::to_string(kMaxClientName) + " bytes long\n";
    return "";
}

}  // namespace

std::variant<Options, Exit> parseCommandLine(int argc, const char* const* argv, bool withEditor)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // With `--preset` as the last argument, argc is 2 and i is 1, so this is false and the
        // option falls through to the usage refusal instead of reading past the arguments.
        const bool valueFollows = i + 1 < argc;
        if (arg == "--help") return Exit{0, helpText(withEditor), ""};
        if (arg == "--version") return Exit{0, std::string("kv-morvane2-jack (kv morvane2) ") + kVersion + "\n", ""};
        if (arg == "--mono") {
            options.channels = 1;
        } else if (arg == "--preset" && valueFollows) {
            // Stepping i here keeps the value from being read as an option in the next round, so
            // `--preset --help` looks for a preset called `--help`. The refusal below then finds
            // the value at argv[i].
            options.preset = presetNamed(argv[++i]);
            if (!options.preset) return refused(std::string("kv-morvane2-jack: no preset named ") + argv[i] + "\n");
        } else if (arg == "--name" && valueFollows) {
            options.clientName = argv[++i];
            options.exactName = true;
            if (std::string fault = clientNameFault(options.clientName); !fault.empty()) return refused(fault);
        } else if (arg == "--editor" && withEditor) {
            options.editor = true;
        } else {
            return refused(kUsage);
        }
    }
    return options;
}

}  // namespace morvane::jack
