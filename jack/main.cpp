// kv-morvane2-jack: the machine as a JACK client, for Linux without a plugin
// host. Stereo ports in_l, in_r, out_l, out_r (mono: in, out), the machine at
// the server's rate with the defaults or a factory preset, and the machine's
// latency reported on the ports so that JACK lines the paths up (again
// whenever a Delay typed into the editor changes it).
//
//   kv-morvane2-jack [--mono] [--preset NAME] [--name CLIENT] [--editor]
//   kv-morvane2-jack --help | --version
//
// With --editor it shows the plugins' editor, and stops when it is closed.
// Runs until interrupted. Nothing in the process callback allocates, locks
// or logs.
#include <jack/jack.h>

#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "morvane_version.h"
#include "params/parameter_description.h"
#include "plugin/plugin_machine.h"
#include "plugin/presets.h"
#ifdef MORVANE_JACK_EDITOR
#include "jack/editor.h"
#endif

namespace {

using morvane::plugin::PluginMachine;

struct PortNames {
    const char* in[2];
    const char* out[2];
};

constexpr PortNames kStereoPorts = {{"in_l", "in_r"}, {"out_l", "out_r"}};
constexpr PortNames kMonoPorts = {{"in", nullptr}, {"out", nullptr}};

struct Client {
    jack_client_t* jack = nullptr;
    int channels = 2;
    jack_port_t* in[2] = {};
    jack_port_t* out[2] = {};
    std::optional<PluginMachine> machine;
    // The machine's latency, as the process callback last set it up; the
    // latency callback and the main thread read it.
    std::atomic<std::int32_t> latency{0};
    float values[morvane::params::kParameterCount];
    const float* controls[morvane::params::kParameterCount];
#ifdef MORVANE_JACK_EDITOR
    std::optional<morvane::jack::StandaloneEditor> editor;
    morvane::plugin::DisplayRing* display() { return editor ? &editor->displayRing() : nullptr; }
    bool takeEdits() { return editor && editor->takeEdits(values); }
#else
    morvane::plugin::DisplayRing* display() { return nullptr; }
    bool takeEdits() { return false; }
#endif
};

std::atomic<bool> stopping{false};

int process(jack_nframes_t frames, void* arg)
{
    Client& c = *static_cast<Client*>(arg);
    const float* in[2] = {};
    float* out[2] = {};
    for (int ch = 0; ch < c.channels; ++ch) {
        in[ch] = static_cast<const float*>(jack_port_get_buffer(c.in[ch], frames));
        out[ch] = static_cast<float*>(jack_port_get_buffer(c.out[ch], frames));
    }
    if (c.takeEdits()) {
        c.machine->applyControls(c.controls);
        c.latency.store(c.machine->latencyFrames(), std::memory_order_relaxed);
    }
    c.machine->run(in, out, frames);
    c.machine->publishMeters();
    return 0;
}

// Audio leaving an output left the matching input the machine's latency
// earlier, and the other way round.
void latency(jack_latency_callback_mode_t mode, void* arg)
{
    Client& c = *static_cast<Client*>(arg);
    const jack_nframes_t own = jack_nframes_t(c.latency.load(std::memory_order_relaxed));
    for (int ch = 0; ch < c.channels; ++ch) {
        jack_latency_range_t range;
        if (mode == JackCaptureLatency) {
            jack_port_get_latency_range(c.in[ch], mode, &range);
            range.min += own;
            range.max += own;
            jack_port_set_latency_range(c.out[ch], mode, &range);
        } else {
            jack_port_get_latency_range(c.out[ch], mode, &range);
            range.min += own;
            range.max += own;
            jack_port_set_latency_range(c.in[ch], mode, &range);
        }
    }
}

void stop(int) { stopping = true; }

constexpr char kUsage[] = "usage: kv-morvane2-jack [--mono] [--preset NAME] [--name CLIENT] [--editor]\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

int help()
{
    std::fputs(kUsage, stdout);
    std::fputs(
        "\n"
        "Runs the kv morvane2 transient shaper as a JACK client, at the server's rate,\n"
        "until interrupted, with its latency reported on its ports.\n"
        "\n"
        "  --mono           one channel: ports in and out (default stereo: in_l, in_r,\n"
        "                   out_l, out_r)\n"
        "  --preset NAME    start from a factory preset, by name or symbol:\n",
        stdout);
    for (const morvane::plugin::Preset& p : morvane::plugin::kPresets)
        std::printf("                     %s (%s)\n", p.name, p.symbol);
    std::fputs(
        "  --name CLIENT    the JACK client's name (default kv-morvane2)\n"
#ifdef MORVANE_JACK_EDITOR
        "  --editor         show the editor; closing it stops the client\n"
#endif
        "  --help           show this text\n"
        "  --version        show the release\n",
        stdout);
    return 0;
}

const morvane::plugin::Preset* presetNamed(const std::string& name)
{
    for (const morvane::plugin::Preset& p : morvane::plugin::kPresets)
        if (name == p.name || name == p.symbol) return &p;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    Client c;
    const morvane::plugin::Preset* preset = &morvane::plugin::kPresets[0];
    bool editor = false;
    std::string name = "kv-morvane2";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") return help();
        if (arg == "--version") {
            std::printf("kv-morvane2-jack (kv morvane2) %s\n", morvane::kVersion);
            return 0;
        }
        if (arg == "--mono") {
            c.channels = 1;
        } else if (arg == "--preset" && i + 1 < argc) {
            preset = presetNamed(argv[++i]);
            if (!preset) {
                std::fprintf(stderr, "kv-morvane2-jack: no preset named %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--name" && i + 1 < argc) {
            name = argv[++i];
#ifdef MORVANE_JACK_EDITOR
        } else if (arg == "--editor") {
            editor = true;
#endif
        } else {
            return usage();
        }
    }
    const morvane::params::ParameterBytes& bytes = preset->values;
    for (int i = 0; i < morvane::params::kParameterCount; ++i) {
        c.values[i] = bytes[i];
        c.controls[i] = &c.values[i];
    }
#ifdef MORVANE_JACK_EDITOR
    if (editor) c.editor.emplace(c.values);
#endif

    jack_status_t status;
    c.jack = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!c.jack) {
        std::fprintf(stderr, "kv-morvane2-jack: cannot connect to the JACK server (status 0x%x)\n", unsigned(status));
        return 1;
    }
    c.machine.emplace(c.channels, std::int32_t(jack_get_sample_rate(c.jack)), c.display());
    c.machine->activate();
    c.machine->applyControls(c.controls);
    c.latency = c.machine->latencyFrames();
    const PortNames& names = c.channels == 2 ? kStereoPorts : kMonoPorts;
    for (int ch = 0; ch < c.channels; ++ch) {
        c.in[ch] = jack_port_register(c.jack, names.in[ch], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        c.out[ch] = jack_port_register(c.jack, names.out[ch], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!c.in[ch] || !c.out[ch]) {
            std::fprintf(stderr, "kv-morvane2-jack: cannot register the ports\n");
            return 1;
        }
    }
    jack_set_process_callback(c.jack, process, &c);
    jack_set_latency_callback(c.jack, latency, &c);
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    if (jack_activate(c.jack) != 0) {
        std::fprintf(stderr, "kv-morvane2-jack: cannot activate the client\n");
        return 1;
    }
    std::printf("kv-morvane2-jack: %s, %s, latency %d frames\n", c.channels == 2 ? "stereo" : "mono", preset->name,
                c.latency.load());
    std::fflush(stdout);
#ifdef MORVANE_JACK_EDITOR
    // An edit of Delay changes the latency: JACK is told from here, outside
    // the process callback, and asks the latency callback again.
    std::int32_t reported = c.latency;
    if (c.editor)
        c.editor->run(stopping, [&] {
            if (c.latency == reported) return;
            reported = c.latency;
            std::printf("kv-morvane2-jack: latency %d frames\n", reported);
            std::fflush(stdout);
            jack_recompute_total_latencies(c.jack);
        });
#endif
    while (!stopping && !editor) pause();
    jack_deactivate(c.jack);
    jack_client_close(c.jack);
    return 0;
}
