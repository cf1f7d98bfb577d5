// A minimal LV2 host for the tests: loads the built plugin, instantiates one
// of its two variants and runs buffers through it with chosen control values.
#pragma once

#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "lv2/port_layout.h"
#include "params/parameter_description.h"
#include "plugin/parameter_table.h"
#include "plugin/variants.h"

namespace morvane::testing {

inline const LV2_Descriptor* pluginDescriptor(std::uint32_t index)
{
    static void* library = dlopen(MORVANE_LV2_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(std::string("cannot load the plugin: ") + dlerror());
    using Entry = const LV2_Descriptor* (*)(std::uint32_t);
    static auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
    return entry(index);
}

inline const LV2_Descriptor* variantDescriptor(const plugin::Variant& variant)
{
    for (std::uint32_t i = 0; const LV2_Descriptor* d = pluginDescriptor(i); ++i)
        if (std::strcmp(d->URI, variant.lv2Uri) == 0) return d;
    throw std::runtime_error(std::string("no descriptor for ") + variant.lv2Uri);
}

// Whether the host connects the lift and cut meters (it may leave them).
enum class Meters { connected, unconnected };

// One instance, activated, with every control at its default.
// Audio is given as one vector per channel.
class PluginInstance {
public:
    PluginInstance(const plugin::Variant& variant, double rate, Meters meters = Meters::connected)
        : variant_(variant),
          descriptor_(variantDescriptor(variant)),
          handle_(descriptor_->instantiate(descriptor_, rate, "", nullptr))
    {
        if (!handle_) throw std::runtime_error("instantiate failed");
        for (int i = 0; i < plugin::kPluginParameterCount; ++i) {
            controls[i] = float(plugin::pluginParameter(i).facts.defaultValue);
            descriptor_->connect_port(handle_, lv2::firstControlPort(variant) + i, &controls[i]);
        }
        descriptor_->connect_port(handle_, lv2::latencyPort(variant), &latency);
        const bool metered = meters == Meters::connected;
        descriptor_->connect_port(handle_, lv2::liftPort(variant), metered ? &lift : nullptr);
        descriptor_->connect_port(handle_, lv2::cutPort(variant), metered ? &cut : nullptr);
        activate();
    }
    ~PluginInstance() { descriptor_->cleanup(handle_); }
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    void activate() { descriptor_->activate(handle_); }
    void disconnectLatency() { descriptor_->connect_port(handle_, lv2::latencyPort(variant_), nullptr); }

    // The control of the parameter table's row `index`.
    float& control(int index) { return controls[index]; }

    // Runs `frames` frames from `in` into `out` at `offset` in one call.
    // Passing the same vectors for both runs the plugin in place.
    void run(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, std::size_t offset,
             std::uint32_t frames)
    {
        const auto channels = std::uint32_t(variant_.channels);
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            descriptor_->connect_port(handle_, ch, in[ch].data() + offset);
            descriptor_->connect_port(handle_, channels + ch, out[ch].data() + offset);
        }
        descriptor_->run(handle_, frames);
    }

    // Runs the whole of `in` through the plugin in calls of `frames` frames
    // (the last one shorter) and returns the output.
    std::vector<std::vector<float>> process(std::vector<std::vector<float>> in, std::uint32_t frames)
    {
        std::vector<std::vector<float>> out(in.size(), std::vector<float>(in[0].size()));
        for (std::size_t done = 0; done < in[0].size(); done += frames)
            run(in, out, done, std::uint32_t(std::min<std::size_t>(frames, in[0].size() - done)));
        return out;
    }

    float latency = -1.0f;
    float lift = -1.0f;  // dB
    float cut = 1.0f;

private:
    const plugin::Variant& variant_;
    const LV2_Descriptor* descriptor_;
    LV2_Handle handle_;
    float controls[plugin::kPluginParameterCount];
};

}  // namespace morvane::testing
