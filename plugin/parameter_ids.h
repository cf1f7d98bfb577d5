// The parameter IDs every format gives its hosts, fixed forever once
// released: saved projects and automation refer to them. The machine's
// parameters keep their index; the meters follow.
#pragma once

#include <cstdint>

#include "params/parameter_block.h"

namespace morvane::plugin {

inline constexpr std::uint32_t kMachineParameterIds[params::kParameterCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
inline constexpr std::uint32_t kLiftId = 11;
inline constexpr std::uint32_t kCutId = 12;
inline constexpr std::uint32_t kParameterIdCount = 13;

}  // namespace morvane::plugin
