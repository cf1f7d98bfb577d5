// The factory presets every plugin format offers: each a name and the
// settings it changes from the machine's defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/parameter_block.h"

namespace morvane::plugin {

struct PresetSetting {
    params::ParameterIndex parameter;
    std::uint8_t value;
};

struct Preset {
    const char* name;
    const char* symbol;  // for a file or URI name
    PresetSetting settings[3];
    std::size_t settingCount;
};

inline constexpr Preset kPresets[] = {
    {"Neutral", "neutral", {}, 0},
    {"Punchier attacks", "punchier-attacks", {{params::kAttack, 104}}, 1},
    {"Tighter tails", "tighter-tails", {{params::kRelease, 28}}, 1},
    {"Softer attacks", "softer-attacks", {{params::kAttack, 24}, {params::kMasterGain, 68}}, 2},
};

// Every parameter's byte under `preset`: the machine's defaults with the
// preset's settings.
params::ParameterBytes presetBytes(const Preset& preset);

}  // namespace morvane::plugin
