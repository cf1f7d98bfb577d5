// Parameter byte sets the tests and benchmarks apply: the defaults, as the
// expected description gives them, and the defaults with shaping on.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "expected_description.h"
#include "params/parameter_block.h"

namespace morvane::testing {

static_assert(kExpectedParameterCount == params::kParameterCount);
inline constexpr params::ParameterBytes kDefaultBytes = expectedDefaults();

// No parameter changed: the block a host writes before changing a few.
inline constexpr params::ParameterBytes kNoChanges = [] {
    params::ParameterBytes bytes{};
    bytes.fill(params::kNoValue);
    return bytes;
}();

// `bytes` with the given parameters changed.
inline constexpr params::ParameterBytes changed(
    params::ParameterBytes bytes, std::initializer_list<std::pair<params::ParameterIndex, std::uint8_t>> changes)
{
    for (const auto& [index, value] : changes) bytes[index] = value;
    return bytes;
}

// A plugin host's values of every plugin parameter: the golden table's
// defaults, but for the machine's parameters, which are `machine`'s bytes.
using PluginValues = std::array<float, kExpectedPluginParameterCount>;
inline constexpr PluginValues pluginValues(const params::ParameterBytes& machine)
{
    PluginValues values{};
    for (int i = 0; i < kExpectedPluginParameterCount; ++i)
        values[i] = float(i < params::kParameterCount ? machine[i] : kExpectedPluginParameters[i].defaultValue);
    return values;
}

// A host's control values, as a plugin format holds them, and the pointers
// the plugins' processor reads them through: every plugin parameter at its
// default but for the machine's, which are `machine`'s bytes.
struct HostControls {
    explicit HostControls(const params::ParameterBytes& machine) { take(pluginValues(machine)); }
    HostControls(const HostControls& other) { take(std::to_array(other.values)); }
    HostControls& operator=(const HostControls& other) { return take(std::to_array(other.values)); }

    HostControls& take(const PluginValues& from)
    {
        for (int i = 0; i < kExpectedPluginParameterCount; ++i) {
            values[i] = from[i];
            controls[i] = &values[i];
        }
        return *this;
    }

    float values[kExpectedPluginParameterCount];
    const float* controls[kExpectedPluginParameterCount];
};

// Defaults with attacks lifted and tails cut.
inline constexpr params::ParameterBytes kShapingBytes =
    changed(kDefaultBytes, {{params::kAttack, 110}, {params::kRelease, 30}});

}  // namespace morvane::testing
