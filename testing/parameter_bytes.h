// Parameter byte sets the tests and benchmarks apply: the defaults, as the
// expected description gives them, and the defaults with shaping on.
#pragma once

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

// Defaults with attacks lifted and tails cut.
inline constexpr params::ParameterBytes kShapingBytes =
    changed(kDefaultBytes, {{params::kAttack, 110}, {params::kRelease, 30}});

}  // namespace morvane::testing
