// Turning a host's float control values into the engine's parameter
// bytes, and handing the engine only the bytes that changed.
#pragma once

#include <cstdint>

#include "params/parameter_block.h"
#include "params/parameter_description.h"
#include "plugin/parameter_table.h"

namespace morvane::plugin {

// The byte a control value stands for: the nearest integer (halves away from
// zero), clamped into the parameter's range. A value that is not a number
// stands for the parameter's default.
std::uint8_t controlByte(float value, const params::ParameterDescription& info);
// The same of a host's control, where a null one (left unconnected) stands
// for the parameter's default.
std::uint8_t controlByte(const float* value, const params::ParameterDescription& info);
// Master Gain glides to any value of its range, not only to its bytes'
// (0.1 dB and finer); every other control stands for its byte.
inline bool takesValuesBetweenBytes(int param) { return param == params::kMasterGain; }
// Whether the engine hears a control go from `from` to `to`.
bool changesControl(int param, float from, float to);
// The value itself, for a control the engine takes between its bytes:
// clamped into the range; the default for a null or not-a-number value.
double controlValue(const float* value, const params::ParameterDescription& info);

// The bytes last handed to the engine, so that each ApplyParameters carries
// only the changes, as a host does; and whether any of the plugins' own
// controls moved with them.
class SentBytes {
public:
    SentBytes() { forget(); }

    // Every parameter counts as changed afterwards (after PrepareRate, which
    // puts the mono delay at its fixed length, all of them must go again).
    void forget();

    // Fills `block` with the byte of every control that differs from the one
    // last sent and kNoValue for the others, and remembers what it wrote.
    // Returns whether anything changed. `controls` point at the host's values
    // in parameter order; a null one (a control the host left unconnected)
    // stands for the parameter's default.
    bool writeChanges(const float* const (&controls)[kPluginParameterCount], params::ParameterBlock& block);
    // Whether every control, the plugins' own too, is bit for bit what the
    // last writeChanges saw.
    bool unchanged(const float* const (&controls)[kPluginParameterCount]) const;

private:
    static constexpr std::int16_t kNothingSent = -1;
    std::int16_t sent_[params::kParameterCount];
    // The values the bytes were last made from, bit for bit, and whether
    // each control was connected: where nothing differs, nothing changed.
    float seen_[kPluginParameterCount];
    std::uint32_t connected_ = 0;
    static_assert(kPluginParameterCount <= 32, "a bit of connected_ for each control");
    bool anySent_ = false;
};

}  // namespace morvane::plugin
