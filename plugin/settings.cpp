#include "plugin/settings.h"

#include <cmath>
#include <limits>

#include "plugin/control_bytes.h"

namespace morvane::plugin {

PluginBytes bytesOf(const float (&values)[kPluginParameterCount])
{
    PluginBytes bytes{};
    for (const PluginParameter& p : kPluginParameters) bytes[p.index] = controlByte(values[p.index], p.facts);
    return bytes;
}

std::optional<std::int32_t> machineRate(double rate)
{
    constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
    if (!(rate >= 0.5 && rate < kHighest + 0.5)) return std::nullopt;
    return static_cast<std::int32_t>(std::lround(rate));
}

}  // namespace morvane::plugin
