// The plugins' parameters set by name in their language for values
// (plugin/parameter_texts.h: "Attack=+32", "TC1a=104Hz", "MasterGain=-3dB",
// "Mix=50%", "StereoMode=mid/side", "DetectorLP=off"), and shown the same
// way. 0.9.0 wrote the machine's bytes themselves ("Attack=96"): such a
// setting is refused with its spelling now, never read on the new scale,
// where most of them would mean another sound. The plugins' own controls
// came later and have no older form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/parameter_table.h"
#include "tools/render/render_session.h"

namespace morvane::tools {

using plugin::defaultBytes;

// Applies "NAME=VALUE": NAME is a parameter name in any letter case, VALUE
// its quantity as --list shows it: Attack and Release with their sign, the
// others with their unit (any letter case, a space before it allowed), the
// words in any letter case: a switch's 0, 1, off or on, the stereo mode's
// linked, unlinked or mid/side, a detector filter's off. Throws a usage
// ToolError naming the valid names, the range or the spelling otherwise.
void applySetting(PluginBytes& bytes, std::string_view nameEqualsValue);

// Sets every parameter to the factory preset (plugin/presets.h) named
// `name` or `symbol` ("Punchier attacks", "punchier-attacks"), in any letter
// case. Throws a usage ToolError naming the presets otherwise.
void applyPreset(PluginBytes& bytes, std::string_view name);

// How --set writes `value` of `param`: "Attack=+32", "TC1a=104Hz",
// "StereoMode=mid/side".
std::string settingSpelling(int param, int value);

// One line per parameter: name and the text of its value (the Delay's with
// its samples at `rate`, where one is given); with `withRanges`, also its
// range and default.
std::string settingsTable(const PluginBytes& bytes, bool withRanges, std::int32_t rate = 0);

// The parameters that differ from their defaults, each as --set writes it
// and what it does ("Attack=+48: attacks emphasised", "TC1a=220Hz: fast
// attack smoother").
std::vector<std::string> changedSettings(const PluginBytes& bytes);

}  // namespace morvane::tools
