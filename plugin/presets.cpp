/*
 * Starts from the machine's defaults and overwrites only the first settingCount entries, so a
 * preset without settings gives plain defaults.
 */
#include "plugin/presets.h"

#include "plugin/settings.h"

namespace morvane::plugin {

params::ParameterBytes presetBytes(const Preset& preset)
{
    params::ParameterBytes bytes = defaultBytes();
    for (std::size_t i = 0; i < preset.settingCount; ++i)
        bytes[preset.settings[i].parameter] = preset.settings[i].value;
    return bytes;
}

}  // namespace morvane::plugin
