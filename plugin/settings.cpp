#include "plugin/settings.h"

#include <cmath>
#include <limits>

#include "plugin/control_bytes.h"

namespace morvane::plugin {

params::ParameterBytes bytesOf(const float (&values)[kPluginParameterCount])
{
    params::ParameterBytes bytes{};
    for (int i = 0; i < params::kParameterCount; ++i) bytes[i] = controlByte(values[i], pluginParameter(i).facts);
    return bytes;
}

std::optional<std::int32_t> machineRate(double rate)
{
    constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
    if (!(rate >= 0.5 && rate < kHighest + 0.5)) return std::nullopt;
    return static_cast<std::int32_t>(std::lround(rate));
}

}  // namespace morvane::plugin
