// The lift and cut meters of every face that shows them (the plugins, the render
// tool): the gains the engine applied to a stretch of frames, as a meter shows
// them. Lift is the highest gain above 0 dB, cut the lowest below it, each 0
// where there is none and held within its meter's scale, so a meter drawn
// over that scale shows every value.
#pragma once

#include <algorithm>
#include <cmath>

#include "dsp/shaper_core.h"

namespace morvane::engine {

struct MeterScale {
    double minimumDb;
    double maximumDb;
};

inline constexpr MeterScale kLiftScale = {0.0, 24.0};
inline constexpr MeterScale kCutScale = {-48.0, 0.0};

// A linear gain in dB on `scale` (a gain of 0 at its bottom).
inline double onScale(const MeterScale& scale, double gain)
{
    return std::clamp(20.0 * std::log10(gain), scale.minimumDb, scale.maximumDb);
}

inline double liftDb(const dsp::GainRange& applied) { return onScale(kLiftScale, applied.highest); }
inline double cutDb(const dsp::GainRange& applied) { return onScale(kCutScale, applied.lowest); }

}  // namespace morvane::engine
