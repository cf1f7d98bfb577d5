#include "plugin/settings_state.h"

#include <algorithm>
#include <cstring>

#include "params/parameter_description.h"
#include "plugin/parameter_table.h"

namespace morvane::plugin {

namespace {

constexpr std::uint8_t kTag[4] = {'K', 'V', 'M', '2'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kBytesAt = sizeof kTag + 1;
static_assert(kBytesAt + params::kParameterCount == kStateSize);
static_assert(kPluginParameterCount == params::kParameterCount,
              "this version of the state holds the machine's parameters only: a parameter the plugins alone have "
              "needs a new version, which still loads this one to the same sound");

}  // namespace

StateBlob savedState(const params::ParameterBytes& settings)
{
    StateBlob blob{};
    std::copy(std::begin(kTag), std::end(kTag), blob.begin());
    blob[sizeof kTag] = kVersion;
    std::copy(settings.begin(), settings.end(), blob.begin() + kBytesAt);
    return blob;
}

LoadedState loadedState(const std::uint8_t* blob, std::size_t size)
{
    if (size != kStateSize) return {std::nullopt, "kv morvane2: the saved state has the wrong length; settings kept"};
    if (std::memcmp(blob, kTag, sizeof kTag) != 0)
        return {std::nullopt, "kv morvane2: the saved state is not this plugin's; settings kept"};
    if (blob[sizeof kTag] != kVersion)
        return {std::nullopt, "kv morvane2: the saved state is of an unknown version; settings kept"};
    params::ParameterBytes settings{};
    for (int i = 0; i < params::kParameterCount; ++i) {
        const std::uint8_t byte = blob[kBytesAt + i];
        if (byte < params::parameter(i).minimum || byte > params::parameter(i).maximum)
            return {std::nullopt, "kv morvane2: the saved state holds a value out of range; settings kept"};
        settings[i] = byte;
    }
    return {settings, nullptr};
}

}  // namespace morvane::plugin
