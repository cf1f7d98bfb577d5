/*
 * Brings a host's floats or a preset's bytes to the values the engine runs with; both settingsOf
 * overloads go through PluginSettings::set and so through heldValue, whatever the source.
 */
#include "plugin/settings.h"

#include <cmath>
#include <limits>

#include "plugin/control_bytes.h"

namespace morvane::plugin {

float heldValue(int param, float value)
{
    const params::ParameterDescription& info = pluginParameter(param).facts;
    if (takesValuesBetweenBytes(param)) return float(controlValue(&value, info));
    return float(controlByte(value, info));
}

PluginSettings settingsOf(const float (&values)[kPluginParameterCount])
{
    PluginSettings settings;
    for (int i = 0; i < kPluginParameterCount; ++i) settings.set(i, values[i]);
    return settings;
}

PluginSettings settingsOf(const PluginBytes& bytes)
{
    PluginSettings settings;
    for (int i = 0; i < kPluginParameterCount; ++i) settings.set(i, bytes[std::size_t(i)]);
    return settings;
}

std::optional<std::int32_t> machineRate(double rate)
{
    constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
    // Negated so that NaN fails too; up to just below 2147483647.5 a rate still rounds to one that
    // fits.
    if (!(rate >= 0.5 && rate < kHighest + 0.5)) return std::nullopt;
    return static_cast<std::int32_t>(std::lround(rate));
}

}  // namespace morvane::plugin
