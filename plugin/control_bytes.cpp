/*
 * Rounds host floats to parameter bytes and sends the engine just the bytes that differ from those
 * last sent. A first check compares raw floats and connections with the last call, so an idle call
 * skips the conversion.
 */
#include "plugin/control_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "plugin/parameter_table.h"

namespace morvane::plugin {

std::uint8_t controlByte(float value, const params::ParameterDescription& info)
{
    // NaN would pass through the clamp, and its rounding has no defined result.
    if (std::isnan(value)) return static_cast<std::uint8_t>(info.defaultValue);
    const float clamped = std::clamp(value, float(info.minimum), float(info.maximum));
    // Halves round away from zero, so 63.5 gives 64. The clamp keeps the result within the
    // parameter's range, clear of kNoValue.
    return static_cast<std::uint8_t>(std::lround(clamped));
}

std::uint8_t controlByte(const float* value, const params::ParameterDescription& info)
{
    return value ? controlByte(*value, info) : static_cast<std::uint8_t>(info.defaultValue);
}

double controlValue(const float* value, const params::ParameterDescription& info)
{
    if (!value || std::isnan(*value)) return info.defaultValue;
    return std::clamp<double>(*value, info.minimum, info.maximum);
}

bool changesControl(int param, float from, float to)
{
    const params::ParameterDescription& info = pluginParameter(param).facts;
    // For a parameter that takes values between bytes, 64.2 to 64.4 is a change; for others both
    // round to 64 and it is none.
    if (takesValuesBetweenBytes(param)) return controlValue(&from, info) != controlValue(&to, info);
    return controlByte(from, info) != controlByte(to, info);
}

void SentBytes::forget()
{
    std::fill(std::begin(sent_), std::end(sent_), kNothingSent);
    anySent_ = false;
}

bool SentBytes::unchanged(const float* const (&controls)[kPluginParameterCount]) const
{
    if (!anySent_) return false;
    std::uint32_t connected = 0;
    for (int i = 0; i < kPluginParameterCount; ++i) {
        if (!controls[i]) continue;
        connected |= 1u << i;
        // Comparing bits lets an unchanged NaN count as unchanged, which == would not.
        if (std::memcmp(controls[i], &seen_[i], sizeof(float)) != 0) return false;
    }
    // A control that was disconnected is skipped above, yet its value falls back to the default;
    // the mask catches that.
    return connected == connected_;
}

bool SentBytes::writeChanges(const float* const (&controls)[kPluginParameterCount], params::ParameterBlock& block)
{
    if (unchanged(controls)) {
        std::fill(std::begin(block.bytes), std::end(block.bytes), params::kNoValue);
        return false;
    }
    anySent_ = true;
    connected_ = 0;
    for (int i = 0; i < kPluginParameterCount; ++i)
        if (controls[i]) {
            seen_[i] = *controls[i];
            connected_ |= 1u << i;
        }
    bool changed = false;
    for (int i = 0; i < params::kParameterCount; ++i) {
        const std::uint8_t byte = controlByte(controls[i], params::parameter(i));
        // Floats may move without changing the byte, so the result can still be false here.
        if (byte == sent_[i]) {
            block.bytes[i] = params::kNoValue;
            continue;
        }
        block.bytes[i] = byte;
        sent_[i] = byte;
        changed = true;
    }
    return changed;
}

}  // namespace morvane::plugin
