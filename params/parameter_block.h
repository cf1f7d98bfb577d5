// The eleven parameter bytes the host writes before each ApplyParameters:
// the new value of each changed parameter, kNoValue for every other.
#pragma once

#include <array>
#include <cstdint>

namespace morvane::params {

enum ParameterIndex : int {
    kMasterGain,
    kBypass,
    kAttack,
    kRelease,
    kTC1a,
    kTC1r,
    kTC2a,
    kTC2r,
    kRa,
    kRr,
    kDelay,
    kParameterCount
};

inline constexpr std::uint8_t kNoValue = 255;

// A value for every parameter, in index order.
using ParameterBytes = std::array<std::uint8_t, kParameterCount>;

struct ParameterBlock {
    std::uint8_t bytes[kParameterCount];
};

static_assert(sizeof(ParameterBlock) == 11, "the host reads eleven consecutive bytes");

}  // namespace morvane::params
