// The machine as an LV2 plugin: stereo (urn:kv:morvane2) and mono
// (urn:kv:morvane2:mono), from one bundle.
//
// The plugin is the machine's host, through the in-process host: instantiation
// creates the machine at the host's rate and sets it up; activation prepares
// the rate; each run hands the machine the parameter bytes that changed,
// reports the delay the audio now has, processes the buffers in place and
// reports on the lift and cut meters the gains the machine applied to them.
// Nothing in run() allocates, locks or logs.
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <optional>

#include "dsp/block.h"
#include "host/gain_meters.h"
#include "host/in_process_host.h"
#include "lv2/control_bytes.h"
#include "lv2/port_layout.h"

namespace morvane::lv2 {

namespace {

// The machine gets at most this many frames a call; stereo frames are
// interleaved for it this many at a time. A call ends where one of the
// machine's blocks ends, so cutting a run into calls gives the same result as
// one call over the whole run.
constexpr std::uint32_t kCallFrames = 256;
static_assert(kCallFrames % dsp::kBlockSize == 0);

struct Plugin {
    Plugin(const PluginVariant& v, std::int32_t rate) : variant(v), machine(rate) {}

    const PluginVariant& variant;
    host::InProcessHost machine;
    SentBytes sent;
    const float* controls[params::kParameterCount] = {};
    float* latency = nullptr;
    float* lift = nullptr;  // the meters may stay unconnected
    float* cut = nullptr;
    const float* in[2] = {};
    float* out[2] = {};
    float interleaved[2 * kCallFrames];
};

// The machine runs at a whole, positive rate in Hz that the host's 32-bit
// timing record holds; the host's rate rounds to the nearest whole one
// (halves away from zero). A rate that rounds to none of them (below one
// half, not a number, beyond 32 bits) is no rate the machine can work at.
std::optional<std::int32_t> machineRate(double rate)
{
    constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
    if (!(rate >= 0.5 && rate < kHighest + 0.5)) return std::nullopt;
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
    auto* plugin = new (std::nothrow) Plugin(*variant, *machineHz);
    if (plugin && !plugin->machine.created()) {
        delete plugin;
        return nullptr;
    }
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
    p.machine.prepareRate();
    p.sent.forget();
}

std::int32_t callAt(std::uint32_t done, std::uint32_t frames)
{
    return static_cast<std::int32_t>(std::min(frames - done, kCallFrames));
}

void runMono(Plugin& p, std::uint32_t frames, dsp::GainRange& applied)
{
    float* samples = p.out[0];
    if (p.in[0] != samples) std::memmove(samples, p.in[0], frames * sizeof(float));
    for (std::uint32_t done = 0; done < frames; done += kCallFrames) {
        p.machine.processMono(samples + done, callAt(done, frames));
        applied.include(p.machine.appliedGains());
    }
}

void runStereo(Plugin& p, std::uint32_t frames, dsp::GainRange& applied)
{
    float* x = p.interleaved;
    for (std::uint32_t done = 0; done < frames; done += kCallFrames) {
        const std::int32_t n = callAt(done, frames);
        for (std::int32_t i = 0; i < n; ++i) {
            x[2 * i] = p.in[0][done + i];
            x[2 * i + 1] = p.in[1][done + i];
        }
        p.machine.processStereo(x, n);
        applied.include(p.machine.appliedGains());
        for (std::int32_t i = 0; i < n; ++i) {
            p.out[0][done + i] = x[2 * i];
            p.out[1][done + i] = x[2 * i + 1];
        }
    }
}

void run(LV2_Handle handle, std::uint32_t frames)
{
    Plugin& p = *static_cast<Plugin*>(handle);
    if (p.sent.writeChanges(p.controls, p.machine.parameterBlock())) p.machine.applyParameters();
    if (p.latency) *p.latency = static_cast<float>(p.machine.latencyFrames(p.variant.channels));
    dsp::GainRange applied = dsp::kUnityGain;
    if (p.variant.channels == 1)
        runMono(p, frames, applied);
    else
        runStereo(p, frames, applied);
    if (p.lift) *p.lift = static_cast<float>(host::liftDb(applied));
    if (p.cut) *p.cut = static_cast<float>(host::cutDb(applied));
}

void cleanup(LV2_Handle handle) { delete static_cast<Plugin*>(handle); }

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
