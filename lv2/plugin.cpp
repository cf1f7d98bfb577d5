// The machine as an LV2 plugin: stereo (urn:kv:morvane2) and mono
// (urn:kv:morvane2:mono), from one bundle.
//
// The plugin is the machine's host. Instantiation creates the machine, gives
// it a timing record with the host's rate and sets it up against the
// plugin's own callbacks and layer; activation prepares the rate; each run
// hands the machine the parameter bytes that changed, reports the delay the
// audio now has, processes the buffers in place through the layer, where
// Setup put the machine's address, and reports on the lift and cut meters the
// gains the machine applied to them.
// Nothing in run() allocates, locks or logs.
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>

#include "dsp/block.h"
#include "host/gain_meters.h"
#include "host/machine_info.h"
#include "host/machine_object.h"
#include "host/neutral_host.h"
#include "lv2/control_bytes.h"
#include "lv2/port_layout.h"
#include "params/host_timing.h"

namespace morvane::lv2 {

namespace {

// Stereo frames are interleaved for the machine this many at a time. A chunk
// ends where one of the machine's blocks ends, so cutting a run into chunks
// gives the same result as one call over the whole run.
constexpr std::uint32_t kChunkFrames = 256;
static_assert(kChunkFrames % dsp::kBlockSize == 0);

struct Plugin {
    explicit Plugin(const PluginVariant& v) : variant(v) {}

    const PluginVariant& variant;
    params::HostTiming timing{0, 0, 0};
    host::NeutralLayer layer;
    host::NeutralCallbacks callbacks{layer};
    host::ShaperMachine* machine = nullptr;
    SentBytes sent;
    const float* controls[params::kParameterCount] = {};
    float* latency = nullptr;
    float* lift = nullptr;  // the meters may stay unconnected
    float* cut = nullptr;
    const float* in[2] = {};
    float* out[2] = {};
    float interleaved[2 * kChunkFrames];
};

// The machine runs at a whole, positive rate in Hz; the host's rate rounds to
// the nearest one. Anything else (zero, negative, not a number, beyond 32
// bits) is no rate the machine can work at.
std::optional<std::int32_t> machineRate(double rate)
{
    if (!(rate >= 1.0 && rate < 2147483647.0)) return std::nullopt;
    return static_cast<std::int32_t>(std::lround(rate));
}

const PluginVariant* variantNamed(const char* uri)
{
    for (const PluginVariant* v : kVariants)
        if (std::strcmp(v->uri, uri) == 0) return v;
    return nullptr;
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const*)
{
    const PluginVariant* variant = variantNamed(descriptor->URI);
    const std::optional<std::int32_t> machineHz = machineRate(rate);
    if (!variant || !machineHz) return nullptr;
    auto* plugin = new (std::nothrow) Plugin(*variant);
    if (!plugin) return nullptr;
    host::MachineBase* machine = CreateMachine();
    if (!machine) {
        delete plugin;
        return nullptr;
    }
    plugin->timing.sampleRate = *machineHz;
    machine->timing = &plugin->timing;
    machine->callbacks = &plugin->callbacks;
    machine->Setup(0);
    plugin->machine = static_cast<host::ShaperMachine*>(machine);
    return plugin;
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data)
{
    Plugin& p = *static_cast<Plugin*>(handle);
    const std::uint32_t channels = p.variant.channels;
    if (port < channels)
        p.in[port] = static_cast<const float*>(data);
    else if (port < 2 * channels)
        p.out[port - channels] = static_cast<float*>(data);
    else if (port < p.variant.latencyPort())
        p.controls[port - p.variant.firstControlPort()] = static_cast<const float*>(data);
    else if (port == p.variant.latencyPort())
        p.latency = static_cast<float*>(data);
    else if (port == p.variant.liftPort())
        p.lift = static_cast<float*>(data);
    else if (port == p.variant.cutPort())
        p.cut = static_cast<float*>(data);
}

void activate(LV2_Handle handle)
{
    Plugin& p = *static_cast<Plugin*>(handle);
    p.machine->PrepareRate(0);
    p.sent.forget();
}

// The delay the audio has now: none while bypassed (the buffer passes
// untouched), else the length of the ring this layout runs through.
std::int32_t latencyFrames(const Plugin& p)
{
    const dsp::ShaperCore& core = p.machine->core;
    if (core.bypass != 0) return 0;
    return p.variant.channels == 1 ? core.monoRing.delay : core.stereoRing.delay;
}

// The gains the machine's last processing call applied.
dsp::GainRange appliedGains(const Plugin& p) { return p.machine->core.appliedGains; }

std::int32_t chunkAt(std::uint32_t done, std::uint32_t frames)
{
    return static_cast<std::int32_t>(std::min(frames - done, kChunkFrames));
}

void runMono(Plugin& p, std::uint32_t frames, dsp::GainRange& applied)
{
    float* samples = p.out[0];
    if (p.in[0] != samples) std::memmove(samples, p.in[0], frames * sizeof(float));
    for (std::uint32_t done = 0; done < frames; done += kChunkFrames) {
        p.layer.attached().ProcessMonoBlock(samples + done, chunkAt(done, frames), dsp::kModeProcess);
        applied.include(appliedGains(p));
    }
}

void runStereo(Plugin& p, std::uint32_t frames, dsp::GainRange& applied)
{
    float* x = p.interleaved;
    for (std::uint32_t done = 0; done < frames; done += kChunkFrames) {
        const std::int32_t n = chunkAt(done, frames);
        for (std::int32_t i = 0; i < n; ++i) {
            x[2 * i] = p.in[0][done + i];
            x[2 * i + 1] = p.in[1][done + i];
        }
        p.layer.attached().ProcessStereoBlock(x, n, dsp::kModeProcess);
        applied.include(appliedGains(p));
        for (std::int32_t i = 0; i < n; ++i) {
            p.out[0][done + i] = x[2 * i];
            p.out[1][done + i] = x[2 * i + 1];
        }
    }
}

void run(LV2_Handle handle, std::uint32_t frames)
{
    Plugin& p = *static_cast<Plugin*>(handle);
    if (p.sent.writeChanges(p.controls, *p.machine->parameterBlock)) p.machine->ApplyParameters();
    *p.latency = static_cast<float>(latencyFrames(p));
    dsp::GainRange applied = host::kUnityGain;
    if (p.variant.channels == 1)
        runMono(p, frames, applied);
    else
        runStereo(p, frames, applied);
    if (p.lift) *p.lift = static_cast<float>(host::liftDb(applied));
    if (p.cut) *p.cut = static_cast<float>(host::cutDb(applied));
}

void cleanup(LV2_Handle handle)
{
    Plugin* p = static_cast<Plugin*>(handle);
    p->machine->Destroy(1);
    delete p;
}

const void* extensionData(const char*) { return nullptr; }

constexpr LV2_Descriptor describe(const PluginVariant& v)
{
    return {v.uri, instantiate, connectPort, activate, run, nullptr, cleanup, extensionData};
}

const LV2_Descriptor kDescriptors[] = {describe(*kVariants[0]), describe(*kVariants[1])};
static_assert(std::size(kDescriptors) == std::size(kVariants));

}  // namespace

}  // namespace morvane::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index)
{
    if (index >= std::size(morvane::lv2::kDescriptors)) return nullptr;
    return &morvane::lv2::kDescriptors[index];
}
