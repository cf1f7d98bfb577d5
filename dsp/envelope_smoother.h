// One-pole low-pass smoother.
//
//   s[n] = x[n] * (1 - coef) + coef * s[n-1]      coef = exp((-2pi / sampleRate) * frequency)
//
// frequency in Hz, sampleRate in Hz (the rate coef was computed for). 2pi is
// the system's own 6.283185308, not the full-precision value: every existing
// setting was tuned with it. `state` (double) is the memory between blocks;
// `out` holds the block's values rounded to float.
#pragma once

#include <cmath>

#include "block.h"

namespace morvane::dsp {

inline constexpr double kTwoPi = 6.283185308;

struct EnvelopeSmoother {
    static double coefficientFor(double sampleRate, double frequency)
    {
        return std::exp((-kTwoPi / sampleRate) * frequency);
    }

    double sampleRate = 44100.0;
    double frequency = 1000.0;
    double coef = coefficientFor(44100.0, 1000.0);
    double state = 0.0;
    float out[kBlockSize];

    void setFrequency(double f)
    {
        frequency = f;
        coef = coefficientFor(sampleRate, f);
    }

    void run(const float* in, int n)
    {
        const double k = coef;
        const double gain = 1.0 - k;
        double s = state;
        for (int i = 0; i < n; ++i) {
            s = in[i] * gain + k * s;
            out[i] = static_cast<float>(s);
        }
        state = s;
    }
};

}  // namespace morvane::dsp
