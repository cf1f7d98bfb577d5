// The parameter bytes the host writes before each ApplyParameters, one per
// parameter in index order: the new value of each changed parameter,
// kNoValue for every other. The indices name the description's parameters
// (host/machine_info.cpp) in its order.
#pragma once

#include <array>
#include <cstdint>

namespace morvane::params {

enum ParameterIndex : int {
    kMasterGain,
    kBypass,
    kAttack,
    kRelease,
    kFastAttackSmoothing,
    kFastReleaseSmoothing,
    kSlowAttackSmoothing,
    kSlowReleaseSmoothing,
    kAttackDetectorDecay,
    kReleaseDetectorDecay,
    kDelay,
    kParameterCount
};

inline constexpr std::uint8_t kNoValue = 255;

// A value for every parameter, in index order.
using ParameterBytes = std::array<std::uint8_t, kParameterCount>;

struct ParameterBlock {
    std::uint8_t bytes[kParameterCount];
};

static_assert(sizeof(ParameterBlock) == kParameterCount, "the host reads one byte a parameter, consecutive");

}  // namespace morvane::params
