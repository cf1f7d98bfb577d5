// Peak follower with separate attack and release.
//
//   a = |x[n]|
//   a >  e:  e <- e + (a - e) * attackCoef        (rise towards a louder input)
//   a <= e:  e <- max(e * releaseCoef, a)         (decay, never below the input)
//
// attackCoef is the fraction of the distance covered per sample, releaseCoef
// the per-sample decay factor; 1.0 for both holds the envelope at its peak.
// `state` is the envelope between blocks (float). Inside a block e runs in
// double and is rounded only where it is stored: each `out` value and, at the
// end of the block, `state`.
#pragma once

#include <cmath>

#include "block.h"

namespace morvane::dsp {

struct PeakFollower {
    double attackCoef = 1.0;
    double releaseCoef = 1.0;
    float state = 0.0f;
    float out[kBlockSize];

    void run(const float* in, int n)
    {
        double e = state;
        for (int i = 0; i < n; ++i) {
            const float a = std::fabs(in[i]);
            if (a > e) {
                e = e + (a - e) * attackCoef;
            } else {
                e = e * releaseCoef;
                if (e < a) e = a;
            }
            out[i] = static_cast<float>(e);
        }
        state = static_cast<float>(e);
    }
};

}  // namespace morvane::dsp
