// The shaper as an LV2 plugin: stereo (urn:kv:morvane2) and mono
// (urn:kv:morvane2:mono), from one bundle.
//
// The plugin is the engine's host, through the layer every format shares
// (plugin/plugin_processor.h): instantiation creates the engine at the host's
// rate and sets it up; activation prepares the rate; each run hands the
// engine the controls that changed, reports the delay the audio now has,
// processes the buffers and reports on the lift and cut meters the gains the
// engine applied, each held for 100 ms. Nothing in run() allocates, locks or
// logs.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>

#include "lv2/port_layout.h"
#include "plugin/plugin_processor.h"
#include "plugin/settings.h"
#include "plugin/variants.h"

namespace morvane::lv2 {

namespace {

struct Plugin {
    Plugin(const plugin::Variant& v, std::int32_t rate) : variant(v), shaper(v.channels, rate) {}

    const plugin::Variant& variant;
    plugin::PluginProcessor shaper;
    const float* controls[plugin::kPluginParameterCount] = {};  // unconnected: the defaults
    float* latency = nullptr;
    float* lift = nullptr;  // the meters may stay unconnected
    float* cut = nullptr;
    const float* in[2] = {};
    float* out[2] = {};
};

const plugin::Variant* variantNamed(const char* uri)
{
    for (const plugin::Variant* v : plugin::kVariants)
        if (std::strcmp(v->lv2Uri, uri) == 0) return v;
    return nullptr;
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const*)
{
    const plugin::Variant* variant = variantNamed(descriptor->URI);
    const std::optional<std::int32_t> machineHz = plugin::machineRate(rate);
    if (!variant || !machineHz) return nullptr;
    return new (std::nothrow) Plugin(*variant, *machineHz);
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data)
{
    Plugin& p = *static_cast<Plugin*>(handle);
    const auto channels = std::uint32_t(p.variant.channels);
    if (port < channels)
        p.in[port] = static_cast<const float*>(data);
    else if (port < 2 * channels)
        p.out[port - channels] = static_cast<float*>(data);
    else if (port < latencyPort(p.variant))
        p.controls[port - firstControlPort(p.variant)] = static_cast<const float*>(data);
    else if (port == latencyPort(p.variant))
        p.latency = static_cast<float*>(data);
    else if (port == liftPort(p.variant))
        p.lift = static_cast<float*>(data);
    else if (port == cutPort(p.variant))
        p.cut = static_cast<float*>(data);
}

void activate(LV2_Handle handle) { static_cast<Plugin*>(handle)->shaper.activate(); }

void run(LV2_Handle handle, std::uint32_t frames)
{
    Plugin& p = *static_cast<Plugin*>(handle);
    p.shaper.applyControls(p.controls);
    if (p.latency) *p.latency = static_cast<float>(p.shaper.latencyFrames());
    p.shaper.run(p.in, p.out, frames);
    p.shaper.publishMeters();
    if (p.lift) *p.lift = static_cast<float>(p.shaper.liftDb());
    if (p.cut) *p.cut = static_cast<float>(p.shaper.cutDb());
}

void cleanup(LV2_Handle handle) { delete static_cast<Plugin*>(handle); }

const void* extensionData(const char*) { return nullptr; }

constexpr LV2_Descriptor describe(const plugin::Variant& v)
{
    return {v.lv2Uri, instantiate, connectPort, activate, run, nullptr, cleanup, extensionData};
}

const LV2_Descriptor kDescriptors[] = {describe(*plugin::kVariants[0]), describe(*plugin::kVariants[1])};
static_assert(std::size(kDescriptors) == std::size(plugin::kVariants));

}  // namespace

}  // namespace morvane::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index)
{
    if (index >= std::size(morvane::lv2::kDescriptors)) return nullptr;
    return &morvane::lv2::kDescriptors[index];
}
