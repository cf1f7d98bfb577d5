#include "jack/client.h"

#include <jack/jack.h>

#include <semaphore.h>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "params/parameter_block.h"
#include "plugin/plugin_processor.h"
#include "plugin/variants.h"
#ifdef MORVANE_JACK_EDITOR
#include "jack/editor.h"
#endif

namespace morvane::jack {

namespace {

using plugin::PluginProcessor;

struct Client {
    jack_client_t* jack = nullptr;
    int channels = 2;
    jack_port_t* in[2] = {};
    jack_port_t* out[2] = {};
    std::optional<PluginProcessor> shaper;
    // The engine's latency, as the process callback last set it up; the
    // latency callback and the main thread read it.
    std::atomic<std::int32_t> latency{0};
    float values[plugin::kPluginParameterCount];
    const float* controls[plugin::kPluginParameterCount];
#ifdef MORVANE_JACK_EDITOR
    std::optional<StandaloneEditor> editor;
    plugin::DisplayRing* display() { return editor ? &editor->displayRing() : nullptr; }
    bool takeEdits() { return editor && editor->takeEdits(values); }
#else
    plugin::DisplayRing* display() { return nullptr; }
    bool takeEdits() { return false; }
#endif
};

std::atomic<bool> stopping{false};
std::atomic<bool> serverGone{false};
// Posted whenever `stopping` is set, so that the main thread wakes: both
// a signal handler and JACK's thread may post it.
sem_t wake;

// Nothing here allocates, locks or logs.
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
        c.shaper->applyControls(c.controls);
        c.latency.store(c.shaper->latencyFrames(), std::memory_order_relaxed);
    }
    c.shaper->run(in, out, frames);
    c.shaper->publishMeters();
    return 0;
}

// Audio leaving an output left the matching input the engine's latency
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

void stop(int)
{
    stopping = true;
    sem_post(&wake);
}

// On JACK's thread: the main thread says so and ends.
void serverShutDown(jack_status_t, const char*, void*)
{
    serverGone = true;
    stop(0);
}

// Each step that can fail says why on stderr, and returns false.

bool openClient(Client& c, const Options& options)
{
    jack_status_t status;
    c.jack = jack_client_open(options.clientName.c_str(), JackNoStartServer, &status);
    if (!c.jack) {
        std::fprintf(stderr, "kv-morvane2-jack: cannot connect to the JACK server (status 0x%x)\n", unsigned(status));
        return false;
    }
    // Where the name is taken, JACK numbers it. A name the user gave is
    // what the user connects to, so another is refused (JackUseExactName
    // would say only that the server failed); the default's is shown.
    const char* name = jack_get_client_name(c.jack);
    if (name == options.clientName) return true;
    if (options.exactName) {
        std::fprintf(stderr, "kv-morvane2-jack: another JACK client is named %s\n", options.clientName.c_str());
        jack_client_close(c.jack);
        return false;
    }
    std::printf("kv-morvane2-jack: %s is taken; this client is %s\n", options.clientName.c_str(), name);
    std::fflush(stdout);
    return true;
}

void startMachine(Client& c)
{
    c.shaper.emplace(c.channels, std::int32_t(jack_get_sample_rate(c.jack)), c.display());
    c.shaper->activate();
    c.shaper->applyControls(c.controls);
    c.latency = c.shaper->latencyFrames();
}

bool registerPorts(Client& c)
{
    const plugin::Variant& v = c.channels == 2 ? plugin::kStereo : plugin::kMono;
    for (int ch = 0; ch < c.channels; ++ch) {
        c.in[ch] = jack_port_register(c.jack, v.inputs[ch].symbol, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        c.out[ch] = jack_port_register(c.jack, v.outputs[ch].symbol, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!c.in[ch] || !c.out[ch]) {
            std::fprintf(stderr, "kv-morvane2-jack: cannot register the ports\n");
            return false;
        }
    }
    return true;
}

bool activate(Client& c)
{
    jack_set_process_callback(c.jack, process, &c);
    jack_set_latency_callback(c.jack, latency, &c);
    jack_on_info_shutdown(c.jack, serverShutDown, nullptr);
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    if (jack_activate(c.jack) != 0) {
        std::fprintf(stderr, "kv-morvane2-jack: cannot activate the client\n");
        return false;
    }
    return true;
}

void runUntilStopped(Client& c, const Options& options)
{
#ifdef MORVANE_JACK_EDITOR
    // An edit of Delay changes the latency: JACK is told from here, outside
    // the process callback, and asks the latency callback again.
    std::int32_t reported = c.latency;
    if (c.editor)
        c.editor->run(c.shaper->sampleRate(), stopping, [&] {
            if (c.latency == reported) return;
            reported = c.latency;
            std::printf("kv-morvane2-jack: latency %d frames\n", reported);
            std::fflush(stdout);
            jack_recompute_total_latencies(c.jack);
        });
#endif
    while (!stopping && !options.editor) sem_wait(&wake);
}

}  // namespace

int runClient(const Options& options)
{
    Client c;
    c.channels = options.channels;
    const auto& bytes = options.preset->values;
    for (int i = 0; i < plugin::kPluginParameterCount; ++i) {
        c.values[i] = bytes[i];
        c.controls[i] = &c.values[i];
    }
#ifdef MORVANE_JACK_EDITOR
    if (options.editor) {
        if (!displayFound()) return 1;
        c.editor.emplace(c.values);
    }
#endif
    sem_init(&wake, 0, 0);
    if (!openClient(c, options)) return 1;
    startMachine(c);
    if (!registerPorts(c) || !activate(c)) return 1;
    std::printf("kv-morvane2-jack: %s, %s, latency %d frames\n", c.channels == 2 ? "stereo" : "mono",
                options.preset->name, c.latency.load());
    std::fflush(stdout);
    runUntilStopped(c, options);
    if (serverGone) {
        std::fputs("kv-morvane2-jack: the JACK server went away\n", stderr);
        jack_client_close(c.jack);
        return 1;
    }
    jack_deactivate(c.jack);
    jack_client_close(c.jack);
    return 0;
}

}  // namespace morvane::jack
