// Parameter application and rate preparation over the shaper's state.
//
// ApplyParameters turns the host's parameter bytes into control values and
// coefficients; PrepareRate recomputes every follower and smoother coefficient
// for a sample rate and clears the processing state. Frequencies are
// in Hz, follower times in samples at 44.1 kHz (scaled to the rate whenever a
// coefficient is computed).
#pragma once

#include <cstdint>

#include "dsp/shaper_core.h"
#include "params/parameter_block.h"

namespace morvane::params {

// The values parameters set (and the two fixed rise times), kept so that a
// later PrepareRate can recompute coefficients for a new rate. The
// construction values are not those the parameter defaults map to.
struct ShaperControls {
    std::int32_t bypass = 0;            // 1: the machine passes audio untouched
    double fastAttackFrequency = 50.0;  // attackFast
    double fastReleaseFrequency = 6.0;  // releaseFast
    double slowAttackFrequency = 4.0;   // attackSlow
    double slowReleaseFrequency = 0.6;  // releaseSlow
    double attackDecayTime = 500.0;     // attack followers' release
    double attackRiseTime = 50.0;       // attack followers' attack, fixed
    double releaseDecayTime = 500.0;    // release followers' release
    double releaseRiseTime = 50.0;      // release followers' attack, fixed
};

// Applies every byte of `block` that is not kNoValue, in parameter order.
// `rate` (Hz) counts only for Ra, Rr and Delay. Clears nothing and changes no
// follower attack coefficient: smoothing and delaying go on from their state.
// The delay goes to each ring the core has.
template <class Rings>
void applyParameters(dsp::BasicShaperCore<Rings>& core, ShaperControls& controls, const ParameterBlock& block,
                     std::int32_t rate);

// The detector's settings, parameters kFastAttackSmoothing to
// kReleaseDetectorDecay: the four smoothing frequencies in Hz and the two
// decay times in samples at 44.1 kHz, as their values map them.
inline constexpr bool isDetectorSetting(int index)
{
    return index >= kFastAttackSmoothing && index <= kReleaseDetectorDecay;
}
double detectorSettingFromValue(int index, std::int32_t v);
// The setting `controls` hold now.
double detectorSettingOf(const ShaperControls& controls, int index);
// Sets detector setting `index` to `setting`, as applyParameters does for a
// value that maps to it; between the values, as while it glides.
void setDetectorSetting(dsp::CoreState& core, ShaperControls& controls, int index, double setting, std::int32_t rate);

// Recomputes every follower and smoother coefficient for `rate` (Hz),
// sets the mono ring to its fixed 120 frames at 44.1 kHz (the stereo ring keeps
// its length), then clears the processing state. A rate of 0 or below leaves
// the smoothers and the ring length as they were.
template <class Rings>
void prepareRate(dsp::BasicShaperCore<Rings>& core, const ShaperControls& controls, std::int32_t rate);

}  // namespace morvane::params
