#include "plugin/presets.h"

#include "host/machine_info.h"

namespace morvane::plugin {

params::ParameterBytes presetBytes(const Preset& preset)
{
    const host::MachineInfo& info = *GetInfo();
    params::ParameterBytes bytes{};
    for (int i = 0; i < params::kParameterCount; ++i)
        bytes[i] = static_cast<std::uint8_t>(info.parameters[i]->defaultValue);
    for (std::size_t i = 0; i < preset.settingCount; ++i) bytes[preset.settings[i].parameter] = preset.settings[i].value;
    return bytes;
}

}  // namespace morvane::plugin
