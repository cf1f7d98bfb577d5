/*
 * Writes a host's saved state in the newest layout and reads back all three. loadedState checks
 * the tag, then the version byte picks loadedBytes (1 and 2) or loadedValues (3); both check the
 * length before they read the values, and each value before it is set. The settings build up in a
 * local and are returned only once everything has passed, so a refusal carries its reason and no
 * half-loaded settings.
 */
#include "plugin/settings_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "params/parameter_description.h"
#include "plugin/control_bytes.h"
#include "plugin/presets.h"

namespace morvane::plugin {

namespace {

constexpr std::uint8_t kTag[4] = {'K', 'V', 'M', '2'};
constexpr std::uint8_t kSettingsOnly = 1;
constexpr std::uint8_t kWithProgram = 2;
constexpr std::uint8_t kValues = 3;
constexpr std::uint8_t kNoProgram = 0xFF;
constexpr std::size_t kVersionAt = sizeof kTag;
constexpr std::size_t kBytesAt = kVersionAt + 1;
constexpr std::size_t kProgramAt = kBytesAt + params::kParameterCount;
static_assert(kProgramAt == kStateSize && kProgramAt + 1 == kProgramStateSize);
// Version 3's.
constexpr std::size_t kValuesProgramAt = kVersionAt + 1;
constexpr std::size_t kValueCountAt = kValuesProgramAt + 1;
constexpr std::size_t kValuesAt = kValueCountAt + 1;
static_assert(kValuesAt + 4 * kPluginParameterCount == kValuesStateSize);
// Keeps 0xFF free to mean no program: each preset's index stays below it.
static_assert(std::size(kPresets) < kNoProgram);

constexpr const char* kWrongLength = "kv morvane2: the saved state has the wrong length; settings kept";
constexpr const char* kOutOfRange = "kv morvane2: the saved state holds a value out of range; settings kept";

LoadedState refused(const char* why) { return {std::nullopt, std::nullopt, why}; }

// Shifts rather than a memory copy fix the byte order on every CPU: 1.0 has the bits 0x3F800000
// and is saved as 00 00 80 3F.
void putFloat(float value, std::uint8_t* at)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(bits >> (8 * i));
}

float floatAt(const std::uint8_t* at)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t(at[i]) << (8 * i);
    return std::bit_cast<float>(bits);
}

// A saved value that a parameter can hold: within its range, and one of its
// steps unless it takes values between them.
bool isValueOf(int param, float value)
{
    const params::ParameterDescription& info = pluginParameter(param).facts;
    // Negated so that a NaN, which a saved float may hold and which fails both comparisons, is
    // refused.
    if (!(value >= float(info.minimum) && value <= float(info.maximum))) return false;
    return takesValuesBetweenBytes(param) || value == std::floor(value);
}

LoadedState loadedBytes(const std::uint8_t* blob, std::size_t size, std::uint8_t version)
{
    if (size != (version == kWithProgram ? kProgramStateSize : kStateSize)) return refused(kWrongLength);
    PluginSettings settings = defaultSettings();
    for (int i = 0; i < params::kParameterCount; ++i) {
        if (!isValueOf(i, blob[kBytesAt + i])) return refused(kOutOfRange);
        settings.set(i, blob[kBytesAt + i]);
    }
    if (version == kSettingsOnly) return {settings, std::nullopt, nullptr};
    if (blob[kProgramAt] >= std::size(kPresets)) return refused(kOutOfRange);
    return {settings, blob[kProgramAt], nullptr};
}

LoadedState loadedValues(const std::uint8_t* blob, std::size_t size)
{
    // Has to come before the count is read: that is byte 6, which a shorter blob does not have.
    if (size < kValuesAt) return refused(kWrongLength);
    const std::size_t count = blob[kValueCountAt];
    // The count is one byte, so the product cannot overflow, and the exact match keeps the reads
    // below inside the blob: 19 values take 7 + 76 = 83 bytes.
    if (size != kValuesAt + 4 * count) return refused(kWrongLength);
    // A state may stop short of the table, its later parameters staying at their defaults, but
    // must hold at least the machine's eleven.
    if (count < std::size_t(params::kParameterCount) || count > std::size_t(kPluginParameterCount))
        return refused(kOutOfRange);
    PluginSettings settings = defaultSettings();
    for (std::size_t i = 0; i < count; ++i) {
        const float value = floatAt(blob + kValuesAt + 4 * i);
        // Checked before set, which would bring a stepped parameter's 2.5 to a whole step instead
        // of refusing it.
        if (!isValueOf(int(i), value)) return refused(kOutOfRange);
        settings.set(int(i), value);
    }
    const std::uint8_t program = blob[kValuesProgramAt];
    if (program == kNoProgram) return {settings, std::nullopt, nullptr};
    if (program >= std::size(kPresets)) return refused(kOutOfRange);
    return {settings, program, nullptr};
}

}  // namespace

StateBlob savedState(const PluginSettings& settings, std::optional<int> program)
{
    StateBlob blob{};
    std::copy(std::begin(kTag), std::end(kTag), blob.bytes.begin());
    blob.bytes[kVersionAt] = kValues;
    blob.bytes[kValuesProgramAt] = program ? std::uint8_t(*program) : kNoProgram;
    blob.bytes[kValueCountAt] = std::uint8_t(kPluginParameterCount);
    for (int i = 0; i < kPluginParameterCount; ++i) putFloat(settings[i], &blob.bytes[kValuesAt + 4 * i]);
    blob.length = kValuesStateSize;
    return blob;
}

LoadedState loadedState(const std::uint8_t* blob, std::size_t size)
{
    // Makes sure that the tag and the version byte are there to read; an empty blob is refused
    // without being touched.
    if (size <= kVersionAt) return refused(kWrongLength);
    if (std::memcmp(blob, kTag, sizeof kTag) != 0)
        return refused("kv morvane2: the saved state is not this plugin's; settings kept");
    const std::uint8_t version = blob[kVersionAt];
    if (version == kSettingsOnly || version == kWithProgram) return loadedBytes(blob, size, version);
    if (version == kValues) return loadedValues(blob, size);
    return refused("kv morvane2: the saved state is of an unknown version; settings kept");
}

}  // namespace morvane::plugin
