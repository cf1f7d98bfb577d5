// The parameter IDs every format gives its hosts, fixed forever once
// released: saved projects and automation refer to them. The machine's
// parameters keep their index; the meters follow, then VST3's program
// change parameter, which chooses a factory preset (CLAP has none).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "params/parameter_block.h"

namespace morvane::plugin {

inline constexpr std::uint32_t kMachineParameterIds[params::kParameterCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
inline constexpr std::uint32_t kLiftId = 11;
inline constexpr std::uint32_t kCutId = 12;
inline constexpr std::uint32_t kParameterIdCount = 13;  // the IDs every format has
inline constexpr std::uint32_t kProgramId = 13;

// The machine parameter of a host's ID, or -1 where the ID names none.
inline int machineParameterOf(std::uint32_t id)
{
    const auto* at = std::find(std::begin(kMachineParameterIds), std::end(kMachineParameterIds), id);
    return at == std::end(kMachineParameterIds) ? -1 : int(at - std::begin(kMachineParameterIds));
}

}  // namespace morvane::plugin
