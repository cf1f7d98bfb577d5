// What every format asks of the engine's settings: the defaults, the values
// a host's values stand for, and the rate a host's rate becomes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "params/parameter_block.h"
#include "params/parameter_description.h"
#include "plugin/parameter_table.h"

namespace morvane::plugin {

// The value the settings hold for a host's `value` of `param`, as the
// engine hears it: a stepped parameter's byte (controlByte), Master Gain's
// value itself within its range (controlValue), between its bytes too.
float heldValue(int param, float value);

// Every parameter's plain value, as the main thread, a state and the editor
// see what the engine runs with: each a heldValue, so Master Gain's -1.0 dB
// stays -1.0 dB rather than its nearest byte's -1.125 dB. The floats are
// kept as their bits, so that the settings cross between the threads
// (settings_exchange.h) as bytes each of which means something, and two
// settings are equal where their values are bit for bit.
class PluginSettings {
public:
    float operator[](int param) const { return std::bit_cast<float>(bits_[std::size_t(param)]); }
    // `value` as heldValue holds it.
    void set(int param, float value)
    {
        bits_[std::size_t(param)] = std::bit_cast<std::uint32_t>(heldValue(param, value));
    }
    // The values for an engine's controls.
    void copyTo(float (&values)[kPluginParameterCount]) const
    {
        for (int i = 0; i < kPluginParameterCount; ++i) values[i] = (*this)[i];
    }

    bool operator==(const PluginSettings&) const = default;

private:
    std::array<std::uint32_t, kPluginParameterCount> bits_{};
};

// The settings a host's values stand for.
PluginSettings settingsOf(const float (&values)[kPluginParameterCount]);
// A preset's settings, or every default's.
PluginSettings settingsOf(const PluginBytes& bytes);
inline PluginSettings defaultSettings() { return settingsOf(defaultBytes()); }

// The engine runs at a whole, positive rate in Hz that the host's 32-bit
// timing record holds; the host's rate rounds to the nearest whole one
// (halves away from zero). A rate that rounds to none of them (below one
// half, not a number, beyond 32 bits) is no rate the engine can work at.
std::optional<std::int32_t> machineRate(double rate);

}  // namespace morvane::plugin
