// The LV2 bundle's files and the order of its plugins' ports. The plugin and
// the generator of its description both read this, so the ports the host is
// told about are the ports the plugin connects.
//
// Port order: audio inputs, audio outputs, the engine's parameters in their
// index order, the latency output, then the lift and cut meters.
#pragma once

#include <cstdint>

#include "engine/gain_meters.h"
#include "params/parameter_block.h"
#include "plugin/parameter_table.h"
#include "plugin/variants.h"

namespace morvane::lv2 {

inline constexpr char kBundleName[] = "kv-morvane2.lv2";
inline constexpr char kDescriptionFile[] = "kv-morvane2.ttl";
inline constexpr char kPresetsFile[] = "presets.ttl";

// The ports of a variant (plugin/variants.h, whose URIs and audio port
// symbols and names the bundle gives), by number.
constexpr std::uint32_t firstControlPort(const plugin::Variant& v) { return 2 * std::uint32_t(v.channels); }
constexpr std::uint32_t latencyPort(const plugin::Variant& v)
{
    return firstControlPort(v) + plugin::kPluginParameterCount;
}
constexpr std::uint32_t liftPort(const plugin::Variant& v) { return latencyPort(v) + 1; }
constexpr std::uint32_t cutPort(const plugin::Variant& v) { return latencyPort(v) + 2; }

inline constexpr char kLatencySymbol[] = "latency";
inline constexpr char kLatencyName[] = "Latency";

// The gains the engine applied during the last run (engine/gain_meters.h).
struct MeterPort {
    const char* symbol;
    const char* name;
    const engine::MeterScale& scale;
};

inline constexpr MeterPort kLiftMeter = {"lift", "Lift", engine::kLiftScale};
inline constexpr MeterPort kCutMeter = {"cut", "Cut", engine::kCutScale};

}  // namespace morvane::lv2
