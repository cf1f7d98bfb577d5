// What every format asks of the engine's settings: the defaults, the bytes a
// host's values stand for, and the rate a host's rate becomes.
#pragma once

#include <cstdint>
#include <optional>

#include "params/parameter_block.h"
#include "params/parameter_description.h"
#include "plugin/parameter_table.h"

namespace morvane::plugin {

// The byte each of a host's values stands for (controlByte); the state holds
// the machine's of them (settings_state.h).
PluginBytes bytesOf(const float (&values)[kPluginParameterCount]);

// The engine runs at a whole, positive rate in Hz that the host's 32-bit
// timing record holds; the host's rate rounds to the nearest whole one
// (halves away from zero). A rate that rounds to none of them (below one
// half, not a number, beyond 32 bits) is no rate the engine can work at.
std::optional<std::int32_t> machineRate(double rate);

}  // namespace morvane::plugin
