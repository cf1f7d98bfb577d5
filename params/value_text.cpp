/*
 * Picks a mapping by parameter index and prints its result into the caller's buffer, as a whole
 * number or with two decimals. The same mappings drive the engine, so text and sound agree.
 */
#include "params/value_text.h"

#include <cstdio>

#include "params/parameter_block.h"
#include "params/parameter_values.h"

namespace morvane::params {

namespace {

char textBuffer[kTextCapacity];

// value - 64 and value * 4 + 1 wrap like 32-bit two's complement.
std::int32_t wrapping(std::uint32_t x) { return static_cast<std::int32_t>(x); }

const char* printInteger(char (&buffer)[kTextCapacity], std::int32_t n)
{
    std::snprintf(buffer, kTextCapacity, "%d", n);
    return buffer;
}

const char* printDecimal(char (&buffer)[kTextCapacity], double x)
{
    std::snprintf(buffer, kTextCapacity, "%1.2f", x);
    return buffer;
}

}  // namespace

const char* formatValueText(std::int32_t param, std::int32_t value, char (&buffer)[kTextCapacity])
{
    // Unsigned arithmetic wraps where signed overflow would be undefined, so extreme values from a
    // host still give a text.
    const auto u = static_cast<std::uint32_t>(value);
    switch (param) {
    case kAttack:
    case kRelease: return printInteger(buffer, wrapping(u - 64u));
    case kFastAttackSmoothing:
    case kFastReleaseSmoothing: return printDecimal(buffer, fastFrequencyFromValue(value));
    case kSlowAttackSmoothing:
    case kSlowReleaseSmoothing: return printDecimal(buffer, slowFrequencyFromValue(value));
    case kAttackDetectorDecay:
    case kReleaseDetectorDecay: return printDecimal(buffer, followerTimeFromValue(value));
    // This equals the compensation delay in frames at 44100 Hz, where the rate cancels out: 27
    // gives 109.
    case kDelay: return printInteger(buffer, wrapping(u * 4u + 1u));
    default: return nullptr;
    }
}

// A second call overwrites the text of the first, so callers copy what they keep.
const char* valueText(std::int32_t param, std::int32_t value) { return formatValueText(param, value, textBuffer); }

}  // namespace morvane::params
