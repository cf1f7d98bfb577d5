/*
 * Turns parameter values into gains, exponents, frequencies and times, and these with the sample
 * rate into follower coefficients and delay lengths. The functions keep no state, so they can be
 * called in any order. The two delay functions give no length for an unusable rate, which lets a
 * caller leave its rings alone.
 */
#include "params/parameter_values.h"

#include <cmath>

namespace morvane::params {

namespace {

constexpr double kPerStep = 0.0078125;                         // 1/128
// 0.375 * 0.05 = 0.01875 per step, so 128 gives 10^(64 * 0.01875) = 10^1.2, about 15.85.
constexpr double kDecibelsPerStep = kMasterGainStepDb * 0.05;  // as a power of ten
constexpr double kReferenceRate = 44100.0;

double fraction(std::int32_t v) { return v * kPerStep; }

double followerT(double time, std::int32_t rate) { return time * rate * (1.0 / kReferenceRate); }

}  // namespace

double masterGainFromValue(std::int32_t v) { return masterGainFromFractionalValue(v); }

double masterGainFromFractionalValue(double v) { return std::pow(10.0, (v - kMasterGainUnity) * kDecibelsPerStep); }

std::int32_t bypassFromValue(std::int32_t v) { return v == 1 ? 1 : 0; }

double attackAmountFromValue(std::int32_t v)
{
    const double f = fraction(v - 64);
    // Squaring drops the sign, so the factor restores it: 32 gives f = -0.25 and -0.25, 0 gives
    // -1.
    return f >= 0.0 ? f : -4.0 * f * f;
}

double releaseAmountFromValue(std::int32_t v)
{
    const double f = (v - 64) * 0.015625;
    return f >= 0.0 ? f : -8.0 * f * f;
}

double fastFrequencyFromValue(std::int32_t v) { return std::pow(1000.0, fraction(v)); }

double slowFrequencyFromValue(std::int32_t v) { return 0.1 * std::pow(100.0, fraction(v)); }

double followerTimeFromValue(std::int32_t v) { return 10.0 * std::pow(1000.0, fraction(v)); }

double followerAttackCoefficient(double time, std::int32_t rate)
{
    const double t = followerT(time, rate);
    return t > 0.0 ? 1.0 - std::exp(-1.0 / t) : 1.0;
}

double followerReleaseCoefficient(double time, std::int32_t rate)
{
    const double t = followerT(time, rate);
    return t > 0.0 ? std::exp(-1.0 / t) : 1.0;
}

std::optional<std::int64_t> compensationDelayFrames(std::int32_t v, std::int32_t rate)
{
    if (rate <= 0) return std::nullopt;
    // The first operand is widened so the whole product is 64-bit. 27 at 48000 Hz gives 117 + 1 =
    // 118.
    return std::int64_t{v} * rate * 4 / 44100 + 1;
}

std::optional<std::int64_t> preparedMonoDelayFrames(std::int32_t rate)
{
    if (rate <= 0) return std::nullopt;
    return std::int64_t{rate} * 120 / 44100;
}

}  // namespace morvane::params
