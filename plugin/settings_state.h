// The settings a host saves in its project: the eleven parameter bytes
// behind a tag and a version, 16 bytes in all.
//
//   "KVM2"  version 1  MasterGain Bypass Attack ... Delay
//
// A blob of another length, tag or version, or with a byte outside its
// parameter's range, is refused whole: the settings stay as they were.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "params/parameter_block.h"

namespace morvane::plugin {

inline constexpr std::size_t kStateSize = 16;
using StateBlob = std::array<std::uint8_t, kStateSize>;

StateBlob savedState(const params::ParameterBytes& settings);

// Why a blob was refused, for the host's log; null where it was taken.
struct LoadedState {
    std::optional<params::ParameterBytes> settings;
    const char* refusal;
};

LoadedState loadedState(const std::uint8_t* blob, std::size_t size);

}  // namespace morvane::plugin
