// The output ceiling: a soft clipper that keeps every sample at or below
// the ceiling c, sample by sample, with no latency.
//
//   a = |x[n]|,  k = c / 2                                the knee, 6 dB below c
//   a <= k:  y[n] = x[n]                                  untouched, bit for bit
//   a >  k:  y[n] = sign(x[n]) (c - c^2 / (4 a))          y = k and dy/da = 1 at the knee, y -> c as a grows
//   x[n] NaN: y[n] = 0
//
// Units: c linear (full scale 1), set in dBFS and rounded to float, so that
// c - c^2 / (4 a), at most c in double, rounds to a float at most c. Samples
// are floats, in place; a stereo run is its interleaved samples, each clipped
// alone. exceedsFullScale says whether an output went beyond full scale,
// ceiling or none. State: none but `acted`, whether the last run changed a sample (any
// beyond the knee, or a NaN), for the editor's light.
//
// Why a clipper and not a look-ahead limiter: a limiter needs its look-ahead
// as latency, and switching it would change the latency a host was told,
// which hosts handle badly or not at all; reporting it always would delay
// every user, ceiling on or off. A limiter's gain envelope would also pump
// the very attacks the shaper has just lifted, where a clipper touches only
// the samples beyond its knee, for as long as they last. The knee keeps the
// slope continuous, so the peaks it rounds off add far softer harmonics than
// a hard clip's corner.
#pragma once

#include <algorithm>
#include <cmath>

#include "simd_baseline.h"

namespace morvane::dsp {

// Beyond this many dB either way the ceiling means nothing more.
inline constexpr double kCeilingLimitDb = 120.0;

struct OutputCeiling {
    float ceiling = 1.0f;               // c
    float knee = 0.5f;                  // k = c / 2
    double ceilingSquaredOver4 = 0.25;  // c^2 / 4, exact in double
    bool acted = false;

    // dBFS; NaN: 0 dB.
    void setCeilingDb(double dbfs)
    {
        const double db = std::isnan(dbfs) ? 0.0 : std::clamp(dbfs, -kCeilingLimitDb, kCeilingLimitDb);
        ceiling = static_cast<float>(std::pow(10.0, db / 20.0));
        knee = ceiling * 0.5f;
        ceilingSquaredOver4 = double(ceiling) * double(ceiling) * 0.25;
    }

    // `count` samples (a stereo run's 2 * frames), in place.
    void run(float* samples, int count)
    {
        bool changed = false;
        for (int i = 0; i < count; ++i) {
            const float x = samples[i];
            const float a = std::fabs(x);
            if (a <= knee) continue;
            changed = true;
            samples[i] = std::isnan(x) ? 0.0f : std::copysign(static_cast<float>(ceiling - ceilingSquaredOver4 / a), x);
        }
        acted = changed;
    }
};

// Whether any of `count` samples lies beyond full scale (|x| > 1), four at a
// time, so that every call can afford the look.
inline bool exceedsFullScale(const float* samples, int count)
{
    using baseline::F4;
    const baseline::I4 magnitude = baseline::I4::splat(0x7FFFFFFF);
    const F4 one = F4::splat(1.0f);
    F4 over = F4::splat(0.0f);
    int i = 0;
    for (; i + 4 <= count; i += 4) over = over | greater(floatsOf(bitsOf(F4::load(samples + i)) & magnitude), one);
    bool rest = false;
    for (; i < count; ++i) rest |= std::fabs(samples[i]) > 1.0f;
    return laneBits(over) != 0 || rest;
}

}  // namespace morvane::dsp
