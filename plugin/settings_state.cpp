#include "plugin/settings_state.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "params/parameter_description.h"
#include "plugin/parameter_table.h"
#include "plugin/presets.h"

namespace morvane::plugin {

namespace {

constexpr std::uint8_t kTag[4] = {'K', 'V', 'M', '2'};
constexpr std::uint8_t kSettingsOnly = 1;
constexpr std::uint8_t kWithProgram = 2;
constexpr std::size_t kBytesAt = sizeof kTag + 1;
constexpr std::size_t kProgramAt = kBytesAt + params::kParameterCount;
static_assert(kProgramAt == kStateSize && kProgramAt + 1 == kProgramStateSize);
static_assert(kPluginParameterCount == params::kParameterCount,
              "these versions of the state hold the machine's parameters only: a parameter the plugins alone have "
              "needs a new version, which still loads these to the same sound");

}  // namespace

StateBlob savedState(const params::ParameterBytes& settings, std::optional<int> program)
{
    StateBlob blob{};
    std::copy(std::begin(kTag), std::end(kTag), blob.bytes.begin());
    blob.bytes[sizeof kTag] = program ? kWithProgram : kSettingsOnly;
    std::copy(settings.begin(), settings.end(), blob.bytes.begin() + kBytesAt);
    blob.length = kStateSize;
    if (program) blob.bytes[blob.length++] = std::uint8_t(*program);
    return blob;
}

LoadedState loadedState(const std::uint8_t* blob, std::size_t size)
{
    constexpr const char* kWrongLength = "kv morvane2: the saved state has the wrong length; settings kept";
    constexpr const char* kOutOfRange = "kv morvane2: the saved state holds a value out of range; settings kept";
    if (size < kBytesAt) return {std::nullopt, std::nullopt, kWrongLength};
    if (std::memcmp(blob, kTag, sizeof kTag) != 0)
        return {std::nullopt, std::nullopt, "kv morvane2: the saved state is not this plugin's; settings kept"};
    const std::uint8_t version = blob[sizeof kTag];
    if (version != kSettingsOnly && version != kWithProgram)
        return {std::nullopt, std::nullopt, "kv morvane2: the saved state is of an unknown version; settings kept"};
    if (size != (version == kWithProgram ? kProgramStateSize : kStateSize))
        return {std::nullopt, std::nullopt, kWrongLength};
    params::ParameterBytes settings{};
    for (int i = 0; i < params::kParameterCount; ++i) {
        const std::uint8_t byte = blob[kBytesAt + i];
        if (byte < params::parameter(i).minimum || byte > params::parameter(i).maximum)
            return {std::nullopt, std::nullopt, kOutOfRange};
        settings[i] = byte;
    }
    if (version == kSettingsOnly) return {settings, std::nullopt, nullptr};
    if (blob[kProgramAt] >= std::size(kPresets)) return {std::nullopt, std::nullopt, kOutOfRange};
    return {settings, blob[kProgramAt], nullptr};
}

}  // namespace morvane::plugin
