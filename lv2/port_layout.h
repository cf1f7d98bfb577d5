// The two plugins of the LV2 bundle and the order of their ports. The plugin
// and the generator of its description both read this, so the ports the host
// is told about are the ports the plugin connects.
//
// Port order: audio inputs, audio outputs, the machine's parameters in their
// index order, the latency output, then the lift and cut meters.
#pragma once

#include <cstdint>

#include "engine/gain_meters.h"
#include "params/parameter_block.h"

namespace morvane::lv2 {

inline constexpr char kBundleName[] = "kv-morvane2.lv2";
inline constexpr char kDescriptionFile[] = "kv-morvane2.ttl";
inline constexpr char kPresetsFile[] = "presets.ttl";

struct AudioPortName {
    const char* symbol;
    const char* name;
};

struct PluginVariant {
    const char* uri;
    const char* name;
    std::uint32_t channels;  // 1: mono buffers; 2: the machine's interleaved stereo
    AudioPortName inputs[2];
    AudioPortName outputs[2];

    std::uint32_t firstControlPort() const { return 2 * channels; }
    std::uint32_t latencyPort() const { return firstControlPort() + params::kParameterCount; }
    std::uint32_t liftPort() const { return latencyPort() + 1; }
    std::uint32_t cutPort() const { return latencyPort() + 2; }
    std::uint32_t portCount() const { return cutPort() + 1; }
};

inline constexpr PluginVariant kStereoVariant = {"urn:kv:morvane2",
                                                 "kv morvane2",
                                                 2,
                                                 {{"in_l", "In L"}, {"in_r", "In R"}},
                                                 {{"out_l", "Out L"}, {"out_r", "Out R"}}};

inline constexpr PluginVariant kMonoVariant = {
    "urn:kv:morvane2:mono", "kv morvane2 (mono)", 1, {{"in", "In"}, {}}, {{"out", "Out"}, {}}};

// In the order of lv2_descriptor's index.
inline constexpr const PluginVariant* kVariants[] = {&kStereoVariant, &kMonoVariant};

inline constexpr char kLatencySymbol[] = "latency";
inline constexpr char kLatencyName[] = "Latency";

// The gains the machine applied during the last run (engine/gain_meters.h).
struct MeterPort {
    const char* symbol;
    const char* name;
    const engine::MeterScale& scale;
};

inline constexpr MeterPort kLiftMeter = {"lift", "Lift", engine::kLiftScale};
inline constexpr MeterPort kCutMeter = {"cut", "Cut", engine::kCutScale};

}  // namespace morvane::lv2
