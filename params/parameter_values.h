// Pure mappings from a parameter value to the quantity it stands for, and the
// rules that turn those quantities and the sample rate into coefficients and
// delay lengths. Parameter application and the value texts both use them, so
// what the host shows is what the machine does.
//
// v/128 is always computed as v * 0.0078125. Values outside 0..128 go through
// the same formulas unclamped.
#pragma once

#include <cstdint>
#include <optional>

namespace morvane::params {

// Linear output gain: (v - 64) * 0.375 dB, -24..+24 dB over 0..128.
double masterGainFromValue(std::int32_t v);
// The same for a value between the steps, as the plugins' hosts may set:
// equal to masterGainFromValue at every whole value.
double masterGainFromFractionalValue(double v);
// Master Gain moves in steps of this many dB from unity at 64.
inline constexpr double kMasterGainStepDb = 0.375;
inline constexpr std::int32_t kMasterGainUnity = 64;
// 1 for a value of exactly 1, else 0.
std::int32_t bypassFromValue(std::int32_t v);
// Exponent of the attack ratio: -1.0..0.5 over 0..128, quadratic below 64.
double attackAmountFromValue(std::int32_t v);
// Exponent of the release ratio: -8.0..1.0 over 0..128, quadratic below 64.
double releaseAmountFromValue(std::int32_t v);
// Fast smoother frequency in Hz, 1000^(v/128): 1..1000 Hz.
double fastFrequencyFromValue(std::int32_t v);
// Slow smoother frequency in Hz, 0.1 * 100^(v/128): 0.1..10 Hz.
double slowFrequencyFromValue(std::int32_t v);
// Follower release time in samples at 44.1 kHz, 10 * 1000^(v/128): 10..10000.
double followerTimeFromValue(std::int32_t v);

// Follower coefficients for a time T in samples at 44.1 kHz and a rate r in Hz,
// with t = T * r / 44100: attack 1 - exp(-1/t), release exp(-1/t). A t of 0 or
// below (no usable rate) gives 1.0.
double followerAttackCoefficient(double time, std::int32_t rate);
double followerReleaseCoefficient(double time, std::int32_t rate);

// Compensation delay in frames for a Delay value: (v * r * 4) / 44100 + 1,
// truncating; none for a rate of 0 or below. Computed in 64 bits, so a huge
// rate gives the true length rather than a wrapped one; rings clamp it.
std::optional<std::int64_t> compensationDelayFrames(std::int32_t v, std::int32_t rate);
// Fixed mono delay set when the rate is prepared: 120 frames at 44.1 kHz,
// (r * 120) / 44100 truncating; none for a rate of 0 or below.
std::optional<std::int64_t> preparedMonoDelayFrames(std::int32_t rate);

}  // namespace morvane::params
